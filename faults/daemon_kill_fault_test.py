"""The daemon ZelmoraC killed with SIGKILL at random moments of a large
synchronisation, then restarted: whatever a kill interrupted, the mirror
never holds a truncated file or a file whose time claims it is current while
its bytes are not, and after the next complete run it equals the server's
copy, bytes and times, with no temporary file left. The client writes each
file unnamed until it is whole (on file systems that allow it, as the tmpfs
here does), so a kill leaves nothing behind."""

import os
import random
import re
import signal
import subprocess
import sys
import time
import unittest
import urllib.parse
import urllib.request

from hosts_test_support import (Child, SyncServer, Workspace, free_port_pair, main,
                                wait_for)

DAEMON = os.environ.get("ZELMORA_DAEMON")
SYNC_SERVER = os.environ.get("ZELMORA_SYNC_SERVER")
TEMPORARY = re.compile(r"^\.zelmora-[A-Za-z0-9]{6}\.tmp$")
SMALL_FILES = 2000
LARGE_FILES = 3
LARGE_SIZE = 8 * 1024 * 1024
KILLS = 6
FINAL_LARGE_SIZE = 64 * 1024 * 1024


def files_below(root):
    """{relative path: (bytes, st_mtime in whole seconds)}, and the temporaries."""
    files, temporaries = {}, []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if TEMPORARY.match(name):
                temporaries.append(relative)
                continue
            with open(path, "rb") as f:
                files[relative] = (f.read(), int(os.stat(path).st_mtime))
    return files, temporaries


