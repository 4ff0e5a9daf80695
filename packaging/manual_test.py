"""The manual pages and the bash completion against the programs: the
switches a program's --help lists are the switches its manual page describes
under OPTIONS, and the words its completion offers. Switch names are compared
(words starting with "/", "-" or "--"), not their explanations.

Run as "manual_test.py": the exit status is 77 (a skip for ctest) when every
test was skipped."""

import os
import re
import shutil
import shutil
import subprocess
import tempfile
import unittest

from package_test import main

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# Program (its environment variable), manual page source, completion function.
PROGRAMS = (("ZELMORA_DAEMON", "man/ZelmoraC.8.scd", "ZelmoraC", "_ZelmoraC"),
            ("ZELMORA_TRAY", "man/ZelmoraC9x.1.scd", "ZelmoraC9x", "_ZelmoraC9x"),
            ("ZELMORA_SYNC_SERVER", "man/zelmora-sync-server.1.scd", "zelmora-sync-server",
             "_zelmora_sync_server"))

# A switch: "/" and a capital or "?", or one or two dashes and a letter, not
# inside a word (hyphens, paths) and not followed by more of a path.
SWITCH = re.compile(r"(?<![\w/.-])(/\?|/[A-Z][A-Z-]*|--?[A-Za-z][A-Za-z-]*)(?![\w/])")


def switches(text):
    return set(SWITCH.findall(text))


def manual_options(path):
    """The switches named in the OPTIONS section of an scdoc source."""
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^# OPTIONS\n(.*?)(?=^# )", text, re.M | re.S)
    assert section, path + " has no OPTIONS section"
    return switches(section.group(1))


def completion_words(name, function, words):
    """COMPREPLY of a completion function for the words typed so far."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
              '%s; printf "%%s\\n" "${COMPREPLY[@]}"' % function)
    path = os.path.join(SOURCE, "packaging/completion", name)
    result = subprocess.run(["bash", "-c", script, "bash", path, name, *words],
                            capture_output=True, text=True, timeout=30, check=True)
    return {line for line in result.stdout.splitlines() if line}


def element_paths(xml_text):
    """The paths below the outermost element of every element in the text."""
    paths, open_names = set(), []
    for end, name in re.findall(r"<(/?)([^<>/]+)>", xml_text):
        if end:
            open_names.pop()
        else:
            open_names.append(name.lower())
            if len(open_names) > 1:
                paths.add("/".join(open_names[1:]))
    return paths


class ManualTest(unittest.TestCase):
    def test_configuration_page_describes_every_element_of_the_file(self):
        # The example holds every element the file has, as the settings page
        # writes them; the page's ELEMENTS section names exactly those.
        with open(os.path.join(SOURCE, "packaging/zeClient.xml"), encoding="cp1250") as f:
            written = element_paths(f.read())
        with open(os.path.join(SOURCE, "man/zeClient.xml.5.scd"), encoding="utf-8") as f:
            page = f.read()
        section = re.search(r"^# ELEMENTS\n(.*?)(?=^# )", page, re.M | re.S)
        self.assertTrue(section)
        described = set(re.findall(r"^\*([a-z/]+)\*$", section.group(1), re.M))
        self.assertEqual(described, written)
        for path in described:
            # Each with what it defaults to (or that it has none).
            entry = re.search(r"^\*%s\*\n((?:\t.*\n)+)" % re.escape(path), section.group(1), re.M)
            self.assertTrue(entry, path)
            if path in ("serversettings/serveradress", "serversettings/defaultport",
                        "serversettings/defaultpollinterval", "projects/project/name",
                        "projects/project/path"):
                self.assertRegex(entry.group(1), r"(No d|D)efault: ", path)

    def test_help_and_manual_name_the_same_switches(self):
        for variable, page, name, _ in PROGRAMS:
            with self.subTest(program=name):
                program = os.environ.get(variable)
                if not program or not os.access(program, os.X_OK):
                    self.skipTest(variable + " not set")
                result = subprocess.run([program, "--help"], capture_output=True,
                                        timeout=30, env=dict(os.environ, DISPLAY=""))
                # Texts of the programs are Windows-1250; switch names are ASCII.
                text = (result.stdout + result.stderr).decode("cp1250")
                self.assertEqual(result.returncode, 0, text)
                listed = switches(text)
                self.assertIn("--version", listed)
                self.assertEqual(listed, manual_options(page))

    def test_completion_offers_the_switches_of_the_manual(self):
        for _, page, name, function in PROGRAMS:
            with self.subTest(program=name):
                # All but the short forms of --help, which the list need not hold.
                self.assertEqual(completion_words(name, function, [""]),
                                 manual_options(page) - {"-h", "/?"})

    def test_completion_of_arguments(self):
        folder = tempfile.mkdtemp(prefix="zelmora-completion-")
        self.addCleanup(shutil.rmtree, folder)
        for name in ("projects", "project-two"):
            os.mkdir(os.path.join(folder, name))
        open(os.path.join(folder, "project.xml"), "w").close()
        cases = (
            # A file after --check-config (any spelling), a folder after
            # --root, nothing for a new password's name or a port.
            ("ZelmoraC", "_ZelmoraC", ["--check-config", folder + "/project."],
             {folder + "/project.xml"}),
            ("ZelmoraC", "_ZelmoraC", ["/check-config", folder + "/projects"],
             {folder + "/projects"}),
            ("ZelmoraC", "_ZelmoraC", ["/PASSWORD", ""], set()),
            ("ZelmoraC", "_ZelmoraC", ["--ver"], {"--version"}),
            ("ZelmoraC", "_ZelmoraC", ["/UN"], {"/UNINSTALL"}),
            ("zelmora-sync-server", "_zelmora_sync_server", ["--root", folder + "/pro"],
             {folder + "/projects", folder + "/project-two"}),
            ("zelmora-sync-server", "_zelmora_sync_server", ["--port", ""], set()),
            ("zelmora-sync-server", "_zelmora_sync_server", ["--root", "/tmp", "--b"],
             {"--bind"}),
        )
        for name, function, words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(completion_words(name, function, words), expected)

if __name__ == "__main__":
    main()
