"""The plot of bench/soak_month.sh (gnuplot): the daemon's memory, the event
log and the trash against the runs of the month.

Usage: soak_month_plot.py SOAK_MONTH.json OUT.png"""

import json
import os
import subprocess
import sys
import tempfile

figures_path, out_png = sys.argv[1:3]
with open(figures_path) as f:
    figures = json.load(f)
rows = [s for s in figures["samples"] if s["runs"] <= figures["runs"]]
with tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False) as data:
    for s in rows:
        data.write("%d %.2f %.2f %d %.3f %.3f\n" % (
            s["runs"], s["rss_kib"] / 1024, s["peak_rss_kib"] / 1024, s["events"],
            s["event_bytes"] / 1048576, s["trash_bytes"] / 1048576))
script = f"""
set terminal pngcairo size 1200,450 font ',10'
set output '{out_png}'
set multiplot layout 1,2 title 'A month of runs ({figures["runs"]} runs, {figures["odd_names"]} odd names)'
set xlabel 'runs'
set grid
set key left top
set ylabel 'MiB'
set yrange [0:*]
plot '{data.name}' u 1:2 w lp t 'daemon RSS', '' u 1:3 w lp t 'daemon peak RSS (VmHWM)'
set ylabel 'MiB'
set y2label 'entries'
set y2tics
set y2range [0:*]
set ytics nomirror
plot '{data.name}' u 1:5 w lp t 'event log text (MiB)', '' u 1:6 w lp t 'trash (MiB)', \\
     '' u 1:4 axes x1y2 w lp t 'event log entries (right)'
unset multiplot
"""
try:
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
finally:
    os.unlink(data.name)
