"""Builds the Debian package with CPack from a finished build and checks
what an administrator gets: the files in their places, the dependencies, the
systemd unit (the same text /INSTALL writes, accepted by systemd-analyze), the
desktop entry, and lintian's verdict.

Run as "package_test.py CLASS": the exit status is 77 (a skip for ctest) when
every test was skipped."""

import gzip
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest
import urllib.request

from hosts_test_support import (SAMPLE_FILES, Child, NotifySocket, SyncServer,
                                Workspace, free_port_pair, main, read_tree, wait_for,
                                with_state_folder)

BUILD = os.environ.get("ZELMORA_BUILD_DIR")

# What ProtectSystem=full makes read-only, and the one folder given back.
READ_ONLY = ("/usr", "/boot", "/efi", "/etc")
WRITABLE = ("/etc/tumel/zelmora",)

# The link "systemctl enable" makes for the unit's WantedBy=.
WANTS_LINK = "/etc/systemd/system/multi-user.target.wants/TumelZelmoraC.service"


def syscall_group(name, cache={}):
    """The system calls of a group of systemd-analyze syscall-filter, with
    the groups it holds expanded; a plain name stands for itself."""
    if not name.startswith("@"):
        return {name}
    if name not in cache:
        calls = set()
        lines = run(["systemd-analyze", "syscall-filter", name]).splitlines()[1:]
        for line in lines:
            line = line.strip()
            if line and not line.startswith("#"):
                calls |= syscall_group(line)
        cache[name] = calls
    return cache[name]


def allowed_syscalls(unit_text):
    """The calls a unit's SystemCallFilter= lines let through (an allow list
    first, then "~" lines taking groups away)."""
    allowed, denied = set(), set()
    for value in re.findall(r"^SystemCallFilter=(.*)$", unit_text, re.M):
        target = denied if value.startswith("~") else allowed
        for name in value.lstrip("~").split():
            target |= syscall_group(name)
    return allowed - denied


# Calls that change the file system, and which of their arguments are paths
# (after -y, a directory descriptor is printed with its path).
WRITING = {"mkdir": 1, "mkdirat": 2, "unlink": 1, "unlinkat": 2, "rmdir": 1, "rename": 2,
           "renameat": 4, "renameat2": 4, "link": 2, "linkat": 4, "symlink": 2, "symlinkat": 3,
           "chmod": 1, "fchmodat": 2, "chown": 1, "fchownat": 2, "lchown": 1, "truncate": 1,
           "utimensat": 2, "setxattr": 1, "lsetxattr": 1}


def written_paths(line):
    """Paths a traced call line writes to: opens for writing and the calls
    above, with their directory descriptors' paths put in front."""
    match = re.match(r"^\d+\s+(\w+)\((.*)", line)
    if not match:
        return []
    name, rest = match.groups()
    strings = re.findall(r'(?:(-?\d+|AT_FDCWD)(?:<([^>]*)>)?, )?"((?:[^"\\]|\\.)*)"', rest)
    if name in ("open", "openat", "creat"):
        flags = rest.split('", ', 1)[1] if '", ' in rest else ""
        if name != "creat" and not re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", flags):
            return []
    elif name not in WRITING:
        return []
    paths = []
    for _, folder, path in strings:
        if not path.startswith("/") and folder:
            path = folder.rstrip("/") + "/" + path
        paths.append(path)
    return paths


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kwargs).stdout


