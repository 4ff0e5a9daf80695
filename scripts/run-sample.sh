#!/usr/bin/env bash
# The main job for a newcomer: installs what is missing and builds; the sample
# server and daemon run are added as they land.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
echo "Built. The daemon and the reference sync server are not there yet."
