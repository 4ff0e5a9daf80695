"""/metrics and /status.json of the daemon ZelmoraC as real monitoring clients
see them: Prometheus' own checker on the page, and a real Prometheus server
on loopback that scrapes the daemon (with its login) and answers a query for
the project's last success after runs against the reference sync server.
Run as "metrics_process_test.py": the exit status is 77 (a skip for ctest)
when every test was skipped, as where Prometheus is not installed."""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from hosts_test_support import (Child, SyncServer, Workspace, free_port_pair,
                                read_tree, wait_for, write_tree)

DAEMON = os.environ.get("ZELMORA_DAEMON")
SYNC_SERVER = os.environ.get("ZELMORA_SYNC_SERVER")
PROMETHEUS = shutil.which("prometheus")
PROMTOOL = shutil.which("promtool")
USER, PASSWORD = "nadzor", "tajna lozinka"


def free_port():
    """An ephemeral port free on loopback at the moment of asking."""
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@unittest.skipUnless(DAEMON and SYNC_SERVER, "ZELMORA_DAEMON and ZELMORA_SYNC_SERVER not set")
class MetricsTest(unittest.TestCase):
    def setUp(self):
        self.work = Workspace()
        self.addCleanup(self.work.remove)
        self.port = free_port_pair()
        self.server = SyncServer(SYNC_SERVER, self.work.server_root, self.port,
                                 self.work.path("server.log"))
        self.addCleanup(self.server.stop)
        program = self.work.install_program(DAEMON, self.port)
        # The login, as an admin sets it.
        subprocess.run([program, "/PASSWORD", USER],
                       input=("%s\n%s\n" % (PASSWORD, PASSWORD)).encode(), capture_output=True,
                       timeout=60, check=True)
        self.program = program
        self.started = time.time()
        self.daemon = Child([program], env=dict(os.environ, NOTIFY_SOCKET=""))
        self.addCleanup(self.daemon.stop)
        self.base = "http://127.0.0.1:%d" % (self.port + 2)
        wait_for(lambda: self.status()["runs_total"]["success"] == 1, timeout=30,
                 what="the first run")

    def get(self, path, login=True, data=None):
        request = urllib.request.Request(self.base + path, data=data)
        if login:
            token = base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
            request.add_header("Authorization", "Basic " + token)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.headers.get("Content-Type"), answer.read()

    def status(self):
        try:
            return json.loads(self.get("/status.json")[1])
        except OSError:
            return {"runs_total": {"success": -1}}

    def project(self, status):
        (only,) = status["projects"]
        self.assertEqual(only["project"], self.work.project)
        return only

    @unittest.skipUnless(PROMTOOL, "promtool (Debian package prometheus) not installed")
    def test_promtool_accepts_the_page_and_json_gives_the_same_values(self):
        content_type, page = self.get("/metrics")
        self.assertEqual(content_type, "text/plain; version=0.0.4; charset=utf-8")
        check = subprocess.run([PROMTOOL, "check", "metrics"], input=page, capture_output=True,
                               timeout=60)
        self.assertEqual((check.returncode, check.stdout, check.stderr), (0, b"", b""),
                         page.decode())
        status = self.status()
        project = self.project(status)
        self.assertGreater(project["last_success_timestamp_seconds"], time.time() - 120)
        self.assertEqual(project["last_attempt_success"], 1)
        # Four files and their folders.
        self.assertGreaterEqual(project["last_run_files"], 4)
        self.assertEqual(len(read_tree(self.work.mirror)), 4)
        text = page.decode()
        for name in ("last_attempt_timestamp_seconds", "last_success_timestamp_seconds",
                     "last_run_files", "last_run_bytes"):
            line = 'zelmora_%s{project="%s"} ' % (name, self.work.project)
            value = [l[len(line):] for l in text.splitlines() if l.startswith(line)]
            self.assertEqual(len(value), 1, text)
            self.assertAlmostEqual(float(value[0]), project[name], places=3)
        self.assertIn('zelmora_build_info{version="%s"} 1' % status["build_info"]["version"], text)
        # What a fleet's alerts need: the start, the interval, the next run,
        # the last run with changes and the counters since the start.
        values = dict(l.rsplit(" ", 1) for l in text.splitlines() if not l.startswith("#"))
        labels = '{project="%s"}' % self.work.project
        self.assertAlmostEqual(float(values["process_start_time_seconds"]), self.started,
                               delta=30)
        self.assertEqual(float(values["zelmora_poll_interval_seconds"]), 3600)
        self.assertAlmostEqual(float(values["zelmora_next_run_timestamp_seconds"]),
                               time.time() + 3600, delta=120)
        self.assertEqual(float(values["zelmora_last_change_timestamp_seconds" + labels]),
                         project["last_success_timestamp_seconds"])
        self.assertGreaterEqual(int(values["zelmora_files_written_total" + labels]), 4)
        self.assertGreater(int(values["zelmora_received_bytes_total" + labels]),
                           len(bytes(range(256)) * 64))
        self.assertIn("# TYPE zelmora_files_written_total counter", text)
        self.assertIn("# TYPE zelmora_received_bytes_total counter", text)
        # Without the login, neither answers.
        for path in ("/metrics", "/status.json"):
            with self.assertRaises(urllib.error.HTTPError) as refused:
                self.get(path, login=False)
            self.assertEqual(refused.exception.code, 401)

    @unittest.skipUnless(PROMTOOL, "promtool (Debian package prometheus) not installed")
    def test_last_success_outlives_a_restart_while_the_server_is_gone(self):
        first = self.project(self.status())["last_success_timestamp_seconds"]
        self.daemon.stop()
        self.server.stop()
        self.daemon = Child([self.program], env=dict(os.environ, NOTIFY_SOCKET=""))
        self.addCleanup(self.daemon.stop)
        wait_for(lambda: self.status()["runs_total"].get("failure") == 1, timeout=30,
                 what="the first run after the restart, which fails")
        project = self.project(self.status())
        self.assertEqual(project["last_success_timestamp_seconds"], first)
        self.assertEqual(project["last_attempt_success"], 0)
        self.assertGreaterEqual(project["last_attempt_timestamp_seconds"], first)
        # A refused connection: the next try is planned soon, not an hour on.
        self.assertLess(self.status()["next_run_timestamp_seconds"], time.time() + 95)
        page = self.get("/metrics")[1]
        check = subprocess.run([PROMTOOL, "check", "metrics"], input=page, capture_output=True,
                               timeout=60)
        self.assertEqual((check.returncode, check.stdout, check.stderr), (0, b"", b""),
                         page.decode())
        self.assertIn(('zelmora_last_success_timestamp_seconds{project="%s"} '
                       % self.work.project).encode(), page)

    @unittest.skipUnless(PROMETHEUS, "prometheus (Debian package prometheus) not installed")
    def test_prometheus_scrapes_the_last_success(self):
        folder = tempfile.mkdtemp(prefix="zelmora-prometheus-")
        self.addCleanup(shutil.rmtree, folder, True)
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as out:
            out.write(
                "global:\n  scrape_interval: 500ms\n  scrape_timeout: 500ms\n"
                "scrape_configs:\n  - job_name: zelmora\n"
                "    basic_auth:\n      username: '%s'\n      password: '%s'\n"
                "    static_configs:\n      - targets: ['127.0.0.1:%d']\n"
                % (USER, PASSWORD, self.port + 2))
        port = free_port()
        log = open(os.path.join(folder, "prometheus.log"), "wb")
        self.addCleanup(log.close)
        prometheus = Child([PROMETHEUS, "--config.file=" + config,
                            "--storage.tsdb.path=" + os.path.join(folder, "data"),
                            "--web.listen-address=127.0.0.1:%d" % port],
                           stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(prometheus.stop)

        def last_success():
            query = urllib.parse.urlencode(
                {"query": 'zelmora_last_success_timestamp_seconds{project="%s"}'
                          % self.work.project})
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/query?%s" % (port, query),
                                            timeout=5) as answer:
                    result = json.loads(answer.read())["data"]["result"]
            except OSError:
                self.assertTrue(prometheus.running(), "prometheus ended; see its log")
                return None
            return float(result[0]["value"][1]) if result else None

        first = self.project(self.status())["last_success_timestamp_seconds"]
        wait_for(lambda: last_success() == first, timeout=30, interval=0.2,
                 what="the first run's success through Prometheus")

        # Another run, with a new file: the scraped value follows.
        write_tree(self.work.project_root, {"later.txt": b"later\r\n"})
        self.get("/", data=b"akcija=Sinhroniziraj")
        wait_for(lambda: self.status()["runs_total"]["success"] == 2, what="the second run")
        second = self.project(self.status())["last_success_timestamp_seconds"]
        self.assertGreater(second, first)
        wait_for(lambda: last_success() == second, timeout=30, interval=0.2,
                 what="the second run's success through Prometheus")
        self.assertEqual(self.status()["login_failures_total"], 0)


def main():
    """unittest.main, with the exit status 77 when every test that ran was
    skipped."""
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    skipped = {test.id() for test, _ in result.skipped}
    sys.exit(77 if result.testsRun and len(skipped) == result.testsRun else 0)


if __name__ == "__main__":
    main()
