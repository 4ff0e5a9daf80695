#!/usr/bin/env python3
"""Finds narrow string literals with non-ASCII text that are not marked
_cp1250 (platform/cp1250_literal.h): without the mark the compiler would store
their UTF-8 bytes, not the Windows-1250 ones the system speaks.

  scripts/cp1250_literals.py [--fix] [FILE...]

Without FILE it reads every C++ file git knows. Also refused: a marked literal
(or a literal joined to one) holding a "\\x80"-"\\xFF" or octal escape, which
the conversion would misread as UTF-8, a literal with another suffix or a
character literal holding non-ASCII text. --fix marks the unmarked ones and
adds the include; the other findings are left for a person. Exit status 1
when something was found (and, with --fix, not mended).
"""
import re
import subprocess
import sys
from pathlib import Path

SUFFIX = "_cp1250"
INCLUDE = '#include "platform/cp1250_literal.h"'
NARROW_PREFIXES = {"", "R"}
STRING_PREFIXES = {"", "R", "L", "LR", "u", "uR", "U", "UR", "u8", "u8R"}
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
# Qt's QStringLiteral("...") makes a UTF-16 literal of its argument.
UTF16_MACRO = re.compile(r"QStringLiteral\s*\(\s*$")
HIGH_ESCAPE = re.compile(r"\\(?:x0*[89A-Fa-f][0-9A-Fa-f](?![0-9A-Fa-f])|[23][0-7][0-7])")


class Literal:
    def __init__(self, start, body_start, body_end, end, prefix, suffix, raw, joined):
        self.start, self.body_start, self.body_end, self.end = start, body_start, body_end, end
        self.prefix, self.suffix, self.raw, self.joined = prefix, suffix, raw, joined

    def body(self, text):
        return text[self.body_start:self.body_end]


def scan(text):
    """The string literals of a C++ source (as str, decoded with
    surrogateescape), and the character literals holding non-ASCII text.
    `joined` is True for a literal that only whitespace and comments part from
    the one before it (the compiler joins them into one)."""
    literals, bad_chars = [], []
    i, n = 0, len(text)
    after_literal = False
    while i < n:
        c = text[i]
        if c in " \t\r\n\\":
            i += 1
            continue
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        prefix, j = "", i
        m = IDENT.match(text, i)
        if m:
            if m.group(0) in STRING_PREFIXES and m.end() < n and text[m.end()] in "\"'":
                prefix, j = m.group(0), m.end()
            else:
                i, after_literal = m.end(), False
                continue
        elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            i, after_literal = NUMBER.match(text, i).end(), False
            continue
        if j < n and text[j] == '"':
            if prefix.endswith("R"):
                open_paren = text.index("(", j)
                delimiter = text[j + 1:open_paren]
                close = text.index(")" + delimiter + '"', open_paren)
                body_start, body_end, quote_end = open_paren + 1, close, close + len(delimiter) + 2
            else:
                k = j + 1
                while text[k] != '"':
                    k += 2 if text[k] == "\\" else 1
                body_start, body_end, quote_end = j + 1, k, k + 1
            s = IDENT.match(text, quote_end)
            end = s.end() if s else quote_end
            if not prefix and UTF16_MACRO.search(text, max(0, i - 40), i):
                prefix = "u"
            literals.append(Literal(i, body_start, body_end, end, prefix,
                                    s.group(0) if s else "", prefix.endswith("R"), after_literal))
            i, after_literal = end, True
            continue
        if j < n and text[j] == "'":
            k = j + 1
            while text[k] != "'":
                k += 2 if text[k] == "\\" else 1
            if prefix not in ("u8", "u", "U", "L") and any(ord(ch) > 127 for ch in text[j:k]):
                bad_chars.append(j)
            i, after_literal = k + 1, False
            continue
        i, after_literal = i + 1, False
    return literals, bad_chars


def groups(literals):
    group = []
    for literal in literals:
        if group and not literal.joined:
            yield group
            group = []
        group.append(literal)
    if group:
        yield group


def has_non_ascii(s):
    return any(ord(ch) > 127 for ch in s)


def check(text):
    """(literals to mark, findings as (offset, message))."""
    literals, bad_chars = scan(text)
    to_mark, findings = [], [(j, "character literal with non-ASCII text") for j in bad_chars]
    for group in groups(literals):
        narrow = [lit for lit in group if lit.prefix in NARROW_PREFIXES]
        marked = any(lit.suffix == SUFFIX for lit in narrow)
        for lit in narrow:
            body = lit.body(text)
            if lit.suffix not in ("", SUFFIX):
                if has_non_ascii(body):
                    findings.append((lit.start, f"non-ASCII text in a literal with suffix {lit.suffix}"))
            elif lit.suffix == "" and has_non_ascii(body) and not marked:
                to_mark.append(lit)
        if marked or to_mark and to_mark[-1] in group:
            for lit in narrow:
                if not lit.raw and HIGH_ESCAPE.search(lit.body(text)):
                    findings.append((lit.start, "byte escape in a literal converted from UTF-8"))
    return to_mark, findings


def add_include(text):
    if INCLUDE in text:
        return text
    lines = text.split("\n")
    quoted = [k for k, line in enumerate(lines) if line.startswith('#include "')]
    if quoted:
        at = quoted[-1] + 1
        lines.insert(at, INCLUDE)
    else:
        angled = [k for k, line in enumerate(lines) if line.startswith("#include <")]
        if angled:
            lines[angled[-1] + 1:angled[-1] + 1] = ["", INCLUDE]
        else:
            pragma = next(k for k, line in enumerate(lines) if line.startswith("#pragma once"))
            lines[pragma + 1:pragma + 1] = ["", INCLUDE]
    return "\n".join(lines)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def sources(root):
    """The C++ files of the tree: those git knows, or without git every one
    outside the build folders."""
    try:
        return subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=root, check=True,
                              capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return [str(p.relative_to(root)) for p in root.rglob("*") if p.suffix in (".cpp", ".h")
                and not any(part.startswith("build") or part == "node_modules"
                            for part in p.relative_to(root).parts)]


def main(argv):
    fix = "--fix" in argv
    files = [a for a in argv if a != "--fix"]
    root = Path(__file__).resolve().parent.parent
    if not files:
        files = [str(root / f) for f in sources(root)]
    failed = False
    for name in files:
        if name.endswith("platform/cp1250_literal.h"):
            continue
        path = Path(name)
        text = path.read_bytes().decode("utf-8", "surrogateescape")
        to_mark, findings = check(text)
        if fix and to_mark:
            for lit in sorted(to_mark, key=lambda lit: lit.end, reverse=True):
                text = text[:lit.end] + SUFFIX + text[lit.end:]
            text = add_include(text)
            path.write_bytes(text.encode("utf-8", "surrogateescape"))
            to_mark, findings = check(text)
        for lit in to_mark:
            findings.append((lit.start, f"non-ASCII text not marked {SUFFIX}"))
        for offset, message in sorted(findings):
            print(f"{name}:{line_of(text, offset)}: {message}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
