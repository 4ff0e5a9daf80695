#!/usr/bin/env python3
"""Picks, for every case that bench/report.sh ran several times (keys
"NAME@RUN.field" in its results file), the run with the median wall time,
and appends its fields under "NAME.field", with every run's wall time as
"NAME.walls". Usage: report_median.py RESULTS"""
import statistics
import sys
from collections import defaultdict

path = sys.argv[1]
runs = defaultdict(dict)  # name -> run -> {field: value}
with open(path, encoding="utf-8") as f:
    for line in f:
        key, _, value = line.rstrip("\n").partition("=")
        name, at, rest = key.partition("@")
        if not at:
            continue
        run, _, field = rest.partition(".")
        runs[name].setdefault(run, {})[field] = value

with open(path, "a", encoding="utf-8") as out:
    for name, by_run in runs.items():
        walls = sorted((float(fields["wall"]), run) for run, fields in by_run.items())
        median_wall = statistics.median_low([w for w, _ in walls])
        chosen = next(run for w, run in walls if w == median_wall)
        for field, value in by_run[chosen].items():
            out.write(f"{name}.{field}={value}\n")
        out.write(f"{name}.walls={' '.join(f'{w:g}' for w, _ in walls)}\n")
