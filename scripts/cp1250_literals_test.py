#!/usr/bin/env python3
"""The marker of Croatian literals (cp1250_literals.py) on small sources."""
import tempfile
import unittest
from pathlib import Path

# The marker stands beside this file, on the path Python gives a script.
import cp1250_literals as literals


def findings(source):
    to_mark, found = literals.check(source)
    return [("mark", source[lit.start:lit.end]) for lit in to_mark] + \
        [(message, source[offset:offset + 6]) for offset, message in found]


class CheckTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ('f("č");', [("mark", '"č"')]),
            ('f("č"_cp1250);', []),
            ('f("ascii"); g("\\x9A");', []),  # bytes written as escapes stay as they are
            ('// "č"\n/* "ž" */ f(1);', []),
            ('f(u8"č", u"č", U"č", L"č");', []),
            ('QString s = QStringLiteral("č");', []),
            ('f(R"x(č ")" )x");', [("mark", 'R"x(č ")" )x"')]),
            ("int n = 1'000'000; f(\"č\");", [("mark", '"č"')]),
            ('f("\\"č\\"");', [("mark", '"\\"č\\""')]),
            ('f("a" "č");', [("mark", '"č"')]),
            ('f("a" "č"_cp1250 "b");', []),
            ("char c = 'č';", [("character literal with non-ASCII text", "'č';")]),
            ('f("č"_x);', [("non-ASCII text in a literal with suffix _x", '"č"_x)')]),
            ('f("\\x9A" "č"_cp1250);', [("byte escape in a literal converted from UTF-8", '"\\x9A"')]),
            ('f("\\351" "č");', [("mark", '"č"'),
                                 ("byte escape in a literal converted from UTF-8", '"\\351"')]),
            ('f("\\x7F č");', [("mark", '"\\x7F č"')]),  # ASCII escapes convert unchanged
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(findings(source), expected)

    def test_fix_marks_and_includes_once(self):
        source = ('#include "platform/a.h"\n\n#include <string>\n\n'
                  'void f() { g("č"); g("ž" "x"); g("ok"); }\n')
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "a.cpp"
            path.write_text(source, encoding="utf-8")
            self.assertEqual(literals.main(["--fix", str(path)]), 0)
            fixed = path.read_text(encoding="utf-8")
            self.assertEqual(fixed, '#include "platform/a.h"\n#include "platform/cp1250_literal.h"\n'
                             '\n#include <string>\n\n'
                             'void f() { g("č"_cp1250); g("ž"_cp1250 "x"); g("ok"); }\n')
            self.assertEqual(literals.main([str(path)]), 0)
            path.write_text('g("č");\n', encoding="utf-8")
            self.assertEqual(literals.main([str(path)]), 1)


if __name__ == "__main__":
    unittest.main()