def namespace_command(*options):
    """unshare with a mount namespace of its own (and, not run by root, a
    user namespace in which it is root), or None where none can be made."""
    command = ["unshare", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    command += list(options)
    if not shutil.which("unshare") or subprocess.run(command + ["true"],
                                                     capture_output=True).returncode != 0:
        return None
    return command


def run_with_binds(unshare, binds, argv, **kwargs):
    """Runs argv where each (source, target) of binds is mounted over its
    target, in a mount namespace of its own: the machine's files stay as
    they are."""
    script = ('while [ "$1" != -- ]; do mount --bind "$1" "$2" || exit 1; shift 2; done; '
              'shift; exec "$@"')
    pairs = [path for bind in binds for path in bind]
    return run(unshare + ["sh", "-c", script, "sh"] + pairs + ["--"] + argv, **kwargs)


class BuiltPackages:
    """Both packages, built once for a test class."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zelmora-package-")
        run(["cpack", "-G", "DEB", "-B", cls.folder, "--config",
             os.path.join(BUILD, "CPackConfig.cmake")], cwd=BUILD, timeout=900)
        debs = sorted(f for f in os.listdir(cls.folder) if f.endswith(".deb"))
        assert len(debs) == 2, debs
        # Both unpacked into one root, as installing both would place them.
        cls.debs = {}
        cls.root = os.path.join(cls.folder, "root")
        for deb in debs:
            path = os.path.join(cls.folder, deb)
            cls.debs[run(["dpkg-deb", "-f", path, "Package"]).strip()] = path
            run(["dpkg-deb", "-x", path, cls.root])
        cls.deb = cls.debs["zelmora"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)


@unittest.skipUnless(BUILD and shutil.which("cpack") and shutil.which("dpkg-deb"),
                     "ZELMORA_BUILD_DIR, cpack or dpkg-deb missing")
class PackageTest(BuiltPackages, unittest.TestCase):
    def field(self, name, package="zelmora"):
        return run(["dpkg-deb", "-f", self.debs[package], name]).strip()

    def contents(self, package):
        listing = run(["dpkg-deb", "-c", self.debs[package]])
        return {line.split()[-1].lstrip(".") for line in listing.splitlines()}

    def test_metadata_and_dependencies(self):
        for package in ("zelmora", "zelmora-tray"):
            self.assertEqual(self.field("Version", package), "0.4.0.0")
            self.assertRegex(self.field("Maintainer", package), r"^[^<]+ <[^@ ]+@[^@ ]+\.[a-z]+>$")
            self.assertNotIn("localhost", self.field("Maintainer", package))
        depends = self.field("Depends")
        for package in ("libc6", "libstdc++6", "libsystemd0", "libacl1"):
            self.assertRegex(depends, r"(^|, )%s( |,|$)" % re.escape(package))
        # A headless server gets no Qt and no X11 with the daemon.
        self.assertNotRegex(depends, r"(?i)qt|libx11|libxcb|libgl1|libegl")
        self.assertIn("Zelmora Client Service", self.field("Description"))
        tray_depends = self.field("Depends", "zelmora-tray")
        for package in ("zelmora (= 0.4.0.0)", "libqt6widgets6", "qt6-qpa-plugins"):
            self.assertIn(package, tray_depends)
        self.assertIn("xdg-utils", self.field("Recommends", "zelmora-tray"))
        self.assertIn("Zelmora Client Standalone", self.field("Description", "zelmora-tray"))
        # A summary of each package's own.
        summaries = {p: self.field("Description", p).splitlines()[0]
                     for p in ("zelmora", "zelmora-tray")}
        self.assertNotEqual(summaries["zelmora"], summaries["zelmora-tray"])

    def test_changelog_names_this_version(self):
        for package in ("zelmora", "zelmora-tray"):
            path = os.path.join(self.root, "usr/share/doc", package, "changelog.gz")
            with gzip.open(path, "rt") as f:
                first = f.readline()
            self.assertRegex(first, r"^zelmora \(%s\) " % re.escape(self.field("Version", package)))

    def test_manual_pages_and_completion_are_installed(self):
        pages = {"zelmora": ("man8/ZelmoraC.8.gz", "man1/zelmora-sync-server.1.gz"),
                 "zelmora-tray": ("man1/ZelmoraC9x.1.gz",)}
        for package, names in pages.items():
            contents = self.contents(package)
            for name in names:
                self.assertIn("/usr/share/man/" + name, contents)
                program = os.path.basename(name).split(".")[0]
                self.assertIn("/usr/share/bash-completion/completions/" + program, contents)
                # Rendered: the page's name line and its switches.
                text = run(["man", "-l", os.path.join(self.root, "usr/share/man", name)],
                           env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING=""))
                self.assertIn(program, text.splitlines()[0])
                self.assertIn("--version", text)
        # The configuration file's page, rendered.
        page = "man5/zeClient.xml.5.gz"
        self.assertIn("/usr/share/man/" + page, self.contents("zelmora"))
        text = run(["man", "-l", os.path.join(self.root, "usr/share/man", page)],
                   env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING=""))
        self.assertIn("zeClient.xml(5)", text.splitlines()[0])
        self.assertIn("serversettings/defaultpollinterval", text)

    def test_each_package_holds_its_own_files(self):
        daemon, tray = self.contents("zelmora"), self.contents("zelmora-tray")
        for path in ("/usr/bin/ZelmoraC", "/usr/bin/zelmora-sync-server",
                     "/usr/lib/systemd/system/TumelZelmoraC.service",
                     "/usr/share/doc/zelmora/copyright", "/usr/share/doc/zelmora/README.md",
                     "/usr/share/doc/zelmora/administration.md"):
            self.assertIn(path, daemon)
        for path in ("/usr/bin/ZelmoraC9x", "/usr/share/applications/ZelmoraC9x.desktop",
                     "/usr/share/doc/zelmora-tray/copyright"):
            self.assertIn(path, tray)
        # Folders (names ending in "/") may be in both; no file is.
        self.assertEqual({path for path in daemon & tray if not path.endswith("/")}, set())

    def test_files_are_in_their_places(self):
        for program in ("ZelmoraC", "ZelmoraC9x", "zelmora-sync-server"):
            path = os.path.join(self.root, "usr/bin", program)
            self.assertTrue(os.access(path, os.X_OK), program)
            if shutil.which("file"):
                self.assertNotIn("not stripped", run(["file", path]))
        for path in ("etc/tumel/zelmora", "usr/share/doc/zelmora/README.md",
                     "usr/share/doc/zelmora/administration.md",
                     "usr/share/doc/zelmora/examples/zeClient.xml",
                     "usr/share/doc/zelmora/examples/zelmora-alerts.yml",
                     "usr/share/applications/ZelmoraC9x.desktop",
                     "usr/share/icons/hicolor/64x64/apps/zelmora.png",
                     "usr/lib/systemd/system/TumelZelmoraC.service"):
            self.assertTrue(os.path.exists(os.path.join(self.root, path)), path)
        # Only the tray program links Qt.
        daemon_libraries = run(["ldd", os.path.join(self.root, "usr/bin/ZelmoraC")])
        self.assertNotIn("Qt6", daemon_libraries)

    def test_maintainer_scripts_are_valid_shell(self):
        control = os.path.join(self.folder, "control")
        run(["dpkg-deb", "-e", self.deb, control])
        for script in ("postinst", "prerm", "postrm"):
            path = os.path.join(control, script)
            self.assertTrue(os.access(path, os.X_OK), script)
            run(["sh", "-n", path])
        with open(os.path.join(control, "postinst")) as f:
            self.assertIn("deb-systemd-invoke try-restart 'TumelZelmoraC.service'", f.read())
        with open(os.path.join(control, "prerm")) as f:
            self.assertIn("deb-systemd-invoke stop 'TumelZelmoraC.service'", f.read())

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get"), "needs root and apt")
    def test_install_use_remove_and_purge_both(self):
        if subprocess.run(["dpkg", "-s", "zelmora"], capture_output=True).returncode == 0:
            self.skipTest("zelmora is installed on this machine; left alone")
        apt = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "--no-install-recommends"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        try:
            run(apt + ["install", self.debs["zelmora"], self.debs["zelmora-tray"]], env=env,
                timeout=900)
            self.assertEqual(run(["/usr/bin/ZelmoraC", "--version"]), "ZelmoraC 0.4.0.0\n")
            self.assertEqual(run(["/usr/bin/ZelmoraC9x", "--version"]), "ZelmoraC9x 0.4.0.0\n")
            # /INSTALL would hide the packaged unit behind one in /etc.
            result = subprocess.run(["/usr/bin/ZelmoraC", "/INSTALL"], capture_output=True,
                                    text=True, timeout=60)
            self.assertEqual(result.returncode, 1)
            self.assertIn("systemctl enable --now TumelZelmoraC.service", result.stderr)
            self.assertFalse(os.path.exists("/etc/systemd/system/TumelZelmoraC.service"))
            # /UNINSTALL and the GNU spelling are refused the same way.
            for switch in ("/UNINSTALL", "--uninstall", "--install"):
                result = subprocess.run(["/usr/bin/ZelmoraC", switch], capture_output=True,
                                        text=True, timeout=60)
                self.assertEqual(result.returncode, 1, switch)
                self.assertIn("TumelZelmoraC.service", result.stderr, switch)
                self.assertNotIn("No such file", result.stderr, switch)
            # A first installation leaves the unit off.
            self.assertFalse(os.path.lexists(WANTS_LINK))
            # Enabled by the administrator, as "systemctl enable" does; an
            # upgrade (here the same version again) keeps it enabled.
            os.makedirs(os.path.dirname(WANTS_LINK), exist_ok=True)
            os.symlink("/usr/lib/systemd/system/TumelZelmoraC.service", WANTS_LINK)
            run(apt + ["install", "--reinstall", self.debs["zelmora"]], env=env, timeout=900)
            self.assertTrue(os.path.lexists(WANTS_LINK))
            # What the settings page, /PASSWORD and the admin leave there.
            for name, text in (("zeClient.xml", "<xml></xml>\r\n"), ("zeClient.xml.bak", "x"),
                               ("webusers", "admin:$y$j9T$x$y\n"),
                               ("webhosts", "zelmora.example.org\n")):
                with open(os.path.join("/etc/tumel/zelmora", name), "w") as f:
                    f.write(text)
        finally:
            subprocess.run(apt + ["purge", "zelmora-tray", "zelmora"], env=env,
                           capture_output=True, timeout=900)
        for path in ("/usr/bin/ZelmoraC", "/usr/bin/ZelmoraC9x", "/etc/tumel/zelmora",
                     "/usr/lib/systemd/system/TumelZelmoraC.service", WANTS_LINK,
                     "/var/lib/systemd/deb-systemd-helper-enabled/TumelZelmoraC.service.dsh-also"):
            self.assertFalse(os.path.lexists(path), path)

    def test_unit_is_the_one_install_writes_and_systemd_accepts_it(self):
        with open(os.path.join(self.root, "usr/lib/systemd/system/TumelZelmoraC.service")) as f:
            shipped = f.read()
        self.assertIn("ExecStart=/usr/bin/ZelmoraC\n", shipped)
        self.assertIn("ExecReload=/usr/bin/ZelmoraC --check-config\n", shipped)
        self.assertIn("RestartPreventExitStatus=78\n", shipped)

        # /INSTALL of the packaged program, as the administrator runs it, in
        # a mount namespace where the machine's unit folder is a folder of the
        # test's own and systemctl a stand-in that records its arguments.
        unshare = namespace_command()
        if unshare is None or not os.path.isdir("/etc/systemd/system"):
            self.skipTest("no mount namespace to make, or no /etc/systemd/system")
        program = os.path.join(self.root, "usr/bin/ZelmoraC")
        units = os.path.join(self.folder, "units")
        os.makedirs(units)
        shutil.copy(os.path.join(self.root, "usr/share/doc/zelmora/examples/zeClient.xml"),
                    os.path.join(self.root, "usr/bin/zeClient.xml"))
        # Where the package's own unit would be: empty here (see the refusal
        # beside an installed package).
        no_units = os.path.join(self.folder, "no-vendor-units")
        os.makedirs(no_units)
        calls = os.path.join(self.folder, "systemctl-calls")
        systemctl = os.path.join(self.folder, "systemctl")
        with open(systemctl, "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % calls)
        os.chmod(systemctl, 0o755)
        vendor_folders = [folder for folder in ("/usr/lib/systemd/system", "/lib/systemd/system")
                          if os.path.isdir(folder)]
        systemctls = [path for path in ("/usr/bin/systemctl", "/bin/systemctl")
                      if os.path.exists(path)]
        binds = ([(units, "/etc/systemd/system")] + [(no_units, f) for f in vendor_folders] +
                 [(systemctl, path) for path in systemctls])
        run_with_binds(unshare, binds, [program, "/INSTALL", "/SILENT"], timeout=60)
        with open(os.path.join(units, "TumelZelmoraC.service")) as f:
            written = f.read()
        self.assertEqual(written.replace(program, "/usr/bin/ZelmoraC"), shipped)
        if systemctls:
            with open(calls) as f:
                self.assertTrue(f.read().endswith("enable TumelZelmoraC.service\n"))

        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze not available")
        # Checked with ExecStart= pointing at the unpacked program, which
        # systemd-analyze requires to exist; it reports faults as output.
        result = subprocess.run(["systemd-analyze", "verify",
                                 os.path.join(units, "TumelZelmoraC.service")],
                                capture_output=True, text=True, timeout=60)
        problems = [line for line in (result.stdout + result.stderr).splitlines()
                    if "TumelZelmoraC.service" in line and "sysinit.target" not in line]
        self.assertEqual(problems, [])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_unit_is_sandboxed_well_enough(self):
        if not shutil.which("systemd-analyze"):
            self.skipTest("systemd-analyze not available")
        unit = os.path.join(self.root, "usr/lib/systemd/system/TumelZelmoraC.service")
        result = subprocess.run(["systemd-analyze", "security", "--offline=true", unit],
                                capture_output=True, text=True, timeout=60)
        score = re.search(r"Overall exposure level for \S+: ([0-9.]+)", result.stdout)
        self.assertIsNotNone(score, result.stdout + result.stderr)
        self.assertLessEqual(float(score.group(1)), 3.0, result.stdout)

    @unittest.skipUnless(shutil.which("strace") and shutil.which("systemd-analyze"),
                         "strace or systemd-analyze missing")
    def test_daemon_keeps_within_the_units_sandbox(self):
        """The unpacked daemon under strace: a first run against the unpacked
        sync server, a page, a reload, a pause and a stop. Every call it makes
        passes the unit's filter, and it writes nothing that ProtectSystem=full
        makes read-only."""
        with open(os.path.join(self.root, "usr/lib/systemd/system/TumelZelmoraC.service")) as f:
            unit = f.read()
        allowed = allowed_syscalls(unit)
        families = set(re.search(r"^RestrictAddressFamilies=(.*)$", unit, re.M).group(1).split())
        work = Workspace()
        self.addCleanup(work.remove)
        port = free_port_pair()
        server = SyncServer(os.path.join(self.root, "usr/bin/zelmora-sync-server"),
                            work.server_root, port, work.path("server.log"))
        self.addCleanup(server.stop)
        program = work.install_program(os.path.join(self.root, "usr/bin/ZelmoraC"), port)
        trace = work.path("trace")
        # LeakSanitizer cannot run under ptrace: in a sanitizer build it would
        # end the traced daemon with an error at exit, so only it is left off.
        notify = NotifySocket(work.path("notify"))
        self.addCleanup(notify.close)
        # The daemon's state folder beside it, as for a daemon not traced:
        # strace is the program started, and the test runs in the source tree.
        env = with_state_folder(program, dict(os.environ, NOTIFY_SOCKET=notify.path))
        if env.get("ASAN_OPTIONS"):
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        tracer = Child(["strace", "-f", "-qq", "-y", "-o", trace, program], env=env)
        self.addCleanup(tracer.stop)
        wait_for(lambda: os.path.isdir(work.mirror) and read_tree(work.mirror) == SAMPLE_FILES,
                 timeout=60, what="the first run under strace")
        with open("/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)) as f:
            daemon = int(f.read().split()[0])
        with urllib.request.urlopen("http://127.0.0.1:%d/" % (port + 2), timeout=20) as page:
            self.assertEqual(page.status, 200)
        # Each signal has its effect before the next is sent: a reload reads
        # the settings again (the event log says so), a pause and a continue
        # change the status systemd is told, a stop says it is stopping.
        def reloads():
            with urllib.request.urlopen(
                    "http://127.0.0.1:%d/eventlog.html" % (port + 2), timeout=20) as page:
                return page.read().decode("cp1250").count("Lociranje konfiguracijske datoteke")
        before = reloads()
        os.kill(daemon, signal.SIGHUP)
        wait_for(lambda: reloads() > before, timeout=30, what="the reload")
        os.kill(daemon, signal.SIGTSTP)
        wait_for(lambda: notify.seen("STATUS=Pauzirano"), timeout=30, what="the pause")
        statuses = notify.count("STATUS=")
        os.kill(daemon, signal.SIGCONT)
        wait_for(lambda: notify.count("STATUS=") > statuses, timeout=30, what="the continue")
        self.assertFalse(notify.poll()[-1].startswith("STATUS=Pauzirano"), notify.poll())
        os.kill(daemon, signal.SIGTERM)
        wait_for(lambda: notify.seen("STOPPING=1"), timeout=30, what="the stop")
        self.assertEqual(tracer.wait(30), 0)

        called, writes, opened = set(), set(), set()
        with open(trace, errors="replace") as f:
            for line in f:
                opened.update(re.findall(r"\bsocket\((AF_\w+)", line))
                match = re.match(r"^\d+\s+(?:<\.\.\. )?(\w+)[( ]", line)
                if match and match.group(1) not in ("exited", "killed", "restart_syscall"):
                    called.add(match.group(1))
                writes.update(written_paths(line))
        self.assertIn("openat", called)  # the trace was read
        # execve is strace starting the program, before the sandbox would apply.
        self.assertEqual(sorted(called - allowed - {"execve"}), [])
        self.assertEqual(sorted(opened - families), [])
        system = [p for p in writes if p.startswith(READ_ONLY)
                  and not any(p == w or p.startswith(w + "/") for w in WRITABLE)]
        self.assertEqual(system, [])
        self.assertTrue(any(p.startswith(work.mirror) for p in writes), sorted(writes)[:20])

    def test_desktop_entry_starts_the_tray_program(self):
        with open(os.path.join(self.root, "usr/share/applications/ZelmoraC9x.desktop")) as f:
            entry = f.read()
        for line in ("Type=Application", "Name=Zelmora", "Exec=ZelmoraC9x", "Icon=zelmora",
                     "GenericName=Zelmora Client Standalone", "X-Zelmora-Version=0.4.0.0"):
            self.assertIn(line + "\n", entry)
        if shutil.which("desktop-file-validate"):
            path = os.path.join(self.root, "usr/share/applications/ZelmoraC9x.desktop")
            self.assertEqual(run(["desktop-file-validate", path]).strip(), "")


@unittest.skipUnless(BUILD and shutil.which("cpack") and shutil.which("dpkg-deb")
                     and shutil.which("lintian"), "ZELMORA_BUILD_DIR, cpack or lintian missing")
class LintianTest(BuiltPackages, unittest.TestCase):
    def test_lintian_finds_no_error_no_warning_and_no_missing_hardening(self):
        # --display-info: the hardening tags (no bind now, no fortified
        # functions) are only informational.
        result = subprocess.run(["lintian", "--fail-on", "none", "--display-info",
                                 *sorted(self.debs.values())],
                                capture_output=True, text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        tags = [line for line in lines if re.match(r"^[EW]: ", line)]
        self.assertEqual(tags, [], result.stdout)
        hardening = [line for line in lines if re.search(r": hardening-", line)]
        if os.environ.get("ZELMORA_FORTIFIED") != "ON":
            # A sanitizer build leaves out _FORTIFY_SOURCE on purpose.
            hardening = [line for line in hardening if "hardening-no-fortify-functions" not in line]
        self.assertEqual(hardening, [], result.stdout)


if __name__ == "__main__":
    main()
