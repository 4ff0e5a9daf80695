"""A second oracle for the conversation with the sync server: a scripted
server written here from the wire rules alone (lines up to LF, replies of a
three-digit code, counted streams, the snapshot's and the task list's XML),
sharing no code with the reference server or the client, drives the real
daemon ZelmoraC through a first sync, an update, a delete_dir, a refused
GetFile and a cut of the connection at every line boundary of a
conversation. Both sides are checked byte for byte: what the daemon sends
(its lines, its snapshot, computed here from the folder on disk) and what
ends up on disk (contents, times, no temporary left).

The daemon runs with TZ=UTC and LC_ALL=C, so the snapshot's times are
"YYYY-MM-DD HH-MM-SS" in UTC, seconds floored to an even number, and the
date alone at midnight."""

import os
import queue
import random
import re
import shutil
import socket
import sys
import threading
import time
import unittest
import urllib.request

from hosts_test_support import (Child, Workspace, listener_for_a_daemon, wait_for,
                                write_tree)

DAEMON = os.environ.get("ZELMORA_DAEMON")
PROJECT = "sample"
TEMPORARY = re.compile(r"^\.zelmora-")
MAX_LINE = 16384


# --- the wire, from its rules -------------------------------------------

class Cut(Exception):
    """The script cut the connection here."""


class PeerClosed(Exception):
    """The daemon closed the connection."""


class Wire:
    """One connection as the server side of the protocol sees it. Every line
    and counted stream is a boundary; `cut_at` (a boundary number) makes
    the server stop sending there and wait for the daemon to close."""

    def __init__(self, sock, cut_at=None):
        self.sock = sock
        self.buffer = b""
        self.boundaries = 0
        self.cut_at = cut_at
        self.received = []  # every line the daemon sent, with its line end
        self.snapshots = []  # every counted stream the daemon sent

    def boundary(self):
        self.boundaries += 1
        if self.cut_at is not None and self.boundaries > self.cut_at:
            raise Cut()

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise PeerClosed()
        self.buffer += data

    def read_line(self):
        """The bytes up to LF, the LF and one CR before it dropped."""
        self.boundary()
        while b"\n" not in self.buffer:
            if len(self.buffer) > MAX_LINE + 1:
                raise AssertionError("line longer than %d bytes" % MAX_LINE)
            self._fill()
        end = self.buffer.index(b"\n")
        raw, self.buffer = self.buffer[:end + 1], self.buffer[end + 1:]
        self.received.append(raw)
        line = raw[:-1]
        return line[:-1] if line.endswith(b"\r") else line

    def read_counted(self):
        line = self.read_line()
        # A count: leading spaces and a sign are allowed, nothing after the digits.
        if not re.fullmatch(rb" *[+-]?[0-9]+", line):
            raise AssertionError("count line %r" % line)
        count = int(line)
        assert 0 <= count <= 2147483647, count
        self.boundary()
        while len(self.buffer) < count:
            self._fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        self.snapshots.append(data)
        return data

    def send_line(self, text):
        self.boundary()
        self.sock.sendall(text + b"\r\n")

    def send_counted(self, data):
        self.send_line(str(len(data)).encode())
        if data:
            # A cut halfway through the bytes, then after them.
            half = len(data) // 2
            self.boundary()
            self.sock.sendall(data[:half])
            self.boundary()
            self.sock.sendall(data[half:])

    def drain(self):
        """Reads what the daemon still sends until it closes (after a cut, the
        daemon's run has to notice and close its end)."""
        self.sock.settimeout(60)
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    return
                self.buffer += data
        except OSError:
            return


# --- the XML the two sides exchange --------------------------------------

ENTITIES = {ord("<"): b"&lt;", ord(">"): b"&gt;", ord("&"): b"&amp;", ord("'"): b"&apos;",
            ord('"'): b"&quot;"}


def escape(text):
    """Each byte by itself: one of the five becomes its entity."""
    return b"".join(ENTITIES.get(byte, bytes([byte])) for byte in text)


