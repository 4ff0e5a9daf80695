"""Load and soak of the daemon ZelmoraC (driven by bench/soak.sh).

A copy of the daemon with its zeClient.xml beside it synchronises a project
of the reference sync server on every tick (poll interval 0) while wrk loads
its web interface, a second client keeps asking for runs and re-applying the
settings, and the server's copy of the project keeps changing. Sampled over
time: the daemon's resident memory, threads, descriptors and event log size,
and whether the status page answers and the runs go on. Then the daemon gets
SIGTERM in the middle of a run, under load, and the time until it has ended
is measured against the end of that run. Everything on loopback; the daemon
and the server are ended by their own process ids.
"""

import argparse
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from hosts_test_support import (SAMPLE_FILES, Child, SyncServer, Workspace,
                                free_port_pair, read_tree, wait_for, write_tree)

PAGE_SIZE = 20  # rows of the event log page
ROW_MARK = b'align="right"><p class="white">'
REFUSED_RUN = "Sinhronizacija se već izvršava".encode("cp1250")
WRK_PATHS = ["/index.html", "/postavke.html", "/eventlog.html", "/eventlog.html?page=3",
             "/eventlog.html?filter=projekt", "/style.css", "/zelmoraproject.jpg"]


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


OPENER = urllib.request.build_opener(NoRedirect)


def http(url, data=None, timeout=10):
    """(status, body) of one request; redirects are not followed."""
    try:
        with OPENER.open(url, data=data, timeout=timeout) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def project_files(count, generation=0):
    files = dict(SAMPLE_FILES)
    for i in range(count):
        files["bulk/%02d/file%05d.txt" % (i % 50, i)] = (
            b"generation %d of file %d\r\n" % (generation, i)) * 20
    return files


def event_count(base):
    """Entries in the daemon's event log, from the paging of its page."""
    def rows(page):
        return http("%s/eventlog.html?page=%d" % (base, page))[1].count(ROW_MARK)
    low, high = 1, 2
    while rows(high) == PAGE_SIZE:
        low, high = high, high * 2
    while high - low > 1:  # rows(low) == PAGE_SIZE, rows(high) < PAGE_SIZE
        middle = (low + high) // 2
        if rows(middle) == PAGE_SIZE:
            low = middle
        else:
            high = middle
    if rows(low) < PAGE_SIZE:  # fewer than one full page in all
        return rows(low)
    return PAGE_SIZE * (high - 1) + rows(high)


def proc_status(pid):
    """Resident memory now and at its peak, threads and descriptors."""
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return {"rss_kib": int(fields["VmRSS"].split()[0]),
            "peak_rss_kib": int(fields["VmHWM"].split()[0]),
            "threads": int(fields["Threads"]), "fds": len(os.listdir("/proc/%d/fd" % pid))}


def in_workspace(work, body):
    """body(children) with the workspace; the children it started are ended
    (by their own process ids) and the workspace removed however it ends."""
    children = []
    try:
        return body(children)
    finally:
        for child in reversed(children):
            child.stop()
        work.remove()


def start_server_and_relay(server_program, work, children):
    """The reference server and the relay the daemon talks to it through:
    the daemon's configured port is the relay's (its web interface listens
    two above it). Returns that port and the relay."""
    port = free_port_pair()
    server_port = free_port_pair()
    while server_port in (port, port + 2):
        server_port = free_port_pair()
    server = SyncServer(server_program, work.server_root, server_port, work.path("server.log"))
    children.append(server)
    return port, RunWatch(port, server_port)


def wait_for_web(base, headers=None):
    """Waits until the daemon's web interface answers its index page."""
    def answers():
        try:
            request = urllib.request.Request(base + "/index.html", headers=headers or {})
            return http(request, timeout=2)[0] == 200
        except OSError:
            return False
    wait_for(answers, timeout=30, what="the web interface")


class RunWatch:
    """A TCP relay between the daemon and the sync server. The daemon opens
    one connection per run and closes it when the run ends, so the relay
    tells exactly when a run is in progress."""

    def __init__(self, port, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        self.lock = threading.Lock()
        self.active = 0
        self.opens = 0
        self.last_close = None
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.active += 1
                self.opens += 1
            server = socket.create_connection(("127.0.0.1", self.server_port))
            threading.Thread(target=self._pump, args=(client, server, True), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, False), daemon=True).start()

    def _pump(self, source, target, from_daemon):
        try:
            while data := source.recv(65536):
                target.sendall(data)
        except OSError:
            pass
        if from_daemon:  # the daemon closed its end: the run is over
            with self.lock:
                self.active -= 1
                self.last_close = time.monotonic()
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def running(self):
        with self.lock:
            return self.active > 0

    def close(self):
        self.listener.close()


