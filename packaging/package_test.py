"""Builds the Debian package with CPack from a finished build and checks
what an administrator gets: the files in their places, the dependencies, the
systemd unit (the same text /INSTALL writes, accepted by systemd-analyze) and
the desktop entry."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("ZELMORA_BUILD_DIR")


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kwargs).stdout


@unittest.skipUnless(BUILD and shutil.which("cpack") and shutil.which("dpkg-deb"),
                     "ZELMORA_BUILD_DIR, cpack or dpkg-deb missing")
class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zelmora-package-")
        run(["cpack", "-G", "DEB", "-B", cls.folder, "--config",
             os.path.join(BUILD, "CPackConfig.cmake")], cwd=BUILD, timeout=900)
        debs = [f for f in os.listdir(cls.folder) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.folder, debs[0])
        cls.root = os.path.join(cls.folder, "root")
        run(["dpkg-deb", "-x", cls.deb, cls.root])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).strip()

    def test_metadata_and_dependencies(self):
        self.assertEqual(self.field("Package"), "zelmora")
        self.assertEqual(self.field("Version"), "0.4.0.0")
        depends = self.field("Depends")
        for package in ("libc6", "libstdc++6", "libsystemd0", "libpcre2-8-0", "libacl1",
                        "libglib2.0-0", "libqt6widgets6", "qt6-qpa-plugins"):
            self.assertRegex(depends, r"(^|, )%s( |,|$)" % re.escape(package))
        self.assertIn("xdg-utils", self.field("Recommends"))
        description = self.field("Description")
        self.assertIn("Zelmora Client Service", description)
        self.assertIn("Zelmora Client Standalone", description)

    def test_files_are_in_their_places(self):
        for program in ("ZelmoraC", "ZelmoraC9x", "zelmora-sync-server"):
            path = os.path.join(self.root, "usr/bin", program)
            self.assertTrue(os.access(path, os.X_OK), program)
            if shutil.which("file"):
                self.assertNotIn("not stripped", run(["file", path]))
        for path in ("etc/tumel/zelmora", "usr/share/doc/zelmora/README.md",
                     "usr/share/doc/zelmora/examples/zeClient.xml",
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

    def test_unit_is_the_one_install_writes_and_systemd_accepts_it(self):
        with open(os.path.join(self.root, "usr/lib/systemd/system/TumelZelmoraC.service")) as f:
            shipped = f.read()
        self.assertIn("ExecStart=/usr/bin/ZelmoraC\n", shipped)

        # /INSTALL of the packaged program, into a folder of the test's own.
        program = os.path.join(self.root, "usr/bin/ZelmoraC")
        units = os.path.join(self.folder, "units")
        os.makedirs(units)
        shutil.copy(os.path.join(self.root, "usr/share/doc/zelmora/examples/zeClient.xml"),
                    os.path.join(self.root, "usr/bin/zeClient.xml"))
        env = {k: v for k, v in os.environ.items() if k != "ZELMORA_TEST_SYSTEMCTL"}
        env["ZELMORA_TEST_UNIT_DIR"] = units
        run([program, "/INSTALL", "/SILENT"], env=env, timeout=60)
        with open(os.path.join(units, "TumelZelmoraC.service")) as f:
            written = f.read()
        self.assertEqual(written.replace(program, "/usr/bin/ZelmoraC"), shipped)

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

    def test_desktop_entry_starts_the_tray_program(self):
        with open(os.path.join(self.root, "usr/share/applications/ZelmoraC9x.desktop")) as f:
            entry = f.read()
        for line in ("Type=Application", "Name=Zelmora", "Exec=ZelmoraC9x", "Icon=zelmora",
                     "GenericName=Zelmora Client Standalone", "X-Zelmora-Version=0.4.0.0"):
            self.assertIn(line + "\n", entry)
        if shutil.which("desktop-file-validate"):
            path = os.path.join(self.root, "usr/share/applications/ZelmoraC9x.desktop")
            self.assertEqual(run(["desktop-file-validate", path]).strip(), "")


if __name__ == "__main__":
    unittest.main()