def time_text(epoch):
    """The snapshot's form of a time (UTC, C locale)."""
    t = time.gmtime(epoch)
    date = b"%04d-%02d-%02d" % (t.tm_year, t.tm_mon, t.tm_mday)
    if t.tm_hour == t.tm_min == t.tm_sec == 0:
        return date
    return date + b" %02d-%02d-%02d" % (t.tm_hour, t.tm_min, t.tm_sec)


def expected_snapshot(root):
    """The snapshot of the folder as the rules make it: in every folder first
    its sub-folders (each followed by its contents), then its files, each in
    listing order; names in Windows-1250, escaped; times even."""
    def element(kind, name, path, inner):
        stamp = int(os.stat(path).st_mtime) & ~1
        return (b"<%s>\r\n<name>%s</name>\r\n<datemodified>%s</datemodified>%s\r\n</%s>"
                % (kind, escape(name.encode("cp1250")), time_text(stamp), inner, kind))

    def contents(folder):
        names = os.listdir(folder)
        folders = [n for n in names if os.path.isdir(os.path.join(folder, n))]
        files = [n for n in names if not os.path.isdir(os.path.join(folder, n))]
        out = b""
        for name in folders:
            path = os.path.join(folder, name)
            out += b"\r\n" + element(b"directory", name, path, contents(path))
        for name in files:
            out += b"\r\n" + element(b"file", name, os.path.join(folder, name), b"")
        return out

    inner = contents(root) if os.path.isdir(root) else b""
    return b"<xml>" + inner + b"\r\n</xml>" if inner else b"<xml></xml>"


def quoted_item(text):
    return b'"' + text.replace(b'"', b'""') + b'"'


def task_list(tasks):
    """The task list's XML: tasks in order, the command as the element's text
    and its parameter text in a "param" child."""
    if not tasks:
        return b""
    body = b"".join(b"\r\n<task>%s<param>%s</param></task>" % (command, escape(param))
                    for command, param in tasks)
    return b"<xml>" + body + b"\r\n</xml>"


# --- the server ------------------------------------------------------------

class Script:
    """One run as the server plays it: the snapshot it expects (None: any),
    the task list, the files it serves ({relative path: bytes}), the paths
    it refuses, and where it cuts."""

    def __init__(self, tasks, files=None, expect_snapshot=None, refuse=(), cut_at=None):
        self.tasks = tasks
        self.files = files or {}
        self.expect_snapshot = expect_snapshot
        self.refuse = set(refuse)
        self.cut_at = cut_at
        self.wire = None
        self.error = None
        self.cut = False
        self.done = threading.Event()
        self.taken = threading.Event()

    def play(self, wire):
        project = PROJECT.encode("cp1250")
        wire.send_line(b"200 Oracle ready")
        line = wire.read_line()
        assert line == b"Hello", line
        wire.send_line(b"201 Hello")
        line = wire.read_line()
        assert line == b"Sync " + project, line
        wire.send_line(b"202 Send the snapshot")
        snapshot = wire.read_counted()
        if self.expect_snapshot is not None and snapshot != self.expect_snapshot:
            raise AssertionError("snapshot\n%r\nexpected\n%r" % (snapshot, self.expect_snapshot))
        wire.send_counted(task_list(self.tasks))
        while True:
            try:
                line = wire.read_line()
            except PeerClosed:
                return
            prefix = b"GetFile " + project + b" "
            assert line.startswith(prefix), line
            path = line[len(prefix):]
            if path in self.refuse:
                wire.send_line(b"550 Datoteka nije dostupna")
            elif path in self.files:
                wire.send_line(b"203 File follows")
                wire.send_counted(self.files[path])
            else:
                raise AssertionError("GetFile of %r, which no task names" % path)


class OracleServer:
    """Listens on loopback; each connection plays the next queued script.
    A connection with no script waiting (a poll the test did not ask for)
    is turned away with a greeting of another code."""

    def __init__(self):
        self.listener = listener_for_a_daemon()
        self.port = self.listener.getsockname()[1]
        self.scripts = queue.Queue()
        self.turned_away = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        try:
            script = self.scripts.get_nowait()
        except queue.Empty:
            self.turned_away += 1
            try:
                sock.sendall(b"421 Not now\r\n")
            finally:
                sock.close()
            return
        script.taken.set()
        wire = script.wire = Wire(sock, script.cut_at)
        try:
            script.play(wire)
        except Cut:
            script.cut = True
            try:
                sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            wire.drain()
        except PeerClosed:
            script.error = "the daemon closed the connection at boundary %d" % wire.boundaries
        except BaseException as error:  # noqa: BLE001 - reported to the test
            script.error = "%s: %s" % (type(error).__name__, error)
            wire.drain()
        finally:
            sock.close()
            script.done.set()

    def close(self):
        self.listener.close()