def parse_wrk(text):
    result = {"requests": 0, "rps": 0.0, "socket_errors": {}, "non_2xx_3xx": 0, "latency": {}}
    if m := re.search(r"(\d+) requests in ([\d.]+\w+)", text):
        result["requests"] = int(m.group(1))
    if m := re.search(r"Requests/sec:\s*([\d.]+)", text):
        result["rps"] = float(m.group(1))
    if m := re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text):
        result["socket_errors"] = dict(zip(("connect", "read", "write", "timeout"),
                                           map(int, m.groups())))
    if m := re.search(r"Non-2xx or 3xx responses: (\d+)", text):
        result["non_2xx_3xx"] = int(m.group(1))
    for percent in ("50", "90", "99"):
        if m := re.search(r"^\s+%s%%\s+(\S+)" % percent, text, re.M):
            result["latency"]["p" + percent] = m.group(1)
    return result


def start_wrk(base, seconds, connections, script):
    return subprocess.Popen(
        ["wrk", "-t2", "-c%d" % connections, "-d%ds" % seconds, "--timeout", "10s", "--latency",
         "-H", "Connection: close", "-s", script, base + "/"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class Background(threading.Thread):
    """Runs step() every `interval` seconds until stopped; counts outcomes."""

    def __init__(self, interval, step):
        super().__init__(daemon=True)
        self.interval, self.step = interval, step
        self.stopping = threading.Event()
        self.counts = {}
        self.failures = []

    def run(self):
        while not self.stopping.wait(self.interval):
            try:
                outcome = self.step()
            except Exception as error:  # noqa: BLE001 - every failure is a finding
                outcome = "failed"
                self.failures.append(repr(error))
            self.counts[outcome] = self.counts.get(outcome, 0) + 1

    def stop(self):
        self.stopping.set()
        self.join(30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--daemon", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--seconds", type=int, default=240)
    parser.add_argument("--connections", type=int, default=32)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--sample-every", type=float, default=10.0)
    parser.add_argument("--json", help="write the figures here too")
    args = parser.parse_args()

    work = Workspace(files=project_files(args.files))
    return in_workspace(work, lambda children: soak(args, work, children))


def soak(args, work, children):
    port, watch = start_server_and_relay(args.server, work, children)
    program = work.install_program(args.daemon, port, poll_interval=1)
    env = {k: v for k, v in os.environ.items() if k != "NOTIFY_SOCKET"}
    stderr = open(work.path("daemon.stderr"), "wb")
    started = time.monotonic()
    daemon = Child([program], env=env, stderr=stderr)
    children.append(daemon)
    base = "http://127.0.0.1:%d" % (port + 2)
    wait_for_web(base)
    expected = project_files(args.files)
    wait_for(lambda: os.path.isdir(work.mirror) and read_tree(work.mirror) == expected,
             timeout=120, interval=0.5, what="the first full sync")
    first_sync = time.monotonic() - started
    print("first sync of %d files: %.1f s" % (len(expected), first_sync), flush=True)

    script = work.path("paths.lua")
    with open(script, "w") as f:
        f.write("local paths = {%s}\nlocal i = 0\n" % ", ".join('"%s"' % p for p in WRK_PATHS))
        f.write("request = function()\n  i = i %% %d + 1\n  return wrk.format(\"GET\", paths[i])\n"
                "end\n" % len(WRK_PATHS))

    # Run requests: accepted (a redirect) or refused while a run is going on.
    def ask_for_run():
        status, body = http(base + "/", data=b"akcija=Sinhroniziraj")
        if status == 302:
            return "accepted"
        if status == 200 and REFUSED_RUN in body:
            return "refused (run in progress)"
        raise AssertionError("run request answered %d: %r" % (status, body[:200]))

    # The same settings again, which rewrites zeClient.xml from an HTTP thread.
    settings = urllib.parse.urlencode({
        "akcija": "Postavi", "server": "127.0.0.1", "port": str(port), "pollinterval": "0",
        "rootpath": work.mirror}).encode("cp1250")

    def apply_settings():
        status, _ = http(base + "/", data=settings)
        if status != 302:
            raise AssertionError("settings answered %d" % status)
        return "applied"

    generation = [0]

    def change_server_copy():
        generation[0] += 1
        g = generation[0]
        write_tree(work.project_root, {"bulk/00/file%05d.txt" % (g % args.files):
                                       b"changed in generation %d\r\n" % g,
                                       "added/new%05d.txt" % g: b"new %d\r\n" % g})
        return "changed"

    runners = [Background(0.5, ask_for_run), Background(10, apply_settings),
               Background(2, change_server_copy)]
    wrk = start_wrk(base, args.seconds, args.connections, script)
    load_started = time.monotonic()
    for runner in runners:
        runner.start()

    samples = []
    unanswered = []
    while wrk.poll() is None:
        t = time.monotonic() - load_started
        sample = {"t": round(t, 1)}
        sample.update(proc_status(daemon.pid))
        try:
            probe = time.monotonic()
            status, body = http(base + "/index.html", timeout=10)
            sample["status_page_ms"] = round((time.monotonic() - probe) * 1000, 1)
            if status != 200:
                unanswered.append((t, status))
            sample["events"] = event_count(base)
        except OSError as error:
            unanswered.append((t, repr(error)))
        samples.append(sample)
        print(json.dumps(sample), flush=True)
        deadline = time.monotonic() + args.sample_every
        while wrk.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
    wrk_text = wrk.communicate()[0]
    load = parse_wrk(wrk_text)
    print(wrk_text, flush=True)
    for runner in runners:
        runner.stop()

    # Converged: the server's copy as it was left.
    final = read_tree(work.project_root)
    wait_for(lambda: read_tree(work.mirror) == final, timeout=60, interval=0.5,
             what="the mirror to converge after the load")
    end_sample = dict(proc_status(daemon.pid), events=event_count(base))

    # SIGTERM during load and during a run: every file of the project
    # changes, so the next run fetches all of them; the signal comes once
    # that run is connected and well under way.
    # The change is prepared beside the project and swapped in by two
    # renames in the pause between two runs (a tick long), so that the run
    # that follows sees all of it; tried again should a run start meanwhile.
    wrk_stop = start_wrk(base, 30, args.connections, script)
    time.sleep(2)
    placed = False
    for attempt in range(1, 10):
        staging = work.path("staging%d" % attempt)
        write_tree(staging, {k: v for k, v in project_files(args.files, attempt).items()
                             if k.startswith("bulk/")})
        wait_for(lambda: not watch.running(), timeout=60, interval=0.001,
                 what="a gap between runs")
        opens = watch.opens
        os.rename(os.path.join(work.project_root, "bulk"), work.path("old%d" % attempt))
        os.rename(os.path.join(staging, "bulk"), os.path.join(work.project_root, "bulk"))
        if watch.opens == opens and not watch.running():
            placed = True
            break
    final = read_tree(work.project_root)
    wait_for(watch.running, timeout=60, interval=0.001, what="the next run")
    run_started = time.monotonic()
    time.sleep(0.2)
    daemon.signal(signal.SIGTERM)
    signalled = time.monotonic()
    try:
        daemon.process.wait(120)
    except subprocess.TimeoutExpired:
        pass
    exited = time.monotonic()
    run_ended = watch.last_close if not watch.running() else exited
    status = daemon.wait(10)
    watch.close()
    wrk_stop.send_signal(signal.SIGINT)
    wrk_stop.communicate(timeout=30)
    mirror = read_tree(work.mirror)
    mirror_complete = mirror == final
    differing = sorted(k for k in set(mirror) | set(final) if mirror.get(k) != final.get(k))

    # Memory over the load, from the first sample after a warm-up of a tenth
    # of the load on: what the event log grew by against what the process grew by.
    warm = [x for x in samples if x["t"] >= args.seconds / 10 and "events" in x]
    growth = {}
    if len(warm) >= 2:
        first, last = warm[0], warm[-1]
        growth = {"from_t": first["t"], "to_t": last["t"],
                  "rss_kib": [first["rss_kib"], last["rss_kib"]],
                  "events": [first["events"], last["events"]],
                  "threads_max": max(x["threads"] for x in samples),
                  "fds_max": max(x["fds"] for x in samples)}
        added = last["events"] - first["events"]
        if added > 0:
            growth["rss_bytes_per_event"] = round(
                (last["rss_kib"] - first["rss_kib"]) * 1024 / added, 1)

    figures = {
        "files": len(expected), "first_sync_s": round(first_sync, 2),
        "load_seconds": args.seconds, "connections": args.connections, "wrk": load,
        "background": {r.step.__name__: {"counts": r.counts, "failures": r.failures[:5]}
                       for r in runners},
        "status_page_failures": unanswered, "memory": growth, "samples": samples, "end": end_sample,
        "stop": {"exit_status": status,
                 "run_before_signal_ms": round((signalled - run_started) * 1000),
                 "signal_to_run_end_ms": round((run_ended - signalled) * 1000),
                 "run_end_to_exit_ms": round((exited - run_ended) * 1000),
                 "signal_to_exit_ms": round((exited - signalled) * 1000),
                 "mirror_complete_after_stop": mirror_complete,
                 "files_differing_after_stop": len(differing),
                 "first_differing": differing[:5]},
    }
    print(json.dumps({k: v for k, v in figures.items() if k != "samples"}, indent=1), flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)

    problems = []
    if sum(load["socket_errors"].values()) or load["non_2xx_3xx"] or not load["requests"]:
        problems.append("wrk saw failed requests")
    if unanswered:
        problems.append("the status page did not answer")
    if any(r.failures for r in runners):
        problems.append("a run request, settings or change failed")
    if status != 0:
        problems.append("the daemon exited with %s" % status)
    if not placed:
        problems.append("the change could not be placed between two runs")
    elif not mirror_complete:
        problems.append("the run in progress at SIGTERM did not complete")
    for problem in problems:
        print("FAIL:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
