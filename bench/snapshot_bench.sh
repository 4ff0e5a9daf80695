#!/usr/bin/env bash
# Snapshot of a generated 100 000-file tree (warm cache) beside two
# baselines on the same tree: a C nftw walk that stats every entry (in the
# same benchmark binary) and rsync building its file list (-a --dry-run).
# Also the cost of durable file times (syncfs once vs fsync per file).
# Usage: bench/snapshot_bench.sh [build-dir]   (ZELMORA_BENCH_TREE=DIR reuses a tree)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-bench}"
bash scripts/setup.sh bench

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zelmora-snapshot-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
tree="${ZELMORA_BENCH_TREE:-$scratch/tree}"

if [ ! -d "$tree" ]; then
  echo "generating 100 000 files of 0-4 KiB in $tree"
  # 50 top folders x 20 sub-folders x 100 files, a few names with Croatian
  # letters; sizes spread over 0..4 KiB.
  python3 bench/make_tree.py small "$tree" 100000
fi

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j2 --target zelmora_bench

entries=$(find "$tree" -mindepth 1 | wc -l)
echo "entries below the top: $entries"

# Warm the cache, then measure.
find "$tree" >/dev/null
bench_bin="$(find "$build_dir" -maxdepth 3 -name zelmora_bench -type f -perm -u+x | head -1)"
ZELMORA_BENCH_TREE="$tree" "$bench_bin" \
  --benchmark_filter='BM_NftwStatWalk|BM_SnapshotScan|BM_SnapshotWrite|BM_InsertFiles|BM_WriteWithFsyncEach' \
  --benchmark_min_time=2 --benchmark_counters_tabular=true

mkdir -p "$scratch/empty"
hyperfine --warmup 1 --runs 5 --export-json "$scratch/rsync.json" \
  "rsync -a --dry-run '$tree/' '$scratch/empty/'"
python3 - "$scratch/rsync.json" "$entries" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(f"rsync -a --dry-run: mean {r['mean']*1000:.0f} ms, {int(sys.argv[2])/r['mean']:,.0f} entries/s")
PY
