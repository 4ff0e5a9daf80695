"""A month of the daemon ZelmoraC in minutes (driven by bench/soak_month.sh).

At a 10-minute poll interval a month is 4 320 runs. Here they follow one
another as fast as the daemon makes them: the driver asks for each run
("Sinhroniziraj", HTTP POST) once the one before has ended, as a loopback
relay between the daemon and the reference sync server tells. Meanwhile:

  - the mirror holds names the snapshot leaves out, so they stay there:
    --odd-names files whose names have no Windows-1250 form (half CJK, half
    invalid UTF-8), and a link fan-out (8 folders, each with 10 links to the
    next, the last to the first; the server's copy has the 8 folders);
  - before each run the server's copy of the project gets a new folder and
    loses the one of the run before, so every run fetches one folder and
    trashes one;
  - a web login is set and another local user (a uid of no account, from
    127.0.0.2; as root only, else this user) sends a wrong one every second.

At every tenth of the runs: the daemon's resident memory now and at its
peak (VmRSS, VmHWM), threads and descriptors; the event log's entry count
and the bytes of its entries' text (the whole log page by page); the
trash's size and entries; the daemon's unnamed spool files (the largest
seen in that tenth, from /proc/PID/fd) and new entries in /var/tmp. After
the month, every trashed folder's DeletionDate is moved 31 days back and
one more run shows the trash emptied.

A month of these runs adds far fewer entries to the event log than its
bounds (100 000 entries, 16 MiB of text); --refused-settings N adds, before
each run, N settings posts whose 4 100-byte root path is refused (each one
two entries, the value cut to 200 characters), to show the log at its bound. The daemon's HOME (so its trash) is
inside the temporary workspace. Loopback only; the daemon and the server
are ended by their own process ids.
"""

import argparse
import base64
import html
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from hosts_test_support import Child, Workspace, wait_for, write_tree
from soak import (REFUSED_RUN, http, in_workspace, proc_status,
                  start_server_and_relay, wait_for_web)

USER, PASSWORD = "bench", "month-of-runs"
ROW = re.compile(rb'<td bgcolor="#FD5200" align="right"><p class="white">(\d+)</p></td>\s*'
                 rb'<td bgcolor="#FD5200"><p class="white">[^<]*</p></td>\s*'
                 rb'<td bgcolor="#FD5200"><p class="white">(.*?)</p></td>', re.S)
FAN_FOLDERS, FAN_LINKS = 8, 10


def auth_header(user, password):
    return {"Authorization": "Basic " + base64.b64encode(
        ("%s:%s" % (user, password)).encode()).decode()}


GOOD = auth_header(USER, PASSWORD)
BAD = auth_header(USER, "wrong")


def get(base, path, data=None, timeout=30):
    request = urllib.request.Request(base + path, data=data, headers=GOOD)
    return http(request, timeout=timeout)


def odd_name(i):
    """A file name with no Windows-1250 form: CJK, or bytes that are no UTF-8."""
    if i % 2 == 0:
        return ("\u65e5\u672c%05d.txt" % i).encode()
    return b"bad\xff\xfe%05d.txt" % i


def make_mirror_extras(mirror, odd_names):
    for i in range(odd_names):
        with open(os.path.join(mirror.encode(), odd_name(i)), "wb") as f:
            f.write(b"x")
    for f in range(FAN_FOLDERS):
        folder = os.path.join(mirror, "fan", "f%d" % f)
        for link in range(FAN_LINKS):
            os.symlink("../f%d" % ((f + 1) % FAN_FOLDERS), os.path.join(folder, "l%d" % link))


def event_log(base):
    """(entries, bytes of their text) of the whole event log, page by page."""
    entries, text_bytes, page = 0, 0, 1
    while True:
        status, body = get(base, "/eventlog.html?page=%d" % page, timeout=60)
        if status != 200:
            raise AssertionError("event log page %d answered %d" % (page, status))
        rows = ROW.findall(body)
        for number, text in rows:
            entries += 1
            if int(number) != entries:
                raise AssertionError("row %s where %d was due" % (number, entries))
            text_bytes += len(html.unescape(text.decode("cp1250")).encode("cp1250"))
        if len(rows) < 20:
            return entries, text_bytes
        page += 1


def spool_bytes(pid):
    """Bytes in the daemon's open unnamed files under /var/tmp or /tmp."""
    total = 0
    fd_dir = "/proc/%d/fd" % pid
    try:
        names = os.listdir(fd_dir)
    except OSError:
        return 0
    for name in names:
        try:
            target = os.readlink(os.path.join(fd_dir, name))
            if target.startswith(("/var/tmp/", "/tmp/")) and target.endswith("(deleted)"):
                total += os.stat(os.path.join(fd_dir, name)).st_size
        except OSError:
            pass
    return total