@unittest.skipUnless(DAEMON and SYNC_SERVER, "ZELMORA_DAEMON and ZELMORA_SYNC_SERVER not set")
class DaemonKillTest(unittest.TestCase):
    def setUp(self):
        self.random = random.Random(int(os.environ.get("ZELMORA_FAULT_SEED", "1974")))
        self.work = Workspace(files={})
        self.port = free_port_pair()
        # Every version of every file the server ever had: whatever the
        # mirror holds must be one of them, whole.
        self.versions = {}
        # What the server's copy holds now: {relative: (bytes, time)}.
        self.current = {}
        self.clock = int(time.time()) - 100000
        self.populate()
        # The mirror on a tmpfs where mounting is allowed: the flush before the
        # file times are set (syncfs) then costs nothing, and the kills land in
        # the writes rather than in a flush of the shared disk.
        os.makedirs(os.path.dirname(self.work.mirror))
        self.mounted = subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=512m", "zelmora-fault",
             os.path.dirname(self.work.mirror)], capture_output=True).returncode == 0
        self.server = SyncServer(SYNC_SERVER, self.work.server_root, self.port,
                                 self.work.path("server.log"))
        self.program = self.work.install_program(DAEMON, self.port, poll_interval=1)
        self.env = dict(os.environ, HOME=self.work.path("home"),
                        XDG_DATA_HOME=self.work.path("home", "data"))
        os.makedirs(self.env["XDG_DATA_HOME"])
        self.env.pop("NOTIFY_SOCKET", None)
        self.daemon = None

    def tearDown(self):
        if self.daemon:
            self.daemon.stop()
        self.server.stop()
        if self.mounted:
            subprocess.run(["umount", "-l", os.path.dirname(self.work.mirror)])
        self.work.remove()

    def write_server_file(self, relative, content):
        """A new version with a time of its own (odd, so the mirror must
        floor it), newer than every earlier one."""
        path = os.path.join(self.work.project_root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
        self.clock += 11
        os.utime(path, (self.clock | 1, self.clock | 1))
        self.versions.setdefault(relative, set()).add(content)
        self.current[relative] = (content, self.clock | 1)

    def populate(self):
        for i in range(SMALL_FILES):
            size = self.random.randrange(0, 4097)
            self.write_server_file("d%02d/s%04d.txt" % (i % 40, i), self.random.randbytes(size))
        for i in range(LARGE_FILES):
            self.write_server_file("large/l%d.bin" % i, self.random.randbytes(LARGE_SIZE))

    def change_some(self):
        """Replaces two hundred small files and one large one, so that a
        restarted daemon has work to be interrupted in."""
        for i in self.random.sample(range(SMALL_FILES), 200):
            self.write_server_file("d%02d/s%04d.txt" % (i % 40, i),
                                   self.random.randbytes(self.random.randrange(0, 4097)))
        self.write_server_file("large/l%d.bin" % self.random.randrange(LARGE_FILES),
                               self.random.randbytes(LARGE_SIZE))

    def start(self):
        self.daemon = Child([self.program], env=self.env)

    def expect_nothing_false(self):
        """Every file is a whole version, and a file with the server's time
        has the server's bytes."""
        mirror, temporaries = files_below(self.work.mirror)
        for relative, (content, mtime) in mirror.items():
            self.assertIn(content, self.versions.get(relative, set()),
                          relative + " is no whole version")
            server_content, server_mtime = self.current[relative]
            if mtime == server_mtime & ~1:
                self.assertEqual(content, server_content, relative + " claims to be current")
        return temporaries

    def large_fetch_under_way(self):
        """How the daemon is writing a file of the large folder, once the file
        it holds open has bytes in it: "unnamed" (its /proc link reads
        "FOLDER/#INODE (deleted)") or "named" (a .zelmora-XXXXXX.tmp file,
        used where the file system has no unnamed files); None otherwise."""
        folder = os.path.join(self.work.mirror, "large") + "/"
        fds = "/proc/%d/fd" % self.daemon.pid
        try:
            for fd in os.listdir(fds):
                link = os.path.join(fds, fd)
                target = os.readlink(link)
                if not target.startswith(folder) or os.stat(link).st_size == 0:
                    continue
                name = target[len(folder):]
                if name.startswith("#") and name.endswith(" (deleted)"):
                    return "unnamed"
                if TEMPORARY.match(name):
                    return "named"
        except (FileNotFoundError, ProcessLookupError):
            pass
        return None

    def event_log(self, filter_text):
        query = urllib.parse.urlencode({"filter": filter_text}, encoding="cp1250")
        url = "http://127.0.0.1:%d/eventlog.html?%s" % (self.port + 2, query)
        with urllib.request.urlopen(url, timeout=10) as reply:
            return reply.read().decode("cp1250")

    def test_killed_at_random_moments_then_restarted_converges(self):
        leftovers_seen = 0
        for kill in range(KILLS):
            if kill:
                self.change_some()
            self.start()
            delay = self.random.uniform(0.05, 1.2)
            time.sleep(delay)
            self.daemon.signal(signal.SIGKILL)
            self.daemon.wait(10)
            self.daemon = None
            temporaries = self.expect_nothing_false()
            leftovers_seen += len(temporaries)
            print("kill %d at %.2f s: %d temporaries left"
                  % (kill, delay, len(temporaries)), file=sys.stderr)

        # The last kill lands inside the fetch of a new large file, large
        # enough that the fetch cannot slip between two looks: the file being
        # written disappears with the process. (Where the mirror's file system
        # has no unnamed files, the named temporary it leaves must be gone
        # after the next run, which the wait for convergence below checks.)
        self.change_some()
        self.write_server_file("large/new.bin", self.random.randbytes(FINAL_LARGE_SIZE))
        self.start()
        kind = wait_for(self.large_fetch_under_way, timeout=60, interval=0.002,
                        what="a large file being fetched")
        self.daemon.signal(signal.SIGKILL)
        self.daemon.wait(10)
        self.daemon = None
        temporaries = self.expect_nothing_false()
        print("final kill during a fetch into an %s file: %d temporaries left"
              % (kind, len(temporaries)), file=sys.stderr)
        if kind == "unnamed":
            self.assertEqual(temporaries, [], "the kill left a temporary file")

        started = time.monotonic()
        self.start()
        server, _ = files_below(self.work.project_root)
        self.assertEqual(server, self.current)
        wanted = {relative: (content, mtime & ~1) for relative, (content, mtime) in server.items()}
        wait_for(lambda: files_below(self.work.mirror) == (wanted, []), timeout=90,
                 interval=0.2, what="the mirror to equal the server's copy")
        print("converged %.1f s after the restart" % (time.monotonic() - started), file=sys.stderr)
        self.assertIn("Sinkronizacija projekta sample", self.event_log("Sinkronizacija"))
        print("leftovers seen after the random kills: %d" % leftovers_seen, file=sys.stderr)


if __name__ == "__main__":
    main()
