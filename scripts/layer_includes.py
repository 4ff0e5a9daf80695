#!/usr/bin/env python3
"""Checks that the layers include one way.

Usage: layer_includes.py ROOT LAYER=BELOW,BELOW ... [--graph]

Each LAYER is a folder under ROOT; BELOW names the layers it is built on
directly (those layers' own lower layers follow). Every quoted #include in a
source of a layer folder, tests included, that names a file of another layer
must name one of the layers below it. Prints each include that does not and
exits 1. With --graph, prints which layer includes which, with counts.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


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
                with open(path, encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for included in INCLUDE.findall(text):
                    target = included.split("/", 1)[0]
                    if target == name or target not in direct:
                        continue
                    edges[(name, target)] = edges.get((name, target), 0) + 1
                    if target not in allowed[name]:
                        wrong.append(f"{os.path.relpath(path, root)}: {name} includes {included}, "
                                     f"a layer above it or beside it")
    if graph:
        for (name, target), count in sorted(edges.items()):
            print(f"{name} -> {target}: {count}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
