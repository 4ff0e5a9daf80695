"""The hardening of the built programs, read from their ELF headers with
readelf: position independent, RELRO and bind now (what -Wl,-z,relro and
-Wl,-z,now give), the stack protector's failure call, and glibc's fortified
functions (*_chk) where the build fortifies (not under the sanitizers).

Environment: ZELMORA_PROGRAMS (the programs, separated by ":") and
ZELMORA_FORTIFIED ("ON" when the build defines _FORTIFY_SOURCE). Run as
"hardening_test.py": the exit status is 77 (a skip for ctest) when every test
was skipped."""

import os
import re
import shutil
import subprocess
import unittest

from package_test import main

PROGRAMS = [p for p in os.environ.get("ZELMORA_PROGRAMS", "").split(":") if p]
FORTIFIED = os.environ.get("ZELMORA_FORTIFIED") == "ON"


def readelf(option, program):
    return subprocess.run(["readelf", "-W", option, program], check=True, capture_output=True,
                          text=True, timeout=60).stdout


def imported_symbols(program):
    """The names of the undefined (imported) dynamic symbols, without versions."""
    names = set()
    for line in readelf("--dyn-syms", program).splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[6] == "UND":
            names.add(fields[7].split("@")[0])
    return names


@unittest.skipUnless(PROGRAMS and shutil.which("readelf"), "ZELMORA_PROGRAMS or readelf missing")
class HardeningTest(unittest.TestCase):
    def test_programs_are_hardened(self):
        for program in PROGRAMS:
            with self.subTest(program=os.path.basename(program)):
                self.assertRegex(readelf("--file-header", program), r"Type:\s+DYN ")
                self.assertRegex(readelf("--program-headers", program), r"\bGNU_RELRO\b")
                dynamic = readelf("--dynamic", program)
                self.assertTrue(re.search(r"\(FLAGS\)\s+.*\bBIND_NOW\b", dynamic)
                                or re.search(r"\(FLAGS_1\)\s+.*\bNOW\b", dynamic), dynamic)
                symbols = imported_symbols(program)
                self.assertIn("__stack_chk_fail", symbols)
                fortified = {s for s in symbols if re.fullmatch(r"__\w+_chk", s)}
                fortified.discard("__stack_chk_fail")
                if FORTIFIED:
                    self.assertTrue(fortified, "no fortified function imported")


if __name__ == "__main__":
    main()