def tree_size(folder):
    """(bytes on disk, entries) below a folder, links not followed."""
    size, count = 0, 0
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            try:
                size += os.lstat(os.path.join(top, name)).st_blocks * 512
                count += 1
            except OSError:
                pass
    return size, count


class Sampler(threading.Thread):
    """Polls the daemon's spool files every 20 ms; keeps the largest seen."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak = 0
        self.stopping = threading.Event()

    def take(self):
        peak, self.peak = self.peak, 0
        return peak

    def run(self):
        while not self.stopping.wait(0.02):
            self.peak = max(self.peak, spool_bytes(self.pid))


OTHER_UID = 61500  # no account: another local user


def connect_as_other_user(port):
    """A connection from 127.0.0.2 that a child switched to OTHER_UID makes and
    hands over, so that the daemon counts it as another local user's (a
    local client is its user, not its address). Without root, this user's."""
    if os.geteuid() != 0:
        return socket.create_connection(("127.0.0.1", port), timeout=15,
                                        source_address=("127.0.0.2", 0))
    "127.0.0.1".encode("idna")  # the codec, loaded here: the child may not read it
    ours, theirs = socket.socketpair()
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            ours.close()
            os.setgroups([])
            os.setresgid(OTHER_UID, OTHER_UID, OTHER_UID)
            os.setresuid(OTHER_UID, OTHER_UID, OTHER_UID)
            made = socket.create_connection(("127.0.0.1", port), timeout=15,
                                            source_address=("127.0.0.2", 0))
            socket.send_fds(theirs, [b"s"], [made.fileno()])
            code = 0
        finally:
            os._exit(code)
    theirs.close()
    try:
        _, fds, _, _ = socket.recv_fds(ours, 1, 1)
    finally:
        ours.close()
        os.waitpid(pid, 0)
    if not fds:
        raise ConnectionError("the other user made no connection")
    connection = socket.socket(fileno=fds[0])
    connection.settimeout(15)
    return connection


