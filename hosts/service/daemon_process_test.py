"""The daemon ZelmoraC as a process: a copy of the program with its
zeClient.xml beside it, against the reference sync server on loopback, with
the readiness socket of systemd played by the test."""

import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import time
import unittest
import urllib.error
import urllib.request

from hosts_test_support import (SAMPLE_FILES, Child, HeldTransferProxy,
                                NotifySocket, SlowProxy, SyncServer, Workspace, config_text,
                                daemon_env, free_port_pair, http_status, listener_for_a_daemon,
                                main, read_tree, wait_for, write_tree)

DAEMON = os.environ.get("ZELMORA_DAEMON")
SYNC_SERVER = os.environ.get("ZELMORA_SYNC_SERVER")


@unittest.skipUnless(DAEMON and SYNC_SERVER, "ZELMORA_DAEMON and ZELMORA_SYNC_SERVER not set")
class DaemonProcessTest(unittest.TestCase):
    def setUp(self):
        self.work = Workspace()
        self.addCleanup(self.work.remove)
        self.port = free_port_pair()
        self.server = SyncServer(SYNC_SERVER, self.work.server_root, self.port,
                                 self.work.path("server.log"))
        self.notify = NotifySocket(self.work.path("notify"))
        self.daemon = None
        self.stderr = None

    def tearDown(self):
        if self.daemon:
            self.daemon.stop()
        if self.stderr:
            self.stderr.close()
        self.server.stop()
        self.notify.close()

    def start_daemon(self, port=None, poll_interval=60, http_port_of=None, stop_deadline_ms=None,
                     config=None):
        """Starts a copy of the daemon; its HTTP port is its TCP port + 2.
        `config` replaces the configuration file written for it."""
        program = self.work.install_program(DAEMON, port or self.port, poll_interval)
        if config is not None:
            with open(os.path.join(self.work.bin, "zeClient.xml"), "wb") as out:
                out.write(config)
        env = dict(os.environ, NOTIFY_SOCKET=self.notify.path)
        if stop_deadline_ms:
            env["ZELMORA_TEST_STOP_DEADLINE_MS"] = str(stop_deadline_ms)
        self.stderr = open(self.work.path("daemon.stderr"), "wb")
        self.daemon = Child([program], env=env, stderr=self.stderr)
        return self.daemon

    def daemon_stderr(self):
        self.stderr.flush()
        with open(self.work.path("daemon.stderr"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def request_run(self):
        """Asks for a run as the status page's button does; True once asked
        (also when a run is in progress)."""
        request = urllib.request.Request("http://127.0.0.1:%d/" % (self.port + 2),
                                         data=b"akcija=Sinhroniziraj")
        try:
            with urllib.request.urlopen(request, timeout=10) as page:
                return page.status == 200
        except OSError:
            return False

    def server_syncs(self):
        """How many snapshots the sync server has answered so far."""
        with open(self.work.path("server.log"), encoding="utf-8", errors="replace") as log:
            return sum(1 for line in log if " Sync " in line)

    def mirrored(self):
        return os.path.isdir(self.work.mirror) and read_tree(self.work.mirror) == SAMPLE_FILES

    def test_first_run_readiness_status_and_stop(self):
        self.start_daemon()
        wait_for(lambda: self.notify.seen("READY=1"), what="READY=1")
        wait_for(self.mirrored, what="the mirrored project")
        wait_for(lambda: self.notify.seen("STATUS="), what="a STATUS= line")
        self.daemon.signal(signal.SIGTERM)
        self.assertEqual(self.daemon.wait(10), 0)
        messages = self.notify.poll()
        self.assertEqual(messages[0], "READY=1")
        self.assertEqual(messages[-1], "STOPPING=1")

    def test_stop_during_a_run_ends_after_the_run(self):
        big = {"a/%02d.bin" % i: os.urandom(20000) for i in range(12)}
        write_tree(self.work.project_root, big)
        proxy = SlowProxy(self.port, delay=0.05)
        try:
            self.start_daemon(port=proxy.port)
            self.assertTrue(proxy.fetching.wait(20), "the run never fetched a file")
            self.daemon.signal(signal.SIGTERM)
            self.assertEqual(self.daemon.wait(60), 0)
            # The run was carried to its end: every file is there, whole.
            self.assertEqual(read_tree(self.work.mirror), dict(SAMPLE_FILES, **big))
        finally:
            proxy.close()

    def test_stop_during_a_stalled_or_dripping_transfer_ends_by_the_deadline(self):
        big = {"a/%02d.bin" % i: os.urandom(50000) for i in range(4)}
        write_tree(self.work.project_root, big)
        server_files = dict(SAMPLE_FILES, **big)
        for mode in ("stall", "drip"):
            with self.subTest(mode=mode):
                # After the first 100 bytes of the answers: nothing, or a
                # byte every 0.1 s.
                proxy = HeldTransferProxy(self.port, lead=100,
                                          drip=None if mode == "stall" else 0.1, drip_bytes=1)
                try:
                    self.start_daemon(port=proxy.port, stop_deadline_ms=1500)
                    self.assertTrue(proxy.holding.wait(20), "the transfer was never held")
                    self.notify.poll()
                    del self.notify.messages[:]
                    stopped_at = time.monotonic()
                    self.daemon.signal(signal.SIGTERM)
                    self.assertEqual(self.daemon.wait(20), 0)
                    # 1.5 s of deadline, the watcher's 0.2 s and one tick.
                    self.assertLess(time.monotonic() - stopped_at, 6)
                finally:
                    proxy.close()
                messages = self.notify.poll()
                self.assertIn("EXTEND_TIMEOUT_USEC=20000000", messages)
                # The stop's notice leads the progress line; once it shows,
                # the progress alone never comes back (the two do not take
                # turns); the run's outcome follows it.
                statuses = [m for m in messages if m.startswith("STATUS=")]
                finishing = [i for i, m in enumerate(statuses)
                             if m.startswith("STATUS=Završava se sinkronizacija - "
                                             "Sinkronizacija projekta sample")]
                self.assertTrue(finishing, statuses)
                self.assertFalse([m for m in statuses[finishing[0]:]
                                  if m.startswith("STATUS=Sinkronizacija")], statuses)
                self.assertEqual(messages[-1], "STOPPING=1")
                # Every file there is whole; the held one is simply missing.
                mirrored = read_tree(self.work.mirror) if os.path.isdir(self.work.mirror) else {}
                for name, content in mirrored.items():
                    self.assertEqual(content, server_files.get(name), name)
                self.assertNotEqual(mirrored, server_files)
                self.stderr.close()
                self.stderr = None
                self.daemon = None
                shutil.rmtree(os.path.dirname(self.work.mirror), ignore_errors=True)

    def test_status_line_and_page_show_the_file_in_hand(self):
        # One 30 MB file among the small ones, its content held back after
        # the first megabyte of the answers until the test releases it.
        big = {"video/velika.bin": os.urandom(30 * 1000 * 1000)}
        write_tree(self.work.project_root, big)
        proxy = HeldTransferProxy(self.port, lead=1000 * 1000)
        self.addCleanup(proxy.close)
        self.start_daemon(port=proxy.port)
        self.assertTrue(proxy.holding.wait(60), "the transfer was never held")
        in_hand = re.compile(r"^Sinkronizacija projekta sample: \d+ od \d+ izmjen[ae], .*"
                             r"; datoteka \\?video\\velika\.bin: ([\d,]+) (kB|MB) od 30 MB$")

        def amount(match):
            number, unit = float(match.group(1).replace(",", ".")), match.group(2)
            return number * (1000 if unit == "kB" else 1000 * 1000)

        def statuses_in_hand():
            return [m for m in (in_hand.match(m[len("STATUS="):]) for m in self.notify.poll()
                                if m.startswith("STATUS=")) if m]

        try:
            shown = wait_for(statuses_in_hand, timeout=60, what="STATUS= with the file in hand")
        except AssertionError:
            raise AssertionError("no STATUS= with the file in hand: %r" % self.notify.poll()[-5:])
        # The bytes of the file so far: most of the first megabyte let through.
        self.assertTrue(500 * 1000 <= amount(shown[-1]) <= 1000 * 1000, shown[-1].group(0))
        with urllib.request.urlopen("http://127.0.0.1:%d/index.html" % (proxy.port + 2),
                                    timeout=10) as reply:
            page = reply.read().decode("cp1250")
        row = re.search(r"<td><p>U tijeku</p></td>\s*<td[^>]*><p class=\"white\">([^<]*)</p>",
                        page)
        self.assertTrue(row, page)
        self.assertRegex(row.group(1), in_hand)
        proxy.release()
        wait_for(lambda: os.path.isdir(self.work.mirror)
                 and read_tree(self.work.mirror) == dict(SAMPLE_FILES, **big), timeout=120,
                 what="the whole project")

    def test_hangup_reloads_the_settings_and_keeps_them_when_the_file_is_broken(self):
        self.start_daemon()
        wait_for(self.mirrored, what="the first run")
        config = os.path.join(self.work.bin, "zeClient.xml")
        other = self.work.path("other", "sample")
        with open(config, "wb") as out:
            out.write(config_text(self.port, "sample", other))
        self.daemon.signal(signal.SIGHUP)
        wait_for(lambda: self.request_run() and os.path.isdir(other) and
                 read_tree(other) == SAMPLE_FILES, interval=0.5,
                 what="a run into the reloaded project folder")
        self.assertTrue(self.daemon.running())

        with open(config, "wb") as out:
            out.write(b"<xml><projects<project></projects></xml>")  # not well formed
        self.daemon.signal(signal.SIGHUP)
        write_tree(self.work.project_root, {"later.txt": b"after the broken reload\r\n"})
        wait_for(lambda: self.request_run() and os.path.exists(os.path.join(other, "later.txt")),
                 interval=0.5, what="a run with the settings kept")
        self.assertTrue(self.daemon.running())
        self.daemon.signal(signal.SIGTERM)
        self.assertEqual(self.daemon.wait(10), 0)

    def test_a_misspelt_element_is_logged_at_start_and_reload_and_the_runs_go_on(self):
        misspelt = "Nepoznat element 'defaultpolinterval' (redak 5, stupac 1); " \
                   "možda 'defaultpollinterval'?"
        text = config_text(self.port, "sample", self.work.mirror).replace(
            b"defaultpollinterval", b"defaultpolinterval")
        self.start_daemon(config=text)
        wait_for(self.mirrored, what="the first run, the file's typo notwithstanding")

        def logged():
            url = "http://127.0.0.1:%d/eventlog.html?filter=defaultpolinterval" % (self.port + 2)
            with urllib.request.urlopen(url, timeout=10) as reply:
                page = reply.read().decode("cp1250")
            return page.count(misspelt), self.daemon_stderr().count(misspelt)

        # One event-log entry and one system-log line, naming the file there.
        self.assertEqual(logged(), (1, 1))
        self.assertIn(misspelt + " (%s)" % os.path.join(self.work.bin, "zeClient.xml"),
                      self.daemon_stderr())
        self.daemon.signal(signal.SIGHUP)
        wait_for(lambda: logged() == (2, 2), what="the reload's entry and line")
        self.assertTrue(self.daemon.running())

    def test_pause_holds_runs_and_continue_resumes_them(self):
        self.start_daemon()
        wait_for(self.mirrored, what="the first run")
        self.daemon.signal(signal.SIGTSTP)
        wait_for(lambda: self.notify.seen("STATUS=Pauzirano"), what="the pause")
        write_tree(self.work.project_root, {"later.txt": b"after the pause\r\n"})
        # The web administration keeps answering while paused; the run it
        # asks for waits for the continue. Unpaused, the request would wake
        # the loop at once, and the run's snapshot reach the server in
        # milliseconds: a second gives it ample time to show.
        syncs = self.server_syncs()
        self.assertGreater(syncs, 0, "the first run is not in the server's log")
        self.assertTrue(self.request_run())
        time.sleep(1)
        self.assertEqual(self.server_syncs(), syncs, "a run began while paused")
        self.assertFalse(os.path.exists(os.path.join(self.work.mirror, "later.txt")),
                         "a run happened while paused")
        self.assertTrue(self.daemon.running())
        self.daemon.signal(signal.SIGCONT)
        wait_for(lambda: os.path.exists(os.path.join(self.work.mirror, "later.txt")),
                 timeout=10, what="a run after continue")
        self.daemon.signal(signal.SIGTERM)
        self.assertEqual(self.daemon.wait(10), 0)

    def test_power_failure_signal_shuts_down(self):
        self.start_daemon()
        wait_for(lambda: self.notify.seen("READY=1"), what="READY=1")
        self.daemon.signal(signal.SIGPWR)
        self.assertEqual(self.daemon.wait(10), 0)
        self.assertTrue(self.notify.seen("STOPPING=1"))

    def test_a_fifo_as_webusers_locks_the_pages_and_never_holds_a_stop(self):
        self.start_daemon()
        wait_for(lambda: self.notify.seen("READY=1"), what="READY=1")
        os.mkfifo(os.path.join(self.work.bin, "webusers"), 0o600)
        for _ in range(2):
            sent = time.monotonic()
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen("http://127.0.0.1:%d/" % (self.port + 2), timeout=10)
            self.assertEqual(refused.exception.code, 503)
            self.assertLess(time.monotonic() - sent, 2)
        stopped_at = time.monotonic()
        self.daemon.signal(signal.SIGTERM)
        self.assertEqual(self.daemon.wait(5), 0)
        self.assertLess(time.monotonic() - stopped_at, 5)

    def test_http_port_in_use_ends_with_the_failure(self):
        blocker = socket.socket()
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        blocker.bind(("0.0.0.0", self.port + 2))
        blocker.listen(1)
        try:
            self.start_daemon()
            status = self.daemon.wait(20)
        finally:
            blocker.close()
        self.assertNotEqual(status, 0)
        self.assertIn("Service failed on start: ", self.daemon_stderr())
        self.assertFalse(self.notify.seen("READY=1"))
        self.assertFalse(os.path.exists(self.work.mirror), "a run happened")

    def test_install_and_uninstall_write_and_remove_the_unit(self):
        # Only the tests' build takes the unit folder below; the shipped
        # program would install into the machine's.
        with open(DAEMON, "rb") as f:
            self.assertIn(b"ZELMORA_TEST_UNIT_DIR", f.read(), "not the tests' build of ZelmoraC")
        program = self.work.install_program(DAEMON, self.port)
        units = self.work.path("units")
        os.makedirs(units)
        env = dict(os.environ, ZELMORA_TEST_UNIT_DIR=units)
        env.pop("ZELMORA_TEST_SYSTEMCTL", None)
        unit = os.path.join(units, "TumelZelmoraC.service")

        result = subprocess.run([program, "-Install"], env=env, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"Service installed successfully\n")
        with open(unit) as f:
            text = f.read()
        for line in ("Description=Zelmora Client", "Type=notify", "ExecStart=" + program,
                     "WantedBy=multi-user.target"):
            self.assertIn(line + "\n", text)
        self.assertFalse(os.path.exists(self.work.mirror), "installing ran the client")

        result = subprocess.run([program, "/UNINSTALL", "/SILENT"], env=env,
                                capture_output=True, timeout=30)
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        self.assertFalse(os.path.exists(unit))


@unittest.skipUnless(DAEMON, "ZELMORA_DAEMON not set")
class SwitchTest(unittest.TestCase):
    """Switches that only inform answer without starting the client."""

    def test_help_version_and_unknown_switches(self):
        work = Workspace()
        self.addCleanup(work.remove)
        program = work.install_program(DAEMON, free_port_pair())
        usage = ("/INSTALL", "/UNINSTALL", "/SILENT", "/PASSWORD IME", "/NOPASSWORD IME",
                 "--check-config", "--help", "--version")
        cases = [
            (["--help"], 0, "stdout"), (["-h"], 0, "stdout"), (["/?"], 0, "stdout"),
            (["-HELP"], 0, "stdout"), (["--version"], 0, "version"),
            (["--bogus"], 2, "stderr"), (["/INSTALL", "extra"], 2, "stderr"),
        ]
        for args, status, where in cases:
            with self.subTest(args=args):
                result = subprocess.run([program] + args, capture_output=True, timeout=30)
                self.assertEqual(result.returncode, status, result.stderr)
                out, err = result.stdout.decode(), result.stderr.decode()
                if where == "version":
                    self.assertEqual(out, "ZelmoraC 0.4.0.0\n")
                else:
                    text = out if where == "stdout" else err
                    self.assertTrue(text.startswith("Upotreba: ZelmoraC") or
                                    text.startswith("ZelmoraC: nepoznat prekidač " + args[-1]),
                                    text)
                    for switch in usage:
                        self.assertIn(switch, text)
                    self.assertEqual(out if where == "stderr" else err, "")
        self.assertFalse(os.path.exists(work.mirror), "a switch ran the client")


@unittest.skipUnless(DAEMON, "ZELMORA_DAEMON not set")
class ConfigFileTest(unittest.TestCase):
    """A configuration file that does not load, at the start and under
    --check-config: the same message with the file's byte, and no start."""

    BROKEN = [
        ("not well formed", b"<xml>\r\n<serversettings><serveradress>h</serveradres>\r\n</xml>",
         "redak 2, stupac 45, bajt 51: Tag serveradress završava na tag /serveradres"),
        ("cut", b"<xml><serversettings",
         "redak 1, stupac 21, bajt 20: Konfiguracijska datoteka završava usred taga"),
        ("empty", b"", "redak 1, stupac 1, bajt 0: Konfiguracijska datoteka je prazna"),
        ("UTF-16", "<xml></xml>".encode("utf-16"),
         "redak 1, stupac 1, bajt 0: Konfiguracijska datoteka zapisana je u UTF-16"),
        # Columns count letters: "č" is two bytes of UTF-8 and one letter.
        ("UTF-8, third line", "<xml>\n<projects>\n<project><name>č</name><x></y>\n</xml>"
         .encode("utf-8"), "redak 3, stupac 30, bajt 47: Tag x završava na tag /y"),
    ]

    def setUp(self):
        self.work = Workspace()
        self.addCleanup(self.work.remove)
        self.port = free_port_pair()
        self.program = self.work.install_program(DAEMON, self.port)
        self.config = os.path.join(self.work.bin, "zeClient.xml")
        self.env = daemon_env(self.program)

    def run_daemon(self, *args, env=None):
        return subprocess.run([self.program] + list(args), capture_output=True, timeout=60,
                              env=env or self.env)

    def test_a_broken_file_fails_the_start_and_the_check(self):
        for label, content, message in self.BROKEN:
            with self.subTest(label):
                with open(self.config, "wb") as out:
                    out.write(content)
                notify = NotifySocket(self.work.path("notify"))
                try:
                    started = self.run_daemon(env=dict(self.env, NOTIFY_SOCKET=notify.path))
                    self.assertFalse(notify.seen("READY=1"))
                finally:
                    notify.close()
                    os.remove(notify.path)
                self.assertEqual(started.returncode, 78, started.stderr)
                self.assertIn(self.config + ", " + message, started.stderr.decode())
                self.assertFalse(os.path.exists(self.work.mirror), "a run happened")
                for args in ([], [self.config]):
                    checked = self.run_daemon("--check-config", *args)
                    self.assertEqual(checked.returncode, 1, checked.stderr)
                    self.assertEqual(checked.stdout, b"")
                    self.assertTrue(checked.stderr.decode().startswith(self.config + ", " + message),
                                    checked.stderr)

    def test_a_link_or_a_folder_of_another_user_fails_the_start_and_the_check(self):
        """The file is taken only as the web logins are: a link in its place,
        or a folder another user owns, is named with the reason."""
        elsewhere = self.work.path("elsewhere.xml")
        shutil.copy2(self.config, elsewhere)

        def link():
            os.remove(self.config)
            os.symlink(elsewhere, self.config)

        def foreign_folder():
            os.remove(self.config)
            shutil.copy2(elsewhere, self.config)
            os.chown(self.work.bin, 54321, 54321)

        cases = [("a link", link, "je poveznica")]
        if os.geteuid() == 0:  # only root can give a folder away
            cases.append(("a folder of another user", foreign_folder,
                          "mapa %s pripada korisniku 54321, a ne rootu ni korisniku programa (0)"
                          % self.work.bin))
        for label, arrange, reason in cases:
            with self.subTest(label):
                arrange()
                message = "Datoteka %s se ne koristi jer %s" % (self.config, reason)
                started = self.run_daemon()
                self.assertEqual(started.returncode, 78, started.stderr)
                self.assertIn(message, started.stderr.decode())
                self.assertFalse(os.path.exists(self.work.mirror), "a run happened")
                for args in ([], [self.config]):
                    checked = self.run_daemon("--check-config", *args)
                    self.assertEqual(checked.returncode, 1, checked.stderr)
                    self.assertEqual(checked.stdout, b"")
                    self.assertEqual(checked.stderr.decode().strip(), message)

    def config_lines(self, **changed):
        """config_text's file as a list of its lines (index = line - 1),
        with lines replaced (line_N=...) or removed (None)."""
        lines = config_text(self.port, "sample", self.work.mirror).decode("cp1250").split("\r\n")
        for key, value in changed.items():
            lines[int(key.split("_")[1]) - 1] = value
        return ("\r\n".join(line for line in lines if line is not None)).encode("cp1250")

    def test_check_fails_on_what_a_start_takes_quietly(self):
        # Line 3 is the server, 4 the port, 5 the interval, 8-11 the project
        # (9 its name, 10 its path); each case names the place it breaks.
        cases = [
            ("misspelt server", dict(line_3="<serveraddress>127.0.0.1</serveraddress>"),
             ["Nepoznat element 'serveraddress' (redak 3, stupac 1); možda 'serveradress'?",
              "Adresa sinkronizacijskog servera nije postavljena"]),
            ("misspelt project", dict(line_8="<projekt>", line_11="</projekt>"),
             ["Nepoznat element 'projekt' (redak 8, stupac 1); možda 'project'?"]),
            ("an element a few letters off", dict(line_5="<defaultpolinterval>5</defaultpolinterval>"),
             ["Nepoznat element 'defaultpolinterval' (redak 5, stupac 1); "
              "možda 'defaultpollinterval'?"]),
            ("a part of a name", dict(line_4="<port>2000</port>"),
             ["Nepoznat element 'port' (redak 4, stupac 1); možda 'defaultport'?"]),
            ("two letters swapped", dict(line_9="<nmae>sample</nmae>"),
             ["Nepoznat element 'nmae' (redak 9, stupac 1); možda 'name'?",
              "Projekt bez imena, putanja %s (redak 8, stupac 1)" % self.work.mirror]),
            ("nothing like it", dict(line_5="<boja>plava</boja>"),
             ["Nepoznat element 'boja' (redak 5, stupac 1)\n"]),
            ("port letters", dict(line_4="<defaultport>abc</defaultport>"),
             ["Port 'abc' nije cijeli broj (redak 4, stupac 1)"]),
            ("port trailing letter", dict(line_4="<defaultport>2000x</defaultport>"),
             ["Port '2000x' nije cijeli broj (redak 4, stupac 1)"]),
            ("port out of range", dict(line_4="<defaultport>65534</defaultport>"),
             ["Port '65534' nije između 1 i 65533 (redak 4, stupac 1)"]),
            ("interval", dict(line_5="<defaultpollinterval>pola</defaultpollinterval>"),
             ["Interval 'pola' nije cijeli broj (redak 5, stupac 1)"]),
            ("empty server", dict(line_3="<serveradress></serveradress>"),
             ["Adresa sinkronizacijskog servera je prazna (redak 3, stupac 1)"]),
            ("no path", dict(line_10=None), ["Projekt sample bez putanje (redak 8, stupac 1)"]),
            ("no name", dict(line_9="<name> </name>"),
             ["Projekt bez imena, putanja %s (redak 8, stupac 1)" % self.work.mirror]),
            ("relative path", dict(line_10="<path>mirror/sample</path>"),
             ["Nedozvoljena putanja 'mirror/sample' (projekt sample, redak 10, stupac 1)"]),
            ("a path the run refuses", dict(line_10="<path>/etc/sample</path>"),
             ["Nedozvoljena putanja '/etc/sample' (projekt sample, redak 10, stupac 1)"]),
            ("same name twice", dict(line_11="</project><project><name>sample</name>"
                                              "<path>%s2</path></project>" % self.work.mirror),
             ["Projekt sample naveden je više puta (redak 11, stupac 11; prvi put redak 8, "
              "stupac 1)"]),
            ("a server given twice", dict(line_4="<serveradress>drugi</serveradress>"),
             ["Element 'serveradress' ponavlja se (redak 4, stupac 1); vrijedi prvi (redak 3, "
              "stupac 1)"]),
        ]
        for label, changed, messages in cases:
            with self.subTest(label):
                with open(self.config, "wb") as out:
                    out.write(self.config_lines(**changed))
                checked = self.run_daemon("--check-config")
                self.assertEqual(checked.returncode, 1, checked.stderr)
                err = checked.stderr.decode()
                for message in messages:
                    self.assertIn(self.config + ": " + message, err)
                self.assertIn("Konfiguracija nije ispravna: %d %s\n" % (
                    len(messages), "greška" if len(messages) == 1 else "greške"), err)
                self.assertNotIn("Konfiguracija je ispravna", checked.stdout.decode())
        # What the integer rule takes, and a poll interval of 0, are sound.
        for label, changed in [("hexadecimal port", dict(line_4="<defaultport>$7B6</defaultport>")),
                               ("interval 0", dict(line_5="<defaultpollinterval>0"
                                                          "</defaultpollinterval>")),
                               ("names in capitals", dict(line_2="<SERVERSETTINGS>",
                                                          line_6="</SERVERSETTINGS>"))]:
            with self.subTest(label):
                with open(self.config, "wb") as out:
                    out.write(self.config_lines(**changed))
                checked = self.run_daemon("--check-config")
                self.assertEqual(checked.returncode, 0, checked.stderr)
                self.assertIn("Konfiguracija je ispravna\n", checked.stdout.decode())
                self.assertNotIn("Konfiguracija nije ispravna", checked.stderr.decode())
        # No file at all: a start would have no server.
        os.remove(self.config)
        checked = self.run_daemon("--check-config")
        self.assertEqual(checked.returncode, 1)
        self.assertIn("Adresa sinkronizacijskog servera nije postavljena", checked.stderr.decode())

    def test_check_says_in_croatian_that_a_file_cannot_be_opened(self):
        for path in (self.work.path("nema.xml"), self.work.bin):
            with self.subTest(path):
                checked = self.run_daemon("--check-config", path)
                self.assertEqual(checked.returncode, 1)
                self.assertTrue(checked.stderr.decode().startswith(
                    "Konfiguracijsku datoteku %s" % path), checked.stderr)

    def test_check_prints_the_settings_a_start_would_use(self):
        checked = self.run_daemon("--check-config")
        self.assertEqual(checked.returncode, 0, checked.stderr)
        out = checked.stdout.decode()
        for line in ("Konfiguracijska datoteka: " + self.config, "Poslužitelj: 127.0.0.1",
                     "Port: %d" % self.port, "HTTP port: %d" % (self.port + 2),
                     "Interval (min): 60", "Projekt: sample -> " + self.work.mirror,
                     "Konfiguracija je ispravna"):
            self.assertIn(line + "\n", out)
        # An interval of 0 is taken, and said once; a file named that is not
        # there fails.
        with open(self.config, "wb") as out:
            out.write(config_text(self.port, "sample", self.work.mirror, poll_interval=0))
        checked = self.run_daemon("--check-config", self.config)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        out = checked.stdout.decode()
        self.assertIn("Interval (min): 0\n", out)
        self.assertEqual(out.count("bez pauze"), 1, out)
        self.assertIn("Napomena: Interval sinkronizacije je 0 min: sinkronizacije slijede jedna "
                      "za drugom bez pauze\n", out)
        missing = self.run_daemon("--check-config", self.work.path("nema.xml"))
        self.assertEqual(missing.returncode, 1)
        self.assertIn("nema.xml", missing.stderr.decode())

    def test_without_a_journal_lines_go_to_stderr_with_iso_dates(self):
        # No server at the configured port: the run fails, and its failure
        # is logged. Under LANG=C.UTF-8 the event log's dates are ISO dates.
        env = dict(self.env, LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        env.pop("LC_TIME", None)
        with open(self.work.path("stderr"), "wb") as err:
            daemon = Child([self.program], env=env, stderr=err)
            try:
                def failed_run_logged():
                    with open(self.work.path("stderr"), "rb") as f:
                        return f.read().strip() != b""
                wait_for(failed_run_logged, timeout=30, what="the failed run on stderr")
                url = "http://127.0.0.1:%d/eventlog.html" % (self.port + 2)
                with urllib.request.urlopen(url, timeout=10) as reply:
                    page = reply.read().decode("cp1250")
            finally:
                daemon.stop()
        self.assertRegex(page, r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")
        self.assertNotRegex(page, r"\d\d/\d\d/\d\d")


def run_on_terminal(argv, lines, env=None, timeout=30):
    """Runs argv with a pseudo-terminal as its terminal, typing each line
    after the prompt that asks for it; returns (exit status, all it showed)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execve(argv[0], argv, env or os.environ)
        finally:
            os._exit(127)
    shown = b""
    pending = list(lines)
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the program has ended and closed its terminal
                break
            if not chunk:
                break
            shown += chunk
            if pending and shown.endswith(b": "):
                os.write(fd, pending.pop(0).encode() + b"\n")
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), shown.decode("utf-8", "replace")


class WebPasswordTest(unittest.TestCase):
    """/PASSWORD and /NOPASSWORD write the login file beside the configuration
    file; the daemon then asks every request for that login."""

    def setUp(self):
        self.work = Workspace()
        self.addCleanup(self.work.remove)
        self.port = free_port_pair()
        self.program = self.work.install_program(DAEMON, self.port)
        self.users = os.path.join(os.path.dirname(self.program), "webusers")

    def get(self, user=None, password=None):
        login = None if user is None else "%s:%s" % (user, password)
        return http_status(self.port + 2, login=login)

    def test_password_is_asked_twice_unseen_and_then_needed(self):
        status, shown = run_on_terminal([self.program, "-Password", "ana"],
                                        ["tajna 1", "tajna 2"])
        self.assertEqual(status, 1, shown)
        self.assertIn("Lozinke se ne podudaraju", shown)
        self.assertFalse(os.path.exists(self.users))

        status, shown = run_on_terminal([self.program, "/PASSWORD", "ana"],
                                        ["tajna lozinka", "tajna lozinka"])
        self.assertEqual(status, 0, shown)
        self.assertIn("Lozinka za ana:", shown)
        self.assertIn("Ponovite lozinku:", shown)
        self.assertNotIn("tajna", shown)  # the terminal never showed it
        self.assertEqual(os.stat(self.users).st_mode & 0o777, 0o600)
        with open(self.users) as f:
            self.assertRegex(f.read(), r"^ana:\$y\$[^\n]+\n$")

        # Piped in by a script (no terminal): the same, without prompts.
        result = subprocess.run([self.program, "/password", "ivo"], input=b"druga\ndruga\n",
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)

        stderr = open(self.work.path("daemon.stderr"), "wb")
        self.addCleanup(stderr.close)
        daemon = Child([self.program], stderr=stderr)
        self.addCleanup(daemon.stop)
        wait_for(lambda: self.get() == 401, what="the login to be asked for")
        self.assertEqual(self.get("ana", "tajna lozinka"), 200)
        self.assertEqual(self.get("ivo", "druga"), 200)

        result = subprocess.run([self.program, "/NOPASSWORD", "ana"], capture_output=True,
                                timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.get("ana", "tajna lozinka"), 401)
        result = subprocess.run([self.program, "-nopassword", "ivo"], capture_output=True,
                                timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.get(), 200)  # nobody listed: open as before

        result = subprocess.run([self.program, "/NOPASSWORD", "ivo"], capture_output=True,
                                timeout=30)
        self.assertEqual(result.returncode, 1)
        result = subprocess.run([self.program, "/PASSWORD"], capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    main()
