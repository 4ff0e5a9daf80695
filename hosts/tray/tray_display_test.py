"""ZelmoraC9x under a real X display: Xvfb, with trayer as the notification
area, xdotool for the mouse and keyboard, xprop for the windows' types,
ImageMagick's import for the screenshots (kept under
build/test-artifacts/tray/)."""

import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import socket
import subprocess
import time
import unittest
import urllib.error
import urllib.request

from hosts_test_support import (SAMPLE_FILES, Child, HeldTransferProxy,
                                SlowProxy, SyncServer, Workspace, config_text,
                                free_port_pair, http_status, main, read_tree, wait_for,
                                write_tree)

TRAY = os.environ.get("ZELMORA_TRAY")
DAEMON = os.environ.get("ZELMORA_DAEMON")
SYNC_SERVER = os.environ.get("ZELMORA_SYNC_SERVER")
ARTIFACTS = os.path.join(os.environ.get("ZELMORA_ARTIFACTS", "test-artifacts"), "tray")
TOOLS = all(shutil.which(t) for t in ("Xvfb", "trayer", "xdotool", "xprop", "import"))
# Starting programs under a heavy load takes its time: waits for a program
# to come up end when it has, or when it has ended; this only bounds them.
START_BOUND = 240
HINT = "Zelmora Client 9X"


def wait_while_running(child, condition, what):
    """Waits for `condition` as long as `child` runs (START_BOUND at most)."""
    def met():
        value = condition()
        if not value and not child.running():
            raise AssertionError("%s ended while waiting for %s" % (child.argv[0], what))
        return value
    return wait_for(met, timeout=START_BOUND, what=what)


class SelectionOwner:
    """Whether an X selection has an owner (XGetSelectionOwner), through
    libX11 itself."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XGetSelectionOwner.restype = ctypes.c_ulong
        self.x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)

    def owned(self, name):
        atom = self.x11.XInternAtom(self.display, name.encode(), 0)
        return self.x11.XGetSelectionOwner(self.display, atom) != 0

    def close(self):
        self.x11.XCloseDisplay(self.display)


class Display:
    """An Xvfb display of its own (the server picks a free number) with
    trayer as its notification area."""

    def __init__(self, log_folder):
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(log_folder, "xvfb.log"), "wb")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=self.log)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        self.env["DISPLAY"] = self.name
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.trayer = None
        try:
            self._start_trayer()
        except BaseException:
            self.close()
            raise

    def _start_trayer(self):
        self.trayer = Child(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "pixel", "--width", "120", "--heighttype", "pixel", "--height",
                             "32", "--SetDockType", "true", "--transparent", "false",
                             "--tint", "0x404040"], env=self.env)
        # The notification area is there once trayer owns the system tray
        # selection of screen 0 (icons dock from then on) and shows.
        owner = SelectionOwner(self.name)
        try:
            wait_while_running(self.trayer, lambda: owner.owned("_NET_SYSTEM_TRAY_S0")
                               and self.windows("--class", "trayer"), "trayer's tray")
        finally:
            owner.close()

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                                text=True, timeout=20)
        if check and result.returncode != 0:
            raise AssertionError("xdotool %s: %s" % (" ".join(args), result.stderr))
        return result.stdout

    def pointer(self):
        """Where the X server has the pointer: (x, y)."""
        place = dict(field.split(":", 1) for field in
                     self.xdotool("getmouselocation").split() if ":" in field)
        return int(place["x"]), int(place["y"])

    def windows(self, *query):
        out = self.xdotool("search", "--onlyvisible", *query, check=False)
        return [int(w) for w in out.split()]

    def window_types(self, window):
        """The window's _NET_WM_WINDOW_TYPE list."""
        out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"], env=self.env,
                             capture_output=True, text=True, timeout=20).stdout
        return {t.strip() for t in out.partition("=")[2].split(",") if t.strip()}

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", str(window)).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        subprocess.run(["import", "-display", self.name, "-window", "root", path],
                       env=self.env, check=True, timeout=30)
        return path

    def close(self):
        if self.trayer:
            self.trayer.stop()
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait(10)
        self.log.close()


def start_workspace(test):
    """A workspace, a display and a sync server on a free port for `test`."""
    test.work = Workspace()
    test.addCleanup(test.work.remove)
    test.display = Display(test.work.folder)
    test.addCleanup(test.display.close)
    test.port = free_port_pair()
    test.server = SyncServer(SYNC_SERVER, test.work.server_root, test.port,
                             test.work.path("server.log"))


