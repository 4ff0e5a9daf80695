"""Helpers for the process-level tests of the two programs: free loopback
ports, a sample project served by the reference sync server, a copy of a
program with its zeClient.xml beside it, a child process that is always
ended by its id, a stand-in for systemd's notification socket, and a proxy
that slows the server's replies down."""

import base64
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request


class NotifySocket:
    """Stands in for systemd's notification socket."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        self.sock.settimeout(0.05)
        self.messages = []

    def poll(self):
        while True:
            try:
                self.messages.append(self.sock.recv(4096).decode("utf-8"))
            except (socket.timeout, BlockingIOError):
                return self.messages

    def seen(self, message):
        return any(m == message or m.startswith(message) for m in self.poll())

    def close(self):
        self.sock.close()

    def count(self, message):
        """How many messages so far are `message` or start with it."""
        return sum(1 for m in self.poll() if m == message or m.startswith(message))


def http_status(port, path="/", login=None, form=None):
    """The status of a request to the web administration on `port`, with
    HTTP Basic `login` ("name:password") and a POSTed `form` if given; None
    while nothing listens there."""
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=form)
    if login is not None:
        request.add_header("Authorization", "Basic " + base64.b64encode(login.encode()).decode())
    try:
        with urllib.request.urlopen(request, timeout=10) as page:
            return page.status
    except urllib.error.HTTPError as error:
        return error.code
    except urllib.error.URLError:
        return None


def free_port_pair():
    """A TCP port P such that P and P + 2 (the client's HTTP port) are both
    free on every address at the moment of asking."""
    for _ in range(200):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        if port + 2 > 65535:
            continue
        try:
            for candidate in (port, port + 2):
                with socket.socket() as check:
                    check.bind(("0.0.0.0", candidate))
            return port
        except OSError:
            continue
    raise RuntimeError("no free pair of ports")


def wait_for(condition, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


def write_tree(root, files):
    """files: {relative path: bytes}; folders are made as needed."""
    for relative, content in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)


def read_tree(root):
    """{relative path: bytes} of every file below root."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


SAMPLE_FILES = {
    "readme.txt": b"Zelmora sample\r\n",
    "docs/a/deep.txt": b"nested\r\n",
    "docs/\u010di\u0161\u0107enje \u017eute \u0111ake.txt": b"hrvatska slova\r\n",
    "data/blob.bin": bytes(range(256)) * 64,
}


def config_text(port, project_name, project_path, poll_interval=60):
    """zeClient.xml as the client writes it (Windows-1250, CR LF)."""
    lines = [
        "<xml>", "<serversettings>", "<serveradress>127.0.0.1</serveradress>",
        "<defaultport>%d</defaultport>" % port,
        "<defaultpollinterval>%d</defaultpollinterval>" % poll_interval,
        "</serversettings>", "<projects>", "<project>",
        "<name>%s</name>" % project_name, "<path>%s</path>" % project_path,
        "</project>", "</projects>", "</xml>",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("cp1250")


def with_state_folder(program, env=None):
    """The environment for a program of ours: unless the test names one, its
    state folder (run lock, kept run times) lies beside the program, never in
    the machine's /var/lib/zelmora, which daemons of other tests or the
    installed package would share."""
    env = dict(os.environ if env is None else env)
    env.setdefault("STATE_DIRECTORY",
                   os.path.join(os.path.dirname(os.path.abspath(program)), "state"))
    return env


def daemon_env(program):
    """The environment of a daemon started by hand in a test: no readiness
    socket or journal of the test's own, and its state folder beside it."""
    return with_state_folder(program, {
        k: v for k, v in os.environ.items() if k not in ("NOTIFY_SOCKET", "JOURNAL_STREAM")})


class Child:
    """A started program; stop() ends it by its own process id only."""

    def __init__(self, argv, env=None, cwd=None, stdout=None, stderr=None):
        self.argv = argv
        self.process = subprocess.Popen(
            argv, env=with_state_folder(argv[0], env), cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=stdout if stdout is not None else subprocess.DEVNULL,
            stderr=stderr if stderr is not None else subprocess.DEVNULL)

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def signal(self, number):
        if self.running():
            self.process.send_signal(number)

    def wait(self, timeout=30):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class SyncServer(Child):
    """The reference sync server on 127.0.0.1 with its root folder."""

    def __init__(self, program, root, port, log_path):
        self.port = port
        self.log = open(log_path, "wb")
        super().__init__([program, "--root", root, "--port", str(port), "--bind", "127.0.0.1"],
                         stdout=self.log, stderr=subprocess.STDOUT)
        try:
            wait_for(self._accepts, what="sync server on port %d" % port)
        except BaseException:
            self.stop()
            raise

    def _accepts(self):
        if not self.running():
            raise AssertionError("sync server ended at start")
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1) as s:
                s.recv(1)  # the greeting: the server is past its start
            return True
        except OSError:
            return False

    def stop(self):
        super().stop()
        self.log.close()


class Workspace:
    """A temporary folder with a server root holding one project, a mirror
    folder and a program copy beside its zeClient.xml."""

    def __init__(self, project="sample", files=None, keep_under=None):
        self.folder = tempfile.mkdtemp(prefix="zelmora-hosts-")
        self.project = project
        self.server_root = os.path.join(self.folder, "server")
        self.project_root = os.path.join(self.server_root, project)
        self.mirror = os.path.join(self.folder, "mirror", project)
        self.bin = os.path.join(self.folder, "bin")
        os.makedirs(self.project_root)
        os.makedirs(self.bin)
        write_tree(self.project_root, SAMPLE_FILES if files is None else files)

    def install_program(self, program, port, poll_interval=60):
        """Copies the program into bin/ with zeClient.xml beside it."""
        target = os.path.join(self.bin, os.path.basename(program))
        shutil.copy2(program, target)
        with open(os.path.join(self.bin, "zeClient.xml"), "wb") as out:
            out.write(config_text(port, self.project, self.mirror, poll_interval))
        return target

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def listener_for_a_daemon():
    """A listening socket on 127.0.0.1 for a daemon to connect to as its
    server: its port P is one whose P + 2 (the daemon's HTTP port) was free
    too, so the daemon started against it can listen."""
    for _ in range(20):
        listener = socket.socket()
        try:
            listener.bind(("127.0.0.1", free_port_pair()))
        except OSError:
            listener.close()
            continue
        listener.listen(4)
        return listener
    raise RuntimeError("no port pair stayed free")


class SlowProxy:
    """Forwards one TCP connection at a time to the server, holding every
    chunk from the server back for `delay` seconds, and tells when the client
    has asked for its first file."""

    def __init__(self, target_port, delay):
        self.target_port = target_port
        self.delay = delay
        self.listener = listener_for_a_daemon()
        self.port = self.listener.getsockname()[1]
        self.fetching = threading.Event()
        self.stopped = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopped:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target_port))
            threading.Thread(target=self._pump, args=(client, server, False), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, True), daemon=True).start()

    def _pump(self, source, target, slow):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if not slow and b"GetFile" in data:
                    self.fetching.set()
                if slow:
                    time.sleep(self.delay)
                target.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, target):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.stopped = True
        self.listener.close()


