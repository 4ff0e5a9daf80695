#!/usr/bin/env bash
# A month of the daemon ZelmoraC in minutes: 4 320 runs (a month at a
# 10-minute poll interval) one after another against zelmora-sync-server,
# with 20 000 names without a Windows-1250 form and a link fan-out in the
# mirror, a folder trashed every run and a failed web login every second.
# The daemon's memory, the event log, the trash and the spool files are
# sampled at every tenth; see bench/soak_month.py. Figures are printed and
# written to soak_month.json in the build folder, the plot to
# soak_month.png and the table to soak_month.md there (copy them beside
# RESULTS.md to keep them).
# Loopback and free ports only; everything lives in a temporary folder (the
# daemon's HOME, so its trash, too) that is removed at the end.
# Usage: bench/soak_month.sh [build folder] [runs] [odd names] [refused]
#        (default: build-soak 4320 20000 0); `refused` settings posts before
#        each run fill the event log to its bound within a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-soak}"
runs="${2:-4320}"
odd="${3:-20000}"
refused="${4:-0}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMORA_BUILD_TRAY=OFF >/dev/null
fi
cmake --build "$build" -j2 --target ZelmoraC zelmora-sync-server >/dev/null
# The helpers it shares with the process tests (testsupport/python).
export PYTHONPATH="$PWD/testsupport/python${PYTHONPATH:+:$PYTHONPATH}"
python3 bench/soak_month.py --daemon "$build/ZelmoraC" --server "$build/zelmora-sync-server" \
  --runs "$runs" --odd-names "$odd" \
  --refused-settings "$refused" --json "$build/soak_month.json"
python3 bench/soak_month_plot.py "$build/soak_month.json" "$build/soak_month.png"
python3 bench/soak_month_table.py "$build/soak_month.json" > "$build/soak_month.md"
