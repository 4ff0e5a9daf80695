"""ZelmoraC --once as a script runs it: one run against the reference sync
server (or a port where none listens, or a server that refuses), its exit
status for each outcome, its lines on standard error, and the run lock in
the state folder that it shares with the daemon.
Run as "once_process_test.py": the exit status is 77 (a skip for ctest) when
every test was skipped."""

import fcntl
import os
import socket
import subprocess
import threading
import unittest

from hosts_test_support import (Child, SyncServer, Workspace, config_text,
                                daemon_env, free_port_pair, main, read_tree, wait_for)

DAEMON = os.environ.get("ZELMORA_DAEMON")
SYNC_SERVER = os.environ.get("ZELMORA_SYNC_SERVER")


class RefusingServer:
    """Greets every connection with "421 Too many connections" and closes it,
    as a full server does."""

    def __init__(self, port):
        self.listener = socket.create_server(("127.0.0.1", port))
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                connection.sendall(b"421 Too many connections, try again later\r\n")

    def close(self):
        # shutdown ends the accept in progress, so the port is free again.
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join(timeout=10)


@unittest.skipUnless(DAEMON and SYNC_SERVER, "ZELMORA_DAEMON and ZELMORA_SYNC_SERVER not set")
class OnceTest(unittest.TestCase):
    def setUp(self):
        self.work = Workspace()
        self.addCleanup(self.work.remove)
        self.port = free_port_pair()
        self.program = self.work.install_program(DAEMON, self.port)
        self.config = os.path.join(self.work.bin, "zeClient.xml")
        self.env = daemon_env(self.program)
        self.lock_path = os.path.join(self.env["STATE_DIRECTORY"], "run.lock")

    def write_config(self, text):
        with open(self.config, "wb") as out:
            out.write(text)

    def once(self, timeout=120):
        return subprocess.run([self.program, "--once"], capture_output=True, timeout=timeout,
                              env=self.env)

    def serve(self):
        server = SyncServer(SYNC_SERVER, self.work.server_root, self.port,
                            self.work.path("server.log"))
        self.addCleanup(server.stop)
        return server

    def test_exit_status_for_each_outcome(self):
        # Nothing listens: could not connect.
        result = self.once()
        self.assertEqual(result.returncode, 69, result.stderr)
        self.assertIn(b"127.0.0.1:%d" % self.port, result.stderr)
        # A full server refuses.
        refusing = RefusingServer(self.port)
        result = self.once()
        refusing.close()
        self.assertEqual(result.returncode, 69, result.stderr)
        self.assertIn(b"Too many connections", result.stderr)
        # Served: every project whole, each project's outcome on stderr.
        self.serve()
        result = self.once()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_tree(self.work.mirror), read_tree(self.work.project_root))
        self.assertIn("Sinkronizacija projekta sample završena".encode(), result.stderr)
        # A project the server does not know fails, after the one it knows.
        with open(self.config, "rb") as held:
            good = held.read()
        self.write_config(good.replace(
            b"</projects>",
            b"<project><name>nepoznat</name><path>%s</path></project></projects>"
            % self.work.path("other").encode()))
        result = self.once()
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"nepoznat", result.stderr)
        # The configuration is broken: not well formed, or no server named.
        for broken in (b"<xml><serversettings>", config_text(self.port, "sample",
                                                             self.work.mirror).replace(
                                                                 b"127.0.0.1", b"")):
            with self.subTest(broken=broken[:40]):
                self.write_config(broken)
                result = self.once()
                self.assertEqual(result.returncode, 78, result.stderr)
                self.assertIn(self.config.encode(), result.stderr)

    def test_it_waits_for_a_run_of_another_process_and_the_daemon_waits_for_it(self):
        self.serve()
        waiting = "Sinkronizacija čeka kraj sinkronizacije drugog procesa".encode()
        os.makedirs(os.path.dirname(self.lock_path), exist_ok=True)
        # Another process (as the daemon during its run) holds the lock.
        holder = open(self.lock_path, "a")
        self.addCleanup(holder.close)
        fcntl.flock(holder, fcntl.LOCK_EX)
        once_err = open(self.work.path("once.err"), "w+b")
        self.addCleanup(once_err.close)
        once = subprocess.Popen([self.program, "--once"], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=once_err)
        self.addCleanup(once.kill)
        wait_for(lambda: waiting in read_file(once_err.name), timeout=60,
                 what="--once waiting for the lock")
        self.assertIsNone(once.poll())
        self.assertFalse(os.path.exists(self.work.mirror))
        fcntl.flock(holder, fcntl.LOCK_UN)
        self.assertEqual(once.wait(timeout=60), 0, read_file(once_err.name))
        self.assertEqual(read_tree(self.work.mirror), read_tree(self.work.project_root))

        # The daemon on the same state folder waits the same way.
        with open(os.path.join(self.work.project_root, "later.txt"), "wb") as out:
            out.write(b"later\r\n")
        fcntl.flock(holder, fcntl.LOCK_EX)
        daemon_err = open(self.work.path("daemon.err"), "w+b")
        self.addCleanup(daemon_err.close)
        daemon = Child([self.program], env=self.env, stderr=daemon_err)
        self.addCleanup(daemon.stop)
        wait_for(lambda: waiting in read_file(daemon_err.name), timeout=60,
                 what="the daemon waiting for the lock")
        self.assertTrue(daemon.running())
        self.assertNotIn("later.txt", read_tree(self.work.mirror))
        fcntl.flock(holder, fcntl.LOCK_UN)
        wait_for(lambda: "later.txt" in read_tree(self.work.mirror), timeout=60,
                 what="the daemon's run once the lock is free")
        # Between the daemon's runs, --once has its turn.
        result = self.once()
        self.assertEqual(result.returncode, 0, result.stderr)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()

if __name__ == "__main__":
    main()