@unittest.skipUnless(TRAY and SYNC_SERVER and TOOLS, "tray program, sync server or X tools missing")
class TrayDisplayTest(unittest.TestCase):
    def setUp(self):
        start_workspace(self)
        # A stand-in browser that records the address it is asked to open.
        self.opened = self.work.path("opened.txt")
        stand_in_bin = self.work.path("stand-in")
        os.makedirs(stand_in_bin)
        with open(os.path.join(stand_in_bin, "xdg-open"), "w") as out:
            out.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened)
        os.chmod(os.path.join(stand_in_bin, "xdg-open"), 0o755)
        runtime = self.work.path("runtime")
        os.makedirs(runtime, mode=0o700)
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        lsan = os.environ.get("LSAN_OPTIONS", "")
        self.env = dict(self.display.env, PATH=stand_in_bin + os.pathsep + os.environ["PATH"],
                        XDG_RUNTIME_DIR=runtime,
                        LSAN_OPTIONS=(lsan + ":" if lsan else "") + "suppressions=" + suppressions)
        self.tray = None
        self.stderr = None
        self.icon_log = self.work.path("icons.txt")
        self.env["ZELMORA_TEST_ICON_LOG"] = self.icon_log

    def tearDown(self):
        if self.tray:
            self.tray.stop()
        if self.stderr:
            self.stderr.close()
        self.server.stop()

    def start_tray(self, port=None):
        program = self.work.install_program(TRAY, port or self.port)
        self.stderr = open(self.work.path("tray.stderr"), "wb")
        self.tray = Child([program], env=self.env, stderr=self.stderr)

    def tray_icon(self):
        """The icon's window, once it sits in trayer's area at the top."""
        for window in self.display.windows("--pid", str(self.tray.pid)):
            g = self.display.geometry(window)
            if g["WIDTH"] <= 48 and g["HEIGHT"] <= 48 and g["Y"] < 40:
                return window, g
        return None

    def icon_pixels(self, name):
        """Pixels of the badge colours and of the icon's own yellow dot in a
        shot of its window: {"red": n, "green": n, "yellow": n}. The
        program's own icon has no red or green."""
        window, _ = wait_while_running(self.tray, self.tray_icon, "the tray icon")
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        subprocess.run(["import", "-display", self.display.name, "-window", str(window), path],
                       env=self.env, check=True, timeout=30)
        pixels = subprocess.run(["convert", path, "-depth", "8", "txt:-"], capture_output=True,
                                text=True, check=True, timeout=30).stdout
        counts = {"red": 0, "green": 0, "yellow": 0}
        for match in re.finditer(r"\((\d+),(\d+),(\d+)", pixels):
            r, g, b = (int(v) for v in match.groups())
            counts["red"] += r > 180 and g < 90 and b < 90
            counts["green"] += r < 90 and g > 150 and b < 110
            counts["yellow"] += r > 200 and g > 160 and b < 120
        return counts

    def icon_colours(self, name):
        """(red, green) of icon_pixels."""
        counts = self.icon_pixels(name)
        return counts["red"], counts["green"]

    def icons(self):
        if not os.path.exists(self.icon_log):
            return []
        with open(self.icon_log) as f:
            return f.read().splitlines()

    def shown_windows(self):
        """The program's shown windows: (window, geometry, types)."""
        return [(w, self.display.geometry(w), self.display.window_types(w))
                for w in self.display.windows("--pid", str(self.tray.pid))]

    def menu(self):
        """The open popup menu: no tooltip, and larger than the icon."""
        for window, g, types in self.shown_windows():
            if "_NET_WM_WINDOW_TYPE_TOOLTIP" not in types and g["HEIGHT"] > 30 and g["WIDTH"] > 40:
                return window, g
        return None

    def tooltip(self):
        """The tooltip shown over the icon."""
        for window, g, types in self.shown_windows():
            if "_NET_WM_WINDOW_TYPE_TOOLTIP" in types:
                return window, g
        return None

    def click_icon(self, button, repeat=1):
        _, g = wait_while_running(self.tray, self.tray_icon, "the tray icon")
        x, y = g["X"] + g["WIDTH"] // 2, g["Y"] + g["HEIGHT"] // 2
        # --sync waits for a motion event, and none comes when the pointer
        # already stands on the icon (the double click after the menu), so
        # move without it and wait until the server has the pointer there.
        self.display.xdotool("mousemove", str(x), str(y))
        wait_for(lambda: self.display.pointer() == (x, y), what="the pointer on the icon")
        self.display.xdotool("click", "--repeat", str(repeat), "--delay", "60", str(button))

    def test_icon_menu_configure_and_quit(self):
        self.start_tray()
        wait_while_running(self.tray, self.tray_icon, "the tray icon")
        wait_for(lambda: os.path.isdir(self.work.mirror)
                 and read_tree(self.work.mirror) == SAMPLE_FILES, what="the first run")
        self.display.screenshot("01-icon.png")

        # Right click: the menu opens at the icon.
        self.click_icon(3)
        _, menu = wait_for(self.menu, what="the popup menu")
        time.sleep(0.3)
        self.display.screenshot("02-menu.png")
        self.assertLess(menu["Y"], 200)
        self.display.xdotool("key", "Escape")
        wait_for(lambda: not self.menu(), what="the menu to close")

        # Double click: runs the default item, Configure.
        self.click_icon(1, repeat=2)
        wait_for(lambda: os.path.exists(self.opened), what="the browser command")
        with open(self.opened) as f:
            address = f.read().strip()
        self.assertRegex(address, r"^http://(localhost|127\.0\.0\.1):%d/index\.html$"
                         % (self.port + 2))

        # Quit, the first item of the menu.
        self.click_icon(3)
        _, menu = wait_for(self.menu, what="the popup menu")
        self.display.xdotool("mousemove", "--sync", str(menu["X"] + 20), str(menu["Y"] + 12))
        time.sleep(0.2)
        self.display.screenshot("03-quit-highlighted.png")
        self.display.xdotool("click", "1")
        self.assertEqual(self.tray.wait(15), 0, self.tray_stderr())

    def test_tooltip_shows_the_progress_of_a_run(self):
        # About 30 chunks from the server, each held back 0.2 s by the proxy:
        # a run of several seconds.
        big = {"a/%02d.bin" % i: os.urandom(50000) for i in range(40)}
        write_tree(self.work.project_root, big)
        proxy = SlowProxy(self.port, delay=0.2)
        self.addCleanup(proxy.close)
        log = self.work.path("tooltips.txt")
        self.env["ZELMORA_TEST_TOOLTIP_LOG"] = log

        def tooltips():
            if not os.path.exists(log):
                return []
            with open(log, encoding="utf-8") as f:
                return f.read().splitlines()

        hint = HINT
        moving = r"^Sinkronizacija projekta sample: (\d+) od 4\d izmjen[ae], "
        self.start_tray(port=proxy.port)
        # While the run holds the thread, the tooltip follows it.
        wait_for(lambda: len([t for t in tooltips() if re.match(moving, t)]) >= 2, timeout=60,
                 what="two progress tooltips")
        self.assertNotEqual(tooltips()[-1], hint)
        self.assertNotEqual(read_tree(self.work.mirror), dict(SAMPLE_FILES, **big),
                            "the run ended before its progress was seen")
        self.display.screenshot("05-during-a-run.png")
        # The icon says a run is in progress: the green badge, clear of the
        # icon's own yellow dot.
        running = self.icon_pixels("06-icon-running.png")
        self.assertGreater(running["green"], 0)
        self.assertEqual(running["red"], 0)
        wait_for(lambda: tooltips()[-1] == hint, timeout=60, what="the hint after the run")
        self.assertEqual(read_tree(self.work.mirror), dict(SAMPLE_FILES, **big))
        # A good run leaves the program's own icon, as before any run.
        wait_for(lambda: self.icons() == ["running", "idle"], what="the idle icon")
        idle = self.icon_pixels("07-icon-idle.png")
        self.assertEqual((idle["red"], idle["green"]), (0, 0))
        self.assertGreater(idle["yellow"], 0)
        self.assertGreaterEqual(running["yellow"], idle["yellow"] * 0.9, (running, idle))

        shown = tooltips()
        self.assertEqual(shown[0], hint)
        self.assertIn("Sinkronizacija: spajanje na 127.0.0.1:%d" % proxy.port, shown)
        self.assertIn("Sinkronizacija projekta sample: čeka se popis izmjena", shown)
        done = [int(re.match(moving, t).group(1)) for t in shown if re.match(moving, t)]
        self.assertEqual(done, sorted(done))
        self.assertGreater(done[-1], done[0])
        # Outside a run the tooltip is the hint alone.
        self.assertEqual(shown.count(hint), 2, shown)

    def tooltips(self):
        if not os.path.exists(self.tooltip_log):
            return []
        with open(self.tooltip_log, encoding="utf-8") as f:
            return f.read().splitlines()

    def ask_for_a_run(self, port):
        """The status page's button; the page answered."""
        request = urllib.request.Request("http://127.0.0.1:%d/" % (port + 2),
                                         data=b"akcija=Sinhroniziraj")
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                return reply.read().decode("cp1250")
        except urllib.error.HTTPError as error:
            return error.read().decode("cp1250")

    def start_held_run(self):
        """The tray against a proxy; after a first run of the sample, one
        30 MB file more on the server and a run asked for from the status
        page: the loop's run, its content held back after the first
        megabyte until the proxy is released."""
        self.tooltip_log = self.work.path("tooltips.txt")
        self.env["ZELMORA_TEST_TOOLTIP_LOG"] = self.tooltip_log
        proxy = HeldTransferProxy(self.port, lead=1000 * 1000, armed=False)
        self.addCleanup(proxy.close)
        self.start_tray(port=proxy.port)
        wait_while_running(self.tray, lambda: os.path.isdir(self.work.mirror)
                           and read_tree(self.work.mirror) == SAMPLE_FILES
                           and self.tooltips()[-1] == HINT, "the first run")
        big = {"video/velika.bin": os.urandom(30 * 1000 * 1000)}
        write_tree(self.work.project_root, big)
        proxy.armed.set()
        self.ask_for_a_run(proxy.port)
        self.assertTrue(proxy.holding.wait(60), "the transfer was never held")
        return proxy, big

    def test_menu_tooltip_and_quit_answer_during_a_run(self):
        proxy, big = self.start_held_run()
        # Runs never overlap: a request during the loop's run is refused.
        self.assertIn("Sinhronizacija se već izvršava", self.ask_for_a_run(proxy.port))
        in_hand = (r"^Sinkronizacija projekta sample: \d+ od \d+ izmjen[ae], .*"
                   r"; datoteka \\?video\\velika\.bin: [\d,]+ (kB|MB) od 30 MB$")
        wait_for(lambda: re.match(in_hand, self.tooltips()[-1]), what="the file in the tooltip")

        # Hovering shows the tooltip while the run goes on.
        _, g = wait_while_running(self.tray, self.tray_icon, "the tray icon")
        self.display.xdotool("mousemove", str(g["X"] + g["WIDTH"] // 2),
                             str(g["Y"] + g["HEIGHT"] // 2))
        wait_for(self.tooltip, what="the tooltip window")
        self.display.screenshot("10-tooltip-during-a-run.png")
        self.assertFalse(proxy.released.is_set())

        # The menu opens, and Quit is taken: the program says it ends after
        # the run, and does so once the run has ended.
        self.click_icon(3)
        _, menu = wait_for(self.menu, what="the popup menu")
        self.display.screenshot("11-menu-during-a-run.png")
        # --sync returns once the server has the pointer on Quit; the press
        # then takes the item under it.
        self.display.xdotool("mousemove", "--sync", str(menu["X"] + 20), str(menu["Y"] + 12))
        self.display.xdotool("click", "1")
        wait_for(lambda: self.tooltips()[-1].startswith(
            "Izlaz nakon završetka sinkronizacije - Sinkronizacija projekta sample: "),
            what="the Quit notice")
        self.assertTrue(self.tray.running())
        self.assertFalse(os.path.exists(os.path.join(self.work.mirror, "video", "velika.bin")))
        proxy.release()
        self.assertEqual(self.tray.wait(120), 0, self.tray_stderr())
        self.assertEqual(read_tree(self.work.mirror), dict(SAMPLE_FILES, **big))
        # The first run and the asked one; the request the refused one made
        # started nothing, and Quit let no run follow.
        self.assertEqual(proxy.connections, 2)

    def test_quit_cuts_a_stalled_run_at_its_deadline(self):
        self.env["ZELMORA_TEST_QUIT_DEADLINE_MS"] = "1500"
        proxy, _ = self.start_held_run()
        self.click_icon(3)
        _, menu = wait_for(self.menu, what="the popup menu")
        self.display.xdotool("mousemove", "--sync", str(menu["X"] + 20), str(menu["Y"] + 12))
        self.display.xdotool("click", "1")
        # Never released: the deadline ends the run, and the program.
        self.assertEqual(self.tray.wait(60), 0, self.tray_stderr())
        self.assertFalse(proxy.released.is_set())
        # The cut file was never written, nor left half written beside it.
        self.assertEqual(read_tree(self.work.mirror), SAMPLE_FILES)
        video = os.path.join(self.work.mirror, "video")
        self.assertEqual(os.listdir(video) if os.path.isdir(video) else [], [])

    def test_icon_shows_a_failed_run_until_a_run_succeeds(self):
        # Nothing listens on the server's port: the first run fails.
        self.server.stop()
        log = self.work.path("tooltips.txt")
        self.env["ZELMORA_TEST_TOOLTIP_LOG"] = log

        def last_tooltip():
            with open(log, encoding="utf-8") as f:
                return f.read().splitlines()[-1]

        self.start_tray()
        wait_for(lambda: self.icons() == ["running", "failed"], timeout=60,
                 what="the failed icon")
        # The tooltip says why, on one line, as the system log would.
        wait_for(lambda: re.match(r"^Socket Error # 111 .+ \(127\.0\.0\.1:%d\)$" % self.port,
                                  last_tooltip()), what="the failed run's error as the tooltip")
        red, green = self.icon_colours("08-icon-failed.png")
        self.assertGreater(red, 0)
        self.assertEqual(green, 0)
        self.assertFalse(os.path.exists(os.path.join(self.work.mirror, "README.txt")))

        # The server is back and a run is asked for from the status page.
        self.server = SyncServer(SYNC_SERVER, self.work.server_root, self.port,
                                 self.work.path("server-again.log"))
        request = urllib.request.Request("http://127.0.0.1:%d/" % (self.port + 2),
                                         data=b"akcija=Sinhroniziraj")
        with urllib.request.urlopen(request, timeout=10) as reply:
            self.assertEqual(reply.status, 200)
        wait_for(lambda: self.icons() == ["running", "failed", "running", "idle"], timeout=60,
                 what="the idle icon after a good run")
        wait_for(lambda: last_tooltip() == "Zelmora Client 9X", what="the hint after a good run")
        self.assertEqual(read_tree(self.work.mirror), SAMPLE_FILES)
        self.assertEqual(self.icon_colours("09-icon-idle-again.png"), (0, 0))
        self.assertTrue(self.tray.running())

    def tray_stderr(self):
        self.stderr.flush()
        with open(self.work.path("tray.stderr"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def message_box(self):
        """The error box: a window of the program titled with its name."""
        for window in self.display.windows("--all", "--pid", str(self.tray.pid), "--name",
                                           "^ZelmoraC9x$"):
            g = self.display.geometry(window)
            if g["WIDTH"] > 150 and g["HEIGHT"] > 50:
                return window
        return None

    def test_http_port_in_use_shows_a_message_box_and_ends(self):
        blocker = socket.socket()
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        blocker.bind(("0.0.0.0", self.port + 2))
        blocker.listen(1)
        try:
            self.start_tray()
            box = wait_for(self.message_box, what="the message box")
            time.sleep(0.3)
            self.display.screenshot("04-start-error.png")
            # No window manager: give the box the keyboard, then press OK.
            self.display.xdotool("windowfocus", "--sync", str(box))
            self.display.xdotool("key", "Return")
            self.assertNotEqual(self.tray.wait(15), 0)
        finally:
            blocker.close()
        self.assertFalse(os.path.exists(self.work.mirror), "a run happened")


NOBODY = 65534


@unittest.skipUnless(TRAY and SYNC_SERVER and TOOLS and os.geteuid() == 0,
                     "tray program, sync server, X tools or root (to become a user) missing")
class DesktopUserTest(unittest.TestCase):
    """The tray program run by a user other than root keeps its files among
    the user's own: it reads its zeClient.xml there, and the settings page
    saves there, without touching /etc."""

    def setUp(self):
        start_workspace(self)
        self.addCleanup(self.server.stop)
        os.chmod(self.work.folder, 0o755)
        home = self.work.path("home")
        mirror_parent = os.path.dirname(self.work.mirror)
        for folder in (home, mirror_parent):
            os.makedirs(folder)
            os.chown(folder, NOBODY, NOBODY)
        self.config_folder = os.path.join(home, "config", "tumel", "zelmora")
        # The program alone: no zeClient.xml beside it.
        self.program = os.path.join(self.work.bin, "ZelmoraC9x")
        shutil.copy2(TRAY, self.program)
        os.chmod(self.work.bin, 0o755)
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.chown(runtime, NOBODY, NOBODY)
        self.env = dict(self.display.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime,
                        PATH="/usr/bin:/bin")
        self.tray = None

    def tearDown(self):
        if self.tray and self.tray.poll() is None:
            self.tray.terminate()
            self.tray.wait(15)

    def page(self, path, form=None):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port + 2, path),
                                         data=form)
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.status, reply.read().decode("cp1250")

    def test_reads_and_saves_its_own_files(self):
        # Its own file, as the user left it (in a folder a save would make).
        os.makedirs(self.config_folder)
        with open(os.path.join(self.config_folder, "zeClient.xml"), "wb") as out:
            out.write(config_text(self.port, "sample", self.work.mirror))
        for folder, _, files in os.walk(os.path.join(self.work.path("home"), "config")):
            os.chown(folder, NOBODY, NOBODY)
            for name in files:
                os.chown(os.path.join(folder, name), NOBODY, NOBODY)
        self.tray = subprocess.Popen([self.program], env=self.env, user=NOBODY, group=NOBODY,
                                     extra_groups=[], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.isdir(self.work.mirror)
                 and read_tree(self.work.mirror) == SAMPLE_FILES, what="the first run")
        status, index = self.page("/index.html")
        self.assertEqual(status, 200)
        self.assertIn(self.work.mirror, index)

        status, _ = self.page("/", b"akcija=Postavi&pollinterval=7")
        self.assertEqual(status, 200)  # after the redirect
        saved = os.path.join(self.config_folder, "zeClient.xml")
        with open(saved, "rb") as f:
            self.assertIn(b"<defaultpollinterval>7</defaultpollinterval>", f.read())
        self.assertEqual(os.stat(saved).st_uid, NOBODY)
        self.assertIn('name="pollinterval" value="7"', self.page("/postavke.html")[1])
        self.assertIsNone(self.tray.poll())


    @unittest.skipUnless(DAEMON, "ZELMORA_DAEMON not set")
    def test_a_password_the_user_sets_is_that_users_programs_login(self):
        # ZelmoraC /PASSWORD run by the user, as the pages' message says.
        daemon = os.path.join(self.work.bin, "ZelmoraC")
        shutil.copy2(DAEMON, daemon)
        root_users = "/etc/tumel/zelmora/webusers"
        root_before = os.path.exists(root_users) and os.stat(root_users)
        result = subprocess.run([daemon, "/PASSWORD", "ana"], input=b"tajna\ntajna\n",
                                env=self.env, user=NOBODY, group=NOBODY, extra_groups=[],
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        users = os.path.join(self.config_folder, "webusers")
        self.assertEqual((os.stat(users).st_uid, os.stat(users).st_mode & 0o777), (NOBODY, 0o600))
        self.assertEqual(os.stat(self.config_folder).st_mode & 0o777, 0o700)
        self.assertEqual(os.path.exists(root_users) and os.stat(root_users), root_before)

        with open(os.path.join(self.config_folder, "zeClient.xml"), "wb") as out:
            out.write(config_text(self.port, "sample", self.work.mirror))
        os.chown(os.path.join(self.config_folder, "zeClient.xml"), NOBODY, NOBODY)
        self.tray = subprocess.Popen([self.program], env=self.env, user=NOBODY, group=NOBODY,
                                     extra_groups=[], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for(lambda: http_status(self.port + 2, "/index.html") == 401,
                 what="the login to be asked for")
        self.assertEqual(http_status(self.port + 2, "/index.html", "ana:tajna"), 200)
        self.assertEqual(http_status(self.port + 2, form=b"akcija=Postavi&pollinterval=7"), 401)
        self.assertEqual(http_status(self.port + 2, "/index.html", "ana:kriva"), 401)
        self.assertIsNone(self.tray.poll())


@unittest.skipUnless(TRAY, "ZELMORA_TRAY not set")
class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_the_program_says_so_and_fails(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([TRAY], env=env, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("nema grafičkog zaslona", result.stderr)


if __name__ == "__main__":
    main()