def files_below(root):
    """{relative path: (bytes, st_mtime)} and the temporaries left."""
    found, temporaries = {}, []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if TEMPORARY.match(name):
                temporaries.append(relative)
                continue
            with open(path, "rb") as f:
                found[relative] = (f.read(), int(os.stat(path).st_mtime))
    return found, temporaries


def plan(root, wanted):
    """The tasks that make the folder hold exactly `wanted` ({relative path:
    bytes}, folders made as needed): a planner of its own, in the order the
    rules ask (a folder before what goes in it)."""
    found, _ = files_below(root)
    tasks = []
    folders = sorted({os.path.dirname(p) for p in wanted if os.path.dirname(p)})
    for folder in folders:
        if not os.path.isdir(os.path.join(root, folder)):
            tasks.append((b"insert_dir", b"\\" + folder.replace("/", "\\").encode()))
    for relative in sorted(found):
        if relative not in wanted:
            tasks.append((b"delete_file", b"\\" + relative.replace("/", "\\").encode()))
    for relative, content in wanted.items():
        wire = b"\\" + relative.replace("/", "\\").encode()
        if relative not in found:
            tasks.append((b"insert_file", wire))
        elif found[relative][0] != content:
            tasks.append((b"update_file", wire))
    return tasks


def folders_below(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, names, _ in os.walk(root) for name in names)


# A name with letters of Windows-1250 beyond ASCII and every byte the XML
# escapes but the double quote (which no item may hold unquoted).
ODD_NAME = "\u010d\u0161\u0107\u017e\u0111 Tom's & <x>.txt"
BASE_TIME = 1228000000  # 2008-11-29 23:06:40 UTC


