"""The programs the packages ship read no test variable: no ZELMORA_TEST_*
name is in them, while the tests' builds of them (which read those
variables) show that the search finds one where it is.

Environment: ZELMORA_PROGRAMS (the shipped programs) and
ZELMORA_TEST_BUILDS (the tests' builds), each separated by ":". Run as
"shipped_programs_test.py": the exit status is 77 (a skip for ctest) when
every test was skipped."""

import os
import unittest

from package_test import main

PROGRAMS = [p for p in os.environ.get("ZELMORA_PROGRAMS", "").split(":") if p]
TEST_BUILDS = [p for p in os.environ.get("ZELMORA_TEST_BUILDS", "").split(":") if p]
TEST_VARIABLE = b"ZELMORA_TEST_"


def holds_test_variable(program):
    with open(program, "rb") as f:
        return TEST_VARIABLE in f.read()


@unittest.skipUnless(PROGRAMS and TEST_BUILDS, "ZELMORA_PROGRAMS or ZELMORA_TEST_BUILDS not set")
class ShippedProgramsTest(unittest.TestCase):
    def test_only_the_tests_builds_read_test_variables(self):
        for programs, expected in ((PROGRAMS, False), (TEST_BUILDS, True)):
            for program in programs:
                with self.subTest(program=program):
                    self.assertEqual(holds_test_variable(program), expected)


if __name__ == "__main__":
    main()