def _shut_and_close(*sockets):
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


class HeldTransferProxy:
    """Forwards every connection to the server. Once armed, a connection in
    which the client asks for a file has the server's bytes after the first
    `lead` held back until release(), but for `drip_bytes` every `drip`
    seconds (by default enough for the client's guard against a stalled
    transfer never to end the run, however long the test takes; None holds
    them for ever). `holding` is set once bytes are held; `connections`
    counts the connections made."""

    def __init__(self, target_port, lead, drip=5.0, drip_bytes=1024, armed=True):
        self.target_port = target_port
        self.lead = lead
        self.drip = drip
        self.drip_bytes = drip_bytes
        self.listener = listener_for_a_daemon()
        self.port = self.listener.getsockname()[1]
        self.armed = threading.Event()
        if armed:
            self.armed.set()
        self.holding = threading.Event()
        self.released = threading.Event()
        self.connections = 0
        self.closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def release(self):
        self.released.set()

    def _accept(self):
        while not self.closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            server = socket.create_connection(("127.0.0.1", self.target_port))
            fetching = threading.Event()
            held = self.armed.is_set()
            threading.Thread(target=self._up, args=(client, server, fetching),
                             daemon=True).start()
            threading.Thread(target=self._down, args=(server, client, fetching, held),
                             daemon=True).start()

    @staticmethod
    def _up(client, server, fetching):
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                if b"GetFile" in data:
                    fetching.set()
                server.sendall(data)
        except OSError:
            pass
        finally:
            _shut_and_close(client, server)

    def _down(self, server, client, fetching, held):
        passed = 0
        try:
            while True:
                data = server.recv(65536)
                if not data:
                    break
                while data:
                    if not held or not fetching.is_set() or self.released.is_set():
                        client.sendall(data)
                        break
                    if passed < self.lead:
                        piece = data[:self.lead - passed]
                    else:
                        self.holding.set()
                        if self.released.wait(self.drip):
                            if self.closed:
                                return
                            continue
                        piece = data[:self.drip_bytes]
                    client.sendall(piece)
                    passed += len(piece)
                    data = data[len(piece):]
        except OSError:
            pass
        finally:
            _shut_and_close(client, server)

    def close(self):
        self.closed = True
        self.released.set()
        self.listener.close()


def main():
    """unittest.main, with the exit status 77 when every test that ran was
    skipped (a sub-test's skip counts for its test)."""
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    skipped = {getattr(test, "test_case", test).id() for test, _ in result.skipped}
    sys.exit(77 if result.testsRun and len(skipped) == result.testsRun else 0)