@unittest.skipUnless(DAEMON, "ZELMORA_DAEMON not set")
class WireOracleTest(unittest.TestCase):
    def setUp(self):
        self.work = Workspace(files={})
        self.addCleanup(self.work.remove)
        self.server = OracleServer()
        self.addCleanup(self.server.close)
        self.mirror = self.work.mirror
        self.daemon = None
        self.random = random.Random(1974)

    def tearDown(self):
        if self.daemon:
            self.daemon.stop()
        if hasattr(self, "stderr"):
            self.stderr.close()

    def start_daemon(self):
        program = self.work.install_program(DAEMON, self.server.port, poll_interval=3600)
        env = dict(os.environ, HOME=self.work.path("home"), TZ="UTC", LC_ALL="C",
                   XDG_DATA_HOME=self.work.path("home", "data"))
        env.pop("NOTIFY_SOCKET", None)
        env.pop("JOURNAL_STREAM", None)
        os.makedirs(env["XDG_DATA_HOME"])
        self.stderr = open(self.work.path("daemon.stderr"), "wb")
        self.daemon = Child([program], env=env, stderr=self.stderr)

    def daemon_log(self):
        self.stderr.flush()
        with open(self.work.path("daemon.stderr"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def request_run(self):
        request = urllib.request.Request("http://127.0.0.1:%d/" % (self.server.port + 2),
                                         data=b"akcija=Sinhroniziraj")
        try:
            with urllib.request.urlopen(request, timeout=10) as page:
                return page.status == 200
        except OSError:
            return False

    def play(self, script, first=False):
        """Queues the script, has the daemon run (its start makes the first
        run) and waits for the conversation to end."""
        self.server.scripts.put(script)
        if first:
            self.start_daemon()
        else:
            def asked_and_taken():
                if script.taken.wait(0.01):
                    return True
                self.request_run()
                return script.taken.wait(3)
            wait_for(asked_and_taken, timeout=60, what="the daemon's connection")
        self.assertTrue(script.done.wait(90), "the conversation did not end")
        self.assertIsNone(script.error, script.error)
        return script

    def fetch_lines(self, paths):
        return [b"GetFile " + PROJECT.encode() + b" " + p + b"\r\n" for p in paths]

    def assert_mirror(self, expected):
        """expected: {relative path (str): (bytes, epoch or None)}."""
        found, temporaries = files_below(self.mirror)
        self.assertEqual(temporaries, [])
        self.assertEqual(sorted(found), sorted(expected))
        for relative, (content, epoch) in expected.items():
            self.assertEqual(found[relative][0], content, relative)
            if epoch is not None:
                self.assertEqual(found[relative][1], epoch & ~1, relative)

    def test_first_sync_update_delete_dir_and_nothing_to_do(self):
        odd = ODD_NAME.encode("cp1250")
        big = self.random.randbytes(300 * 1024)
        first = {
            b"\\readme.txt": b"Zelmora\r\n",
            b"\\docs\\a.txt": b"a" * 1000,
            b"\\docs\\sub\\" + odd: b"odd name\n",
            b"\\prazna.txt": b"",
            b"\\big.bin": big,
        }
        tasks = [
            (b"insert_dir", b"\\docs"),
            (b"insert_dir", b"\\docs\\sub"),
            (b"insert_file", quoted_item(b"\\readme.txt") + b"," + quoted_item(time_text(BASE_TIME + 1))),
            (b"insert_file", b"\\docs\\a.txt," + time_text(BASE_TIME - BASE_TIME % 86400)),
            (b"insert_file", quoted_item(b"\\docs\\sub\\" + odd) + b"," + quoted_item(time_text(BASE_TIME + 7))),
            (b"insert_file", b"\\prazna.txt"),
            (b"insert_file", b"\\big.bin"),
        ]
        script = self.play(Script(tasks, first, expect_snapshot=b"<xml></xml>"), first=True)
        fetched = [b"\\readme.txt", b"\\docs\\a.txt", b"\\docs\\sub\\" + odd, b"\\prazna.txt",
                   b"\\big.bin"]
        self.assertEqual(script.wire.received,
                         [b"Hello\r\n", b"Sync sample\r\n", b"11\r\n"] + self.fetch_lines(fetched))
        self.assertEqual(script.wire.snapshots, [b"<xml></xml>"])
        mirror = {
            "readme.txt": (b"Zelmora\r\n", BASE_TIME + 1),
            "docs/a.txt": (b"a" * 1000, BASE_TIME - BASE_TIME % 86400),
            "docs/sub/" + ODD_NAME: (b"odd name\n", BASE_TIME + 7),
            "prazna.txt": (b"", None),
            "big.bin": (big, None),
        }
        self.assert_mirror(mirror)
        self.assertEqual(folders_below(self.mirror), ["docs", "docs/sub"])

        # An update: the snapshot of what the first run left, byte for byte.
        snapshot = expected_snapshot(self.mirror)
        self.assertIn(escape(odd), snapshot)
        tasks = [
            (b"update_file", quoted_item(b"\\readme.txt") + b"," + quoted_item(time_text(BASE_TIME + 99))),
            (b"delete_file", b"\\prazna.txt"),
            (b"insert_file", b"\\docs\\new.txt"),
        ]
        files = {b"\\readme.txt": b"Zelmora 2\r\n", b"\\docs\\new.txt": b"new"}
        script = self.play(Script(tasks, files, expect_snapshot=snapshot))
        self.assertEqual(script.wire.received[3:],
                         self.fetch_lines([b"\\readme.txt", b"\\docs\\new.txt"]))
        del mirror["prazna.txt"]
        mirror["readme.txt"] = (b"Zelmora 2\r\n", BASE_TIME + 99)
        mirror["docs/new.txt"] = (b"new", None)
        self.assert_mirror(mirror)

        # delete_dir takes the folder with everything in it.
        snapshot = expected_snapshot(self.mirror)
        script = self.play(Script([(b"delete_dir", b"\\docs")], expect_snapshot=snapshot))
        self.assertEqual(len(script.wire.received), 3)  # no fetch
        self.assert_mirror({k: v for k, v in mirror.items() if not k.startswith("docs/")})
        self.assertEqual(folders_below(self.mirror), [])

        # Nothing to do: an empty count, and the folder stays as it is.
        snapshot = expected_snapshot(self.mirror)
        script = self.play(Script([], expect_snapshot=snapshot))
        self.assertEqual(len(script.wire.received), 3)
        self.assertIn("Nije potrebna sinkronizacija za projekt sample", self.daemon_log())

    def test_a_refused_fetch_ends_the_run_and_keeps_what_was_done(self):
        tasks = [(b"insert_file", b"\\a.txt"), (b"insert_file", b"\\b.txt"),
                 (b"insert_file", b"\\c.txt"), (b"insert_dir", b"\\d")]
        files = {b"\\a.txt": b"A", b"\\c.txt": b"C"}
        script = self.play(Script(tasks, files, refuse={b"\\b.txt"}), first=True)
        # The refusal ends the run: nothing after the refused task is made.
        # The client asks for files ahead of their turn (in task order, as
        # the tasks would), so the line of c may be on the wire already.
        fetches = self.fetch_lines([b"\\a.txt", b"\\b.txt", b"\\c.txt"])
        self.assertEqual(script.wire.received[3:5], fetches[:2])
        self.assertIn(script.wire.received[5:], ([], fetches[2:]))
        self.assert_mirror({"a.txt": (b"A", None)})
        self.assertEqual(folders_below(self.mirror), [])
        wait_for(lambda: "Datoteka nije dostupna" in self.daemon_log(), what="the refusal logged")

        # The next run starts afresh and sends the folder as it is.
        snapshot = expected_snapshot(self.mirror)
        script = self.play(Script(tasks[1:], {b"\\b.txt": b"B", b"\\c.txt": b"C"},
                                  expect_snapshot=snapshot))
        self.assert_mirror({"a.txt": (b"A", None), "b.txt": (b"B", None), "c.txt": (b"C", None)})
        self.assertEqual(folders_below(self.mirror), ["d"])

    def test_a_cut_at_every_boundary_leaves_whole_files_and_the_next_run_mends_it(self):
        old = {"keep.txt": b"keep", "f/upd.txt": b"old version"}
        new = {"f/upd.txt": b"new version, longer than the old one",
               "f/ins.bin": self.random.randbytes(70 * 1024), "z.txt": b"zadnja"}
        served = {b"\\" + k.replace("/", "\\").encode(): v for k, v in new.items()}
        change = [(b"update_file", b"\\f\\upd.txt"), (b"insert_file", b"\\f\\ins.bin"),
                  (b"delete_file", b"\\keep.txt"), (b"insert_file", b"\\z.txt")]

        self.play(Script([]), first=True)
        cut = 0
        while True:
            # The mirror as an earlier run left it, then the change, cut at
            # boundary `cut` (0: before the greeting).
            shutil.rmtree(self.mirror, ignore_errors=True)
            write_tree(self.mirror, old)
            script = self.play(Script(change, served, expect_snapshot=expected_snapshot(self.mirror),
                                      cut_at=cut))
            if not script.cut:
                break  # the whole conversation ran: every boundary was tried
            # Whatever the cut interrupted: every file is a whole version of
            # its own, and no temporary is left.
            found, temporaries = files_below(self.mirror)
            self.assertEqual(temporaries, [], "cut at %d" % cut)
            for relative, (content, _) in found.items():
                self.assertIn(content, (old.get(relative), new.get(relative)),
                              "cut at %d: %s is no whole version" % (cut, relative))
            # The next run, from the snapshot of that state, mends it.
            self.play(Script(plan(self.mirror, new), served,
                             expect_snapshot=expected_snapshot(self.mirror)))
            self.assert_mirror({k: (v, None) for k, v in new.items()})
            cut += 1
        self.assert_mirror({k: (v, None) for k, v in new.items()})
        sys.stderr.write("cut at each of %d boundaries\n" % cut)
        # Lines, count lines and halves of counted bytes of both sides.
        self.assertGreater(cut, 20)
        self.assertIn("Connection Closed Gracefully", self.daemon_log())


if __name__ == "__main__":
    unittest.main()