class FailedLogins(threading.Thread):
    """A wrong login every second from another local user on 127.0.0.2, each on
    a connection of its own (the answer comes a second late); counts the
    answers."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.sent = 0
        self.answers = {}
        self.lock = threading.Lock()
        self.stopping = threading.Event()

    def one(self):
        request = ("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: %s\r\n"
                   "Connection: close\r\n\r\n" % BAD["Authorization"]).encode()
        outcome = "no answer"
        try:
            with connect_as_other_user(self.port) as s:
                s.sendall(request)
                first = s.recv(64)
                outcome = first.split(b"\r\n")[0].decode(errors="replace")[9:12] or "closed"
        except OSError as error:
            outcome = type(error).__name__
        with self.lock:
            self.answers[outcome] = self.answers.get(outcome, 0) + 1

    def run(self):
        next_at = time.monotonic()
        while not self.stopping.is_set():
            threading.Thread(target=self.one, daemon=True).start()
            self.sent += 1
            next_at += 1.0
            self.stopping.wait(max(0.0, next_at - time.monotonic()))


def var_tmp_names():
    try:
        return set(os.listdir("/var/tmp"))
    except OSError:
        return set()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--daemon", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--runs", type=int, default=4320)
    parser.add_argument("--odd-names", type=int, default=20000)
    parser.add_argument("--refused-settings", type=int, default=0,
                        help="refused settings posts before each run")
    parser.add_argument("--json", help="write the figures here too")
    args = parser.parse_args()

    files = {"README.txt": b"month\r\n", "g000000/a.txt": b"run 0\r\n"}
    for f in range(FAN_FOLDERS):
        files["fan/f%d/x.txt" % f] = b"fan %d\r\n" % f
    work = Workspace(project="mjesec", files=files)
    return in_workspace(work, lambda children: month(args, work, children))


def month(args, work, children):
    port, watch = start_server_and_relay(args.server, work, children)
    # A day between polls: runs come only when the driver asks.
    program = work.install_program(args.daemon, port, poll_interval=1440)
    home = work.path("home")
    os.makedirs(home)
    env = {k: v for k, v in os.environ.items()
           if k not in ("NOTIFY_SOCKET", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME")}
    env["HOME"] = home
    subprocess.run([program, "/PASSWORD", USER], input="%s\n%s\n" % (PASSWORD, PASSWORD),
                   text=True, env=env, check=True, capture_output=True)
    trash = os.path.join(home, ".local", "share", "Trash")

    # The first run makes the mirror; the extras go in once it is there.
    daemon = Child([program], env=env, stderr=open(work.path("daemon.stderr"), "wb"))
    children.append(daemon)
    base = "http://127.0.0.1:%d" % (port + 2)
    wait_for_web(base, GOOD)
    wait_for(lambda: os.path.isfile(os.path.join(work.mirror, "g000000", "a.txt")),
             timeout=120, interval=0.2, what="the first sync")
    wait_for(lambda: not watch.running(), timeout=120, interval=0.01, what="the first run's end")
    make_mirror_extras(work.mirror, args.odd_names)
    var_tmp_before = var_tmp_names()

    refused = urllib.parse.urlencode({
        "akcija": "Postavi", "server": "127.0.0.1", "port": str(port), "pollinterval": "1440",
        "rootpath": "/proc/" + "z" * 4100}).encode("cp1250")

    def one_run(i):
        """Changes the server's copy, asks for a run and waits for its end."""
        for _ in range(args.refused_settings):
            status, _ = get(base, "/", data=refused)
            if status != 200:
                raise AssertionError("refused settings answered %d" % status)
        write_tree(work.project_root, {"g%06d/a.txt" % i: b"run %d\r\n" % i})
        shutil.rmtree(os.path.join(work.project_root, "g%06d" % (i - 1)), ignore_errors=True)
        opens = watch.opens
        while True:
            status, body = get(base, "/", data=b"akcija=Sinhroniziraj")
            if status == 302:
                break
            if not (status == 200 and REFUSED_RUN in body):
                raise AssertionError("run request answered %d: %r" % (status, body[:200]))
            time.sleep(0.05)
        deadline = time.monotonic() + 300
        while watch.opens == opens or watch.running():
            if time.monotonic() > deadline:
                raise AssertionError("run %d did not end within 300 s" % i)
            time.sleep(0.002)

    sampler = Sampler(daemon.pid)
    sampler.start()
    logins = FailedLogins(port + 2)
    logins.start()

    samples = []
    started = time.monotonic()

    def sample(runs):
        row = {"runs": runs, "t_s": round(time.monotonic() - started, 1)}
        row.update(proc_status(daemon.pid))
        row["events"], row["event_bytes"] = event_log(base)
        row["trash_bytes"], row["trash_entries"] = tree_size(trash)
        row["trash_folders"] = len(os.listdir(os.path.join(trash, "files"))) \
            if os.path.isdir(os.path.join(trash, "files")) else 0
        row["spool_peak_bytes"] = sampler.take()
        row["var_tmp_new"] = sorted(var_tmp_names() - var_tmp_before)[:5]
        row["failed_logins_sent"] = logins.sent
        samples.append(row)
        print(json.dumps(row), flush=True)

    sample(0)
    step = max(1, args.runs // 10)
    for i in range(1, args.runs + 1):
        one_run(i)
        if i % step == 0 or i == args.runs:
            sample(i)
    month_seconds = time.monotonic() - started

    # A month and a day on: every trashed folder was deleted 31 days ago.
    moved = 0
    info = os.path.join(trash, "info")
    old = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(time.time() - 31 * 86400))
    for name in os.listdir(info) if os.path.isdir(info) else []:
        path = os.path.join(info, name)
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(re.sub(r"DeletionDate=.*", "DeletionDate=" + old, text))
        moved += 1
    one_run(args.runs + 1)
    sample(args.runs + 1)
    samples[-1]["after_backdating"] = moved

    logins.stopping.set()
    sampler.stopping.set()
    mirror_names = set(os.listdir(work.mirror.encode()))
    odd_kept = sum(1 for i in range(args.odd_names) if odd_name(i) in mirror_names)
    figures = {"runs": args.runs, "odd_names": args.odd_names,
               "refused_settings_per_run": args.refused_settings, "odd_names_kept": odd_kept,
               "month_seconds": round(month_seconds, 1),
               "failed_logins": {"sent": logins.sent, "answers": logins.answers},
               "samples": samples}
    print(json.dumps({k: v for k, v in figures.items() if k != "samples"}, indent=1), flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)
    problems = []
    if odd_kept != args.odd_names:
        problems.append("%d odd names left of %d" % (odd_kept, args.odd_names))
    if not daemon.running():
        problems.append("the daemon ended")
    for problem in problems:
        print("FAIL:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
