"""The table of bench/soak_month.sh for bench/RESULTS.md (Markdown).

Usage: soak_month_table.py FIGURES
FIGURES is the driver's JSON file (soak_month.json) or, for a month cut
short, what the driver printed: its sample lines are read one by one.
The row after the last run is the one after every DeletionDate was moved
31 days back."""

import json
import sys


def samples(path):
    text = open(path, encoding="utf-8").read()
    try:
        figures = json.loads(text)
        return figures["samples"], figures["runs"]
    except ValueError:
        rows = [json.loads(line) for line in text.splitlines() if line.startswith('{"runs"')]
        return rows, None


def mib(kib_or_bytes, unit):
    return "%.1f MiB" % (kib_or_bytes / unit)


rows, runs = samples(sys.argv[1])
print("| runs | time | RSS | peak RSS (VmHWM) | threads / fds | event log entries "
      "| event log text | trash folders | trash on disk | spool peak | new in /var/tmp "
      "| failed logins sent |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|")
for s in rows:
    label = str(s["runs"])
    if runs is not None and s["runs"] > runs:
        label += " (31 days later)"
    print("| %s | %.0f s | %s | %s | %d / %d | %d | %.2f MiB | %d | %.2f MiB | %d B | %d | %d |" % (
        label, s["t_s"], mib(s["rss_kib"], 1024), mib(s["peak_rss_kib"], 1024),
        s["threads"], s["fds"], s["events"], s["event_bytes"] / 1048576, s["trash_folders"],
        s["trash_bytes"] / 1048576, s["spool_peak_bytes"], len(s["var_tmp_new"]),
        s["failed_logins_sent"]))
