#!/usr/bin/env python3
"""Checks that the layers include one way.

Usage: layer_includes.py ROOT LAYER=BELOW,BELOW ... [--graph]

Each LAYER is a folder under ROOT (it may be nested, as tools/sync-server);
BELOW names the layers it is built on directly (those layers' own lower layers
follow). Every quoted #include in a source of a layer folder, tests included,
that names a file of another layer must name one of the layers below it.

The layer named testsupport holds the helpers every test shares: test code
(a *_test, *_fuzz or *_bench source, a testing/ folder, or a folder that is
all tests, as testsupport, faults and bench) of any layer may include it;
code that goes into a program never does.

Prints each include that breaks a rule and exits 1. With --graph, prints
which layer includes which, with counts.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
TEST_SUPPORT = "testsupport"
TEST_FOLDERS = ("testsupport", "faults", "bench")
TEST_FILE = re.compile(r"_(test|fuzz|bench)(_[a-z_]+)?\.(cpp|h)$")


def owner(path, layers):
    """The layer whose folder holds `path` (the deepest one), or None."""
    best = None
    for name in layers:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def is_test_code(relative_path):
    parts = relative_path.split("/")
    return (parts[0] in TEST_FOLDERS or "testing" in parts[:-1]
            or TEST_FILE.search(parts[-1]) is not None)


def main(argv):
    graph = "--graph" in argv
    args = [a for a in argv if a != "--graph"]
    root, layer_args = args[0], args[1:]
    direct = {}
    for layer_arg in layer_args:
        name, _, below = layer_arg.partition("=")
        direct[name] = [b for b in below.split(",") if b]
    allowed = {}
    for name in direct:
        seen, pending = set(), list(direct[name])
        while pending:
            layer = pending.pop()
            if layer not in seen:
                seen.add(layer)
                pending.extend(direct.get(layer, []))
        allowed[name] = seen

    edges, wrong = {}, []
    for name in direct:
        for folder, subfolders, files in os.walk(os.path.join(root, name)):
            subfolders[:] = [s for s in subfolders if s != "node_modules"]
            for file_name in sorted(files):
                if not file_name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, file_name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                if owner(relative, direct) != name:
                    continue  # a nested layer's file, checked as that layer's
                with open(path, encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for included in INCLUDE.findall(text):
                    target = owner(included, direct)
                    if target is None or target == name:
                        continue
                    edges[(name, target)] = edges.get((name, target), 0) + 1
                    if target == TEST_SUPPORT and TEST_SUPPORT not in allowed[name]:
                        if not is_test_code(relative):
                            wrong.append(f"{relative}: includes {included}, a test helper, "
                                         f"in code that goes into a program")
                    elif target not in allowed[name]:
                        wrong.append(f"{relative}: {name} includes {included}, "
                                     f"a layer above it or beside it")
    if graph:
        for (name, target), count in sorted(edges.items()):
            print(f"{name} -> {target}: {count}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
