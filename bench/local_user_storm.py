#!/usr/bin/env python3
"""Another local user against the administrator's web pages (root only).

A child switched to a uid of no account plays the other user; this process,
root, is the administrator. Two storms against zelmora_web_test_host, each
for SECONDS, both from 200 loopback addresses in each of 8 processes:

  reconnect   the other user opens connections, sends half a request and
              closes them again, as fast as it can; root asks for the status
              page without a login, again and again.
  passwords   a login is listed; the other user sends wrong passwords, each
              connection kept open until 50 later ones are; root logs in
              with the right password, again and again.

For each: root's answers (200 of all asked), what it got otherwise, its
slowest answer, and the cores the host used meanwhile. Written as key=value lines to OUTPUT
(default build/local_user_storm.txt) and printed.

Usage: sudo python3 bench/local_user_storm.py [build folder] [seconds] [output]
"""
import base64
import os
import socket
import subprocess
import sys
import tempfile
import time

OTHER_UID = 61900
PROCESSES = 8
ADDRESSES = 200
# A yescrypt hash of "tajna".
HASH = "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$5ZIb62k40PqOu9vr4gaUHEnmR.XSh7Dj9MoqVFKUri2"


def basic(password):
    return b"Authorization: Basic " + base64.b64encode(b"ana:" + password) + b"\r\n"


def start_host(build, work):
    host = subprocess.Popen([os.path.join(build, "zelmora_web_test_host"), work],
                            stdout=subprocess.PIPE, text=True)
    for line in host.stdout:
        if line.startswith("PORT "):
            return host, int(line.split()[1])
    raise RuntimeError("the host printed no port")


def host_cpu(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def other_user(port, worker, stop_at, request, keep):
    """The other user's storm in a child; returns its pid."""
    pid = os.fork()
    if pid:
        return pid
    try:
        os.setgroups([])
        os.setresgid(OTHER_UID, OTHER_UID, OTHER_UID)
        os.setresuid(OTHER_UID, OTHER_UID, OTHER_UID)
        held = []
        while time.monotonic() < stop_at:
            for address in range(ADDRESSES):
                try:
                    s = socket.socket()
                    s.settimeout(2)
                    s.bind(("127.%d.%d.%d" % (100 + worker, address // 250, address % 250 + 1), 0))
                    s.connect(("127.0.0.1", port))
                    s.send(request)
                    held.append(s)
                    while len(held) > keep:
                        held.pop(0).close()
                except OSError:
                    pass
    finally:
        os._exit(0)


def storm(build, seconds, request, keep, root_request, login):
    work = tempfile.mkdtemp(prefix="zelmora-storm-")
    if login:
        with open(os.path.join(work, "webusers"), "w") as f:
            f.write("ana:%s\n" % HASH)
        os.chmod(os.path.join(work, "webusers"), 0o600)
    host, port = start_host(build, work)
    stop_at = time.monotonic() + seconds + 1
    pids = [other_user(port, worker, stop_at, request, keep) for worker in range(PROCESSES)]
    time.sleep(1)
    cpu_before, started = host_cpu(host.pid), time.monotonic()
    answered = asked = 0
    others = {}  # what root got instead of a page
    slowest = 0.0
    while time.monotonic() < stop_at:
        asked += 1
        sent = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=35) as s:
                s.sendall(root_request)
                answer = b""
                while True:
                    part = s.recv(65536)
                    if not part:
                        break
                    answer += part
            status = answer[9:12].decode(errors="replace") or "closed"
        except OSError as error:
            status = type(error).__name__
        if status == "200":
            answered += 1
        else:
            others[status] = others.get(status, 0) + 1
        slowest = max(slowest, time.monotonic() - sent)
    cores = (host_cpu(host.pid) - cpu_before) / (time.monotonic() - started)
    for pid in pids:
        os.waitpid(pid, 0)
    host.terminate()
    host.wait()
    subprocess.run(["rm", "-rf", work], check=False)
    return answered, asked, slowest, cores, others


def main():
    if os.geteuid() != 0:
        print("local_user_storm: needs root to play another user", file=sys.stderr)
        return 77
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    output = sys.argv[3] if len(sys.argv) > 3 else os.path.join(build, "local_user_storm.txt")
    "127.0.0.1".encode("idna")  # the codec, loaded before the children switch users
    lines = []
    for name, request, keep, root_request, login in [
            ("reconnect", b"GET / HTTP/1.1\r\n", 0, b"GET /index.html HTTP/1.0\r\n\r\n", False),
            ("passwords", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basic(b"kriva") + b"\r\n",
             50, b"GET /index.html HTTP/1.0\r\nHost: 127.0.0.1\r\n" + basic(b"tajna") + b"\r\n",
             True)]:
        answered, asked, slowest, cores, others = storm(build, seconds, request, keep,
                                                       root_request, login)
        lines += ["%s_root_answered=%d" % (name, answered), "%s_root_asked=%d" % (name, asked),
                  "%s_root_otherwise=%s" % (name, ",".join(
                      "%s:%d" % item for item in sorted(others.items())) or "none"),
                  "%s_root_slowest_s=%.2f" % (name, slowest), "%s_host_cores=%.2f" % (name, cores)]
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
