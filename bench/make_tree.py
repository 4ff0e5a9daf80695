#!/usr/bin/env python3
"""Benchmark trees, the same for every script of bench/.

  make_tree.py small DIR COUNT    COUNT files of 0-4 KiB (COUNT a multiple of
                                  2000) in COUNT/2000 x 20 folders of 100
                                  files; every tenth name has Croatian letters
  make_tree.py big DIR COUNT MIB  COUNT files of MIB MiB of random bytes
  make_tree.py change DIR EVERY   rewrites every EVERY-th file of a small tree
                                  (name order) with other bytes and a time one
                                  day later; prints how many it changed
"""
import os
import sys


def small(top, count):
    block = os.urandom(4096)
    n = 0
    for a in range(count // 2000):
        for b in range(20):
            d = os.path.join(top, f"mapa{a:02d}", f"pod{b:02d}")
            os.makedirs(d)
            for f in range(100):
                name = f"datoteka{f:03d}.txt" if f % 10 else f"čćžšđ{f:03d}.txt"
                with open(os.path.join(d, name), "wb") as out:
                    out.write(block[: (n * 2654435761) % 4097])
                n += 1


def big(top, count, mib):
    os.makedirs(top, exist_ok=True)
    for i in range(1, count + 1):
        with open(os.path.join(top, f"part{i}.bin"), "wb") as out:
            for _ in range(mib):
                out.write(os.urandom(1 << 20))


def change(top, every):
    paths = sorted(os.path.join(d, f) for d, _, files in os.walk(top) for f in files)
    changed = 0
    for i, path in enumerate(paths):
        if i % every:
            continue
        st = os.stat(path)
        with open(path, "wb") as out:
            out.write(os.urandom(min(st.st_size + 100, 4096)))
        later = (int(st.st_mtime) // 2) * 2 + 86400
        os.utime(path, (later, later))
        changed += 1
    print(changed)


if __name__ == "__main__":
    kind, top = sys.argv[1], sys.argv[2]
    if kind == "small":
        small(top, int(sys.argv[3]))
    elif kind == "big":
        big(top, int(sys.argv[3]), int(sys.argv[4]))
    elif kind == "change":
        change(top, int(sys.argv[3]))
    else:
        sys.exit(__doc__)
