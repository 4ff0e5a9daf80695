"""A fleet of ZelmoraC daemons against one zelmora-sync-server, each daemon in
a network namespace of its own (see bench/fleet.sh). Three phases: the fleet
started together, a change on the server, and a 30 s cut of a third of the
links (a change made while they are cut). Measured: the time until every
mirror is whole (file names and sizes polled, then every byte compared with
the server's copy by SHA-256), failed runs per client (each daemon's
/status.json), the server's peak of established connections, and the
daemons' total resident memory. The figures go to a JSON store beside
FLEET.md, from which FLEET.md is written anew.

Addresses: 198.51.100.0/24 inside the namespaces only: the server's
namespace holds a bridge with 198.51.100.1 and one veth end per client;
nothing is added to the machine's own namespace. Every phase has a deadline;
everything started is ended by its process id and every namespace made is
removed, also on an error or Ctrl-C."""

import argparse
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

NET = "198.51.100."
SERVER_ADDRESS = NET + "1"
PORT = 1974
PROJECT = "fleet"


def ip(*args, check=True):
    return subprocess.run(["ip"] + list(args), check=check, capture_output=True, text=True)


def make_tree(root, files, size, seed):
    """`files` files of about `size` bytes in a few folders."""
    for i in range(files):
        folder = os.path.join(root, "mapa%02d" % (i % 10))
        os.makedirs(folder, exist_ok=True)
        body = hashlib.sha256(b"%d-%d" % (seed, i)).digest() * (size // 32 + 1)
        with open(os.path.join(folder, "datoteka%03d.bin" % i), "wb") as out:
            out.write(body[:size + i])


def listing(root):
    """{relative path: size} of every file below root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                found[os.path.relpath(path, root)] = os.lstat(path).st_size
            except OSError:
                pass
    return found


def digest(root):
    h = hashlib.sha256()
    for folder, dirs, names in sorted(os.walk(root)):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            h.update(os.path.relpath(path, root).encode() + b"\0")
            with open(path, "rb") as f:
                h.update(f.read())
    return h.hexdigest()


class Fleet:
    def __init__(self, args):
        self.args = args
        self.tag = "zf%d" % os.getpid()
        self.server_ns = self.tag + "s"
        self.client_ns = ["%sc%d" % (self.tag, i) for i in range(args.clients)]
        self.work = tempfile.mkdtemp(prefix="zelmora-fleet-")
        self.server_root = os.path.join(self.work, "server")
        self.project_root = os.path.join(self.server_root, PROJECT)
        self.made_ns = []
        self.children = []  # (process, log file)
        self.daemons = []
        self.connections = []  # (time, established) samples
        self.sampling = True

    # --- network
    def build_network(self):
        ip("netns", "add", self.server_ns)
        self.made_ns.append(self.server_ns)
        s = self.server_ns
        ip("-n", s, "link", "set", "lo", "up")
        ip("-n", s, "link", "add", "br0", "type", "bridge")
        ip("-n", s, "addr", "add", SERVER_ADDRESS + "/24", "dev", "br0")
        ip("-n", s, "link", "set", "br0", "up")
        for i, ns in enumerate(self.client_ns):
            ip("netns", "add", ns)
            self.made_ns.append(ns)
            ip("link", "add", "eth0", "netns", ns, "type", "veth", "peer", "name", "v%d" % i,
               "netns", s)
            ip("-n", s, "link", "set", "v%d" % i, "master", "br0", "up")
            ip("-n", ns, "link", "set", "lo", "up")
            ip("-n", ns, "addr", "add", NET + str(i + 2) + "/24", "dev", "eth0")
            ip("-n", ns, "link", "set", "eth0", "up")

    def set_links(self, indexes, up):
        for i in indexes:
            ip("-n", self.server_ns, "link", "set", "v%d" % i, "up" if up else "down")

    # --- programs
    def start(self, argv, ns, log_path, env=None):
        log = open(log_path, "wb")
        process = subprocess.Popen(["ip", "netns", "exec", ns] + argv, stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, env=env)
        self.children.append((process, log))
        return process

    def start_server(self):
        os.makedirs(self.project_root)
        make_tree(self.project_root, self.args.files, self.args.file_size, 0)
        self.start([self.args.server, "--root", self.server_root, "--port", str(PORT), "--bind",
                    SERVER_ADDRESS], self.server_ns, os.path.join(self.work, "server.log"))
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.established(listening=True):
                return
            time.sleep(0.2)
        raise RuntimeError("the sync server did not start; see its log")

    def prepare_clients(self):
        for i in range(self.args.clients):
            home = os.path.join(self.work, "c%d" % i)
            bin_folder = os.path.join(home, "bin")
            os.makedirs(bin_folder)
            program = os.path.join(bin_folder, "ZelmoraC")
            try:
                os.link(self.args.program, program)
            except OSError:
                shutil.copy2(self.args.program, program)
            with open(os.path.join(bin_folder, "zeClient.xml"), "wb") as out:
                out.write((
                    "<xml>\r\n<serversettings>\r\n<serveradress>%s</serveradress>\r\n"
                    "<defaultport>%d</defaultport>\r\n"
                    "<defaultpollinterval>%d</defaultpollinterval>\r\n</serversettings>\r\n"
                    "<projects>\r\n<project>\r\n<name>%s</name>\r\n<path>%s</path>\r\n"
                    "</project>\r\n</projects>\r\n</xml>\r\n"
                    % (SERVER_ADDRESS, PORT, self.args.interval, PROJECT,
                       os.path.join(home, "mirror"))).encode())

    def start_clients(self):
        base = {k: v for k, v in os.environ.items()
                if k not in ("NOTIFY_SOCKET", "JOURNAL_STREAM", "STATE_DIRECTORY")}
        for i, ns in enumerate(self.client_ns):
            home = os.path.join(self.work, "c%d" % i)
            env = dict(base, STATE_DIRECTORY=os.path.join(home, "state"))
            self.daemons.append(self.start([os.path.join(home, "bin", "ZelmoraC")], ns,
                                           os.path.join(home, "daemon.log"), env))

    def mirror(self, i):
        return os.path.join(self.work, "c%d" % i, "mirror")

    # --- measuring
    def established(self, listening=False):
        state = "listening" if listening else "established"
        result = subprocess.run(["ip", "netns", "exec", self.server_ns, "ss", "-Htn", "state",
                                 state, "sport", "=", ":%d" % PORT], capture_output=True,
                                text=True)
        return len([line for line in result.stdout.splitlines() if line.strip()])

    def sample_connections(self):
        while self.sampling:
            self.connections.append((time.time(), self.established()))
            time.sleep(0.2)

    def peak_connections(self, since, until):
        return max([n for t, n in self.connections if since <= t <= until] or [0])

    def resident_bytes(self):
        """The daemons' resident memory (ip netns exec becomes the daemon)."""
        total = 0
        for process in self.daemons:
            try:
                with open("/proc/%d/status" % process.pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            total += int(line.split()[1]) * 1024
            except OSError:
                pass
        return total

    def wait_whole(self, indexes, deadline):
        """Seconds until every listed mirror holds the server's copy, or None
        when the deadline passes first; per mirror the time it was first
        whole."""
        started = time.time()
        wanted = listing(self.project_root)
        wanted_digest = digest(self.project_root)
        pending = set(indexes)
        whole_at = {}
        while pending and time.time() < deadline:
            for i in sorted(pending):
                if listing(self.mirror(i)) == wanted and digest(self.mirror(i)) == wanted_digest:
                    whole_at[i] = time.time() - started
                    pending.discard(i)
            if pending:
                time.sleep(0.5)
        return (max(whole_at.values()) if not pending and whole_at else None), whole_at, pending

    def failed_runs(self):
        """Each client's failed runs since its start (its /status.json)."""
        failures = []
        for ns in self.client_ns:
            result = subprocess.run(
                ["ip", "netns", "exec", ns, "python3", "-c",
                 "import json,urllib.request;"
                 "print(json.load(urllib.request.urlopen("
                 "'http://127.0.0.1:%d/status.json',timeout=10))['runs_total']['failure'])"
                 % (PORT + 2)], capture_output=True, text=True, timeout=60)
            try:
                failures.append(int(result.stdout.strip()))
            except ValueError:
                failures.append(-1)
        return failures

    def change_server(self, seed):
        # File times travel in whole seconds: a change within the second the
        # mirror last took the file would look like no change.
        time.sleep(2)
        for i in range(0, self.args.files, max(1, self.args.files // 10)):
            path = os.path.join(self.project_root, "mapa%02d" % (i % 10), "datoteka%03d.bin" % i)
            with open(path, "ab") as out:
                out.write(b"promjena %d\n" % seed)
        extra = os.path.join(self.project_root, "nove", "nova%d.txt" % seed)
        os.makedirs(os.path.dirname(extra), exist_ok=True)
        with open(extra, "wb") as out:
            out.write(b"nova datoteka %d\r\n" % seed)

    def temporaries_left(self):
        left = 0
        for i in range(self.args.clients):
            for folder, _, names in os.walk(self.mirror(i)):
                left += sum(1 for name in names if name.startswith(".zelmora") or
                            name.endswith(".tmp"))
        return left

    # --- the run
    def run(self):
        a = self.args
        result = {"clients": a.clients, "label": a.label, "interval_minutes": a.interval,
                  "files": a.files, "bytes": sum(listing(self.project_root).values())
                  if os.path.isdir(self.project_root) else 0}
        t0 = time.time()
        self.build_network()
        result["network_seconds"] = round(time.time() - t0, 1)
        self.start_server()
        result["bytes"] = sum(listing(self.project_root).values())
        self.prepare_clients()
        sampler = threading.Thread(target=self.sample_connections, daemon=True)
        sampler.start()

        # 1. Started together.
        start = time.time()
        self.start_clients()
        whole, _, pending = self.wait_whole(range(a.clients), start + a.start_limit)
        end = time.time()
        failures_start = self.failed_runs()
        result["start"] = {
            "whole_seconds": round(whole, 1) if whole is not None else None,
            "not_whole": len(pending), "peak_connections": self.peak_connections(start, end),
            "max_failed_runs": max(failures_start), "clients_with_failures":
            sum(1 for f in failures_start if f > 0), "failed_runs_total": sum(failures_start),
            "resident_bytes": self.resident_bytes()}

        if a.start_only:
            result["max_failed_runs_per_client"] = result["start"]["max_failed_runs"]
            result["resident_bytes_end"] = self.resident_bytes()
            result["temporaries_left"] = self.temporaries_left()
            result["seconds_total"] = round(time.time() - t0, 1)
            self.sampling = False
            return result

        # 2. A change on the server.
        self.change_server(1)
        change = time.time()
        whole, _, pending = self.wait_whole(range(a.clients), change + a.change_limit)
        end = time.time()
        failures_change = self.failed_runs()
        result["change"] = {
            "whole_seconds": round(whole, 1) if whole is not None else None,
            "not_whole": len(pending), "peak_connections": self.peak_connections(change, end),
            "failed_runs_total": sum(failures_change) - sum(failures_start)}

        # 3. A third of the links cut for 30 s while the server changes.
        cut = [i for i in range(a.clients) if i % 3 == 0]
        self.set_links(cut, False)
        self.change_server(2)
        time.sleep(a.cut_seconds)
        self.set_links(cut, True)
        back = time.time()
        whole, _, pending = self.wait_whole(range(a.clients), back + a.cut_limit)
        end = time.time()
        failures_end = self.failed_runs()
        result["cut"] = {
            "cut_clients": len(cut), "cut_seconds": a.cut_seconds,
            "whole_seconds_after_return": round(whole, 1) if whole is not None else None,
            "not_whole": len(pending), "peak_connections": self.peak_connections(back, end),
            "failed_runs_total": sum(failures_end) - sum(failures_change),
            "max_failed_runs_cut_clients": max(
                [failures_end[i] - failures_change[i] for i in cut] or [0])}
        result["max_failed_runs_per_client"] = max(failures_end)
        result["resident_bytes_end"] = self.resident_bytes()
        result["temporaries_left"] = self.temporaries_left()
        result["seconds_total"] = round(time.time() - t0, 1)
        self.sampling = False
        return result

    def close(self):
        self.sampling = False
        for process, _ in self.children:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        deadline = time.time() + 20
        for process, log in self.children:
            try:
                process.wait(timeout=max(0.1, deadline - time.time()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            log.close()
        for ns in reversed(self.made_ns):
            ip("netns", "del", ns, check=False)
        if not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)


def write_report(store_path, report_path):
    with open(store_path) as f:
        runs = json.load(f)
    lines = [
        "# Fleet simulation",
        "",
        "Written by `bench/fleet.sh` (do not edit): N daemons, each in a network",
        "namespace of its own, against one `zelmora-sync-server` (64 clients at a",
        "time), poll interval as listed. Phases: the fleet started together; a change",
        "on the server; a third of the links cut for 30 s while the server changes",
        "again. \"Whole\": every mirror holds the server's copy, byte for byte",
        "(SHA-256 of names and contents). Failed runs from each daemon's",
        "`/status.json`; peak connections from `ss` in the server's namespace every",
        "0.2 s; memory: the daemons' resident sets summed.",
        "",
        "Goals at 200: all whole within 300 s of a start together, no client with",
        "more than 2 failed runs, the cut clients whole within 180 s of the return.",
        "",
        "| build | interval (min) | N | start: whole (s) "
        "| start: failed runs (clients, total, max) "
        "| start: peak conn. | change: whole (s) | cut: whole after return (s) "
        "| max failed runs per client | memory at start (MB) | temp. files left |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]

    def whole(value, missing):
        return "%s" % value if value is not None else "not whole (%d left)" % missing

    def order(k):
        return (runs[k]["interval_minutes"], runs[k]["clients"], runs[k]["label"])

    for key in sorted(runs, key=order):
        r = runs[key]
        s, c, x = r["start"], r.get("change"), r.get("cut")
        lines.append("| %s | %d | %d | %s | %d, %d, %d | %d | %s | %s | %d | %.0f | %d |" % (
            r["label"], r["interval_minutes"], r["clients"],
            whole(s["whole_seconds"], s["not_whole"]),
            s["clients_with_failures"], s["failed_runs_total"], s["max_failed_runs"],
            s["peak_connections"],
            whole(c["whole_seconds"], c["not_whole"]) if c else "(not run)",
            whole(x["whole_seconds_after_return"], x["not_whole"]) if x else "(not run)",
            r["max_failed_runs_per_client"], s["resident_bytes"] / 1e6,
            r["temporaries_left"]))
    lines += ["", "Each run: `bench/fleet.sh N [--label L] [--program ZelmoraC] [--interval M]"
              " [--start-only]`; \"(not run)\": a run of the start alone.", ""]
    for key in sorted(runs, key=order):
        r = runs[key]
        lines.append("- %s, N=%d: interval %d min, %d files (%d bytes), %s; run took %.0f s" % (
            r["label"], r["clients"], r["interval_minutes"], r["files"], r["bytes"],
            r.get("when", ""), r["seconds_total"]))
    with open(report_path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("clients", type=int)
    parser.add_argument("--program", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--label", default="this branch")
    parser.add_argument("--interval", type=int, default=1)
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--file-size", type=int, default=40000)
    parser.add_argument("--start-limit", type=int, default=360)
    parser.add_argument("--change-limit", type=int, default=240)
    parser.add_argument("--cut-seconds", type=int, default=30)
    parser.add_argument("--cut-limit", type=int, default=240)
    parser.add_argument("--store", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--start-only", action="store_true",
                        help="only the start together (for long intervals)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if not 1 <= args.clients <= 250:
        sys.exit("fleet: 1 to 250 clients (one /24)")
    fleet = Fleet(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        result = fleet.run()
    finally:
        fleet.close()
    result["when"] = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    runs = {}
    if os.path.exists(args.store):
        with open(args.store) as f:
            runs = json.load(f)
    runs["%s/%d/%d" % (args.label, args.interval, args.clients)] = result
    with open(args.store, "w") as out:
        json.dump(runs, out, indent=1, sort_keys=True)
    write_report(args.store, args.report)
    print(json.dumps(result, indent=1))


if __name__ == "__main__":
    main()
