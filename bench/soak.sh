#!/usr/bin/env bash
# Load and soak of the daemon ZelmoraC: wrk against its web interface while it
# synchronises a project of zelmora-sync-server on every tick (poll interval
# 0), then SIGTERM in the middle of a run under load. See bench/soak.py for
# what is measured; the figures are printed and written to soak.json in the
# build folder. Loopback and free ports only; stops by itself.
# Usage: bench/soak.sh [build folder] [seconds of load]   (default: build 240)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-240}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target ZelmoraC zelmora-sync-server >/dev/null
# The helpers it shares with the process tests (testsupport/python).
export PYTHONPATH="$PWD/testsupport/python${PYTHONPATH:+:$PYTHONPATH}"
exec timeout --signal=INT --kill-after=30 $((seconds + 600)) \
  python3 bench/soak.py --daemon "$build/ZelmoraC" --server "$build/zelmora-sync-server" \
  --seconds "$seconds" --json "$build/soak.json"
