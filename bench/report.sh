#!/usr/bin/env bash
# The performance report: builds a Release tree, runs every case beside its
# baselines on the same generated trees in one run, and writes the figures
# with their ratios and peak memory to bench/REPORT.md.
#
#   1. snapshot of the small-file tree (warm cache) vs a C nftw walk that
#      stats every entry and vs rsync -a --dry-run building its list;
#   2. first sync of the small files vs an rsync daemon pull over loopback;
#   3. incremental sync after 1 % of those files changed vs an rsync daemon
#      pull of the same change into its own earlier copy;
#   4. first sync of 4 large files vs a raw loopback copy (C, sendfile ->
#      recv + write) and vs an rsync daemon pull, on disk (the client's
#      flush included; the baselines' flush measured apart) and into memory
#      (tmpfs, where a flush costs nothing);
#   5. the web pages (bench/web_bench.sh: wrk vs nginx, event log page).
#
# Usage: bench/report.sh [--quick] [--out FILE] [--build DIR]
#        bench/report.sh --growth [bench/growth.sh's options]
#   --quick  10 000 small files, 4 x 32 MiB, 3 s of wrk, one run of each
#            sync case: a smoke run, written to build-bench/REPORT-quick.md
#            unless --out says otherwise.
#   --growth the growth benchmark instead (bench/growth.sh: first sync and
#            a run with nothing to do at 10 000, 100 000 and 1 000 000
#            files, written to bench/GROWTH.md with a plot).
# The sync cases run three times each, client and baselines taking turns;
# the report gives the run with the median wall time of each.
# Every timed program runs under /usr/bin/time -v (wall, user, system, peak
# RSS); the servers' CPU comes from /proc/PID/stat before and after.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
out=""
build_dir=build-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --growth) shift; exec bash bench/growth.sh "$@" ;;
    --quick) quick=1 ;;
    --out) out="$2"; shift ;;
    --build) build_dir="$2"; shift ;;
    *) sed -n '2,24p' "$0" >&2; exit 2 ;;
  esac
  shift
done
if [ "$quick" = 1 ]; then
  small=10000; big_count=4; big_mib=32; wrk_seconds=3; reps=1
  out="${out:-$build_dir/REPORT-quick.md}"
else
  small=100000; big_count=4; big_mib=256; wrk_seconds=10; reps=3
  out="${out:-bench/REPORT.md}"
fi

bash scripts/setup.sh bench >/dev/null
started=$(date +%s)

echo "== building (Release, $build_dir)"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZELMORA_BUILD_TRAY=OFF >/dev/null
cmake --build "$build_dir" -j2 --target zelmora_bench zelmora-sync-server \
  zelmora-sync-bench-client zelmora-raw-copy zelmora_web_test_host >/dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zelmora-report-XXXXXX")"
results="$scratch/results.env"
# A tmpfs of its own, for the large files written into memory: the client
# refuses to mirror into a folder below /dev, so /dev/shm will not do.
memory="$scratch/memory"
mkdir "$memory"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  umount "$memory" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mount -t tmpfs -o "size=$(( big_count * big_mib * 2 + 64 ))m" tmpfs "$memory" ||
  { echo "report.sh: mounting a tmpfs needs root" >&2; exit 1; }

# Timing helpers (record, timed, server_timed, flush_timed, ...).
source bench/timing.sh
count_files() { find "$1" -type f | wc -l; }

record mode "$([ "$quick" = 1 ] && echo quick || echo full)"
record small "$small"
record big_count "$big_count"
record big_mib "$big_mib"
record date "$(date -u '+%Y-%m-%d %H:%M UTC')"
record_cpus
record kernel "$(uname -r)"
record rsync_version "$(rsync --version | head -1 | awk '{print $3}')"
record commit "$(commit_label)"

echo "== generating $small small files and $big_count x $big_mib MiB"
python3 bench/make_tree.py small "$scratch/server/small" "$small"
python3 bench/make_tree.py big "$scratch/server/big" "$big_count" "$big_mib"
sync
record entries "$(find "$scratch/server/small" -mindepth 1 | wc -l)"

server_bin="$build_dir/zelmora-sync-server"
client_bin="$build_dir/zelmora-sync-bench-client"
bench_bin="$build_dir/zelmora_bench"

# Reference server and rsync daemon over the same trees.
"$server_bin" --root "$scratch/server" --port 0 > "$scratch/server.out" 2> "$scratch/server.log" &
server_pid=$!; pids+=("$server_pid")
for _ in $(seq 100); do grep -q listening "$scratch/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*://p' "$scratch/server.out")
rsync_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
rsyncd_conf "$scratch/rsyncd.conf" "$scratch/server"
rsync --daemon --no-detach --address=127.0.0.1 --port="$rsync_port" --config="$scratch/rsyncd.conf" &
rsyncd_pid=$!; pids+=("$rsyncd_pid")
for _ in $(seq 50); do rsync "rsync://127.0.0.1:$rsync_port/" >/dev/null 2>&1 && break; sleep 0.1; done

# Warm the page cache of the server's trees.
find "$scratch/server" -type f -exec cat {} + > /dev/null

echo "== 1. snapshot of the small-file tree (warm cache)"
bench_args=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true
  --benchmark_out_format=json)
ZELMORA_BENCH_TREE="$scratch/server/small" timed snap_nftw "$bench_bin" \
  --benchmark_filter='BM_NftwStatWalk' "${bench_args[@]}" \
  --benchmark_out="$scratch/snap_nftw.json" >/dev/null
ZELMORA_BENCH_TREE="$scratch/server/small" timed snap_client "$bench_bin" \
  --benchmark_filter='BM_SnapshotWrite' "${bench_args[@]}" \
  --benchmark_out="$scratch/snap_client.json" >/dev/null
mkdir -p "$scratch/empty"
for i in 1 2 3 4 5; do
  timed "snap_rsync$i" rsync -a --dry-run "$scratch/server/small/" "$scratch/empty/"
done

echo "== 2. first sync of $small small files ($reps runs)"
for r in $(seq "$reps"); do
  rm -rf "$scratch/client-small" "$scratch/rsync-small"
  sync
  server_timed "small_client@$r" "$server_pid" "$client_bin" --port "$port" --project small \
    --dir "$scratch/client-small" > "$scratch/small_client.log"
  test "$(count_files "$scratch/client-small")" -eq "$small"
  sync
  server_timed "small_rsync@$r" "$rsyncd_pid" rsync -a "rsync://127.0.0.1:$rsync_port/small/" \
    "$scratch/rsync-small/"
  flush_timed "$scratch/rsync-small" "small_rsync@$r"
  test "$(count_files "$scratch/rsync-small")" -eq "$small"
done

echo "== 3. incremental sync, 1 % changed ($reps runs)"
for r in $(seq "$reps"); do
  record changed "$(python3 bench/make_tree.py change "$scratch/server/small" 100)"
  find "$scratch/server/small" -type f -exec cat {} + > /dev/null
  sync
  server_timed "inc_client@$r" "$server_pid" "$client_bin" --port "$port" --project small \
    --dir "$scratch/client-small" > "$scratch/inc_client.log"
  sync
  server_timed "inc_rsync@$r" "$rsyncd_pid" rsync -a "rsync://127.0.0.1:$rsync_port/small/" \
    "$scratch/rsync-small/"
  flush_timed "$scratch/rsync-small" "inc_rsync@$r"
  diff -rq "$scratch/server/small" "$scratch/client-small" > /dev/null
  diff -rq "$scratch/server/small" "$scratch/rsync-small" > /dev/null
done
rm -rf "$scratch/client-small" "$scratch/rsync-small"

echo "== 4. first sync of $big_count x $big_mib MiB ($reps runs, on disk and in memory)"
last="part$big_count.bin"
for r in $(seq "$reps"); do
  sync
  server_timed "big_client@$r" "$server_pid" "$client_bin" --port "$port" --project big \
    --dir "$scratch/client-big" > "$scratch/big_client.log"
  cmp "$scratch/server/big/$last" "$scratch/client-big/$last"
  rm -rf "$scratch/client-big"
  sync
  mkdir -p "$scratch/raw-big"
  timed "big_raw@$r" "$build_dir/zelmora-raw-copy" "$scratch/server/big" "$scratch/raw-big" \
    > "$scratch/raw.out"
  record "big_raw@$r.inner" "$(cat "$scratch/raw.out")"
  flush_timed "$scratch/raw-big" "big_raw@$r"
  cmp "$scratch/server/big/$last" "$scratch/raw-big/$last"
  rm -rf "$scratch/raw-big"
  sync
  server_timed "big_rsync@$r" "$rsyncd_pid" rsync -a "rsync://127.0.0.1:$rsync_port/big/" \
    "$scratch/rsync-big/"
  flush_timed "$scratch/rsync-big" "big_rsync@$r"
  cmp "$scratch/server/big/$last" "$scratch/rsync-big/$last"
  rm -rf "$scratch/rsync-big"
  # Into memory: the client's flush finds nothing to write, so both measure
  # the transfer alone.
  server_timed "big_client_mem@$r" "$server_pid" "$client_bin" --port "$port" --project big \
    --dir "$memory/client" > "$scratch/big_client_mem.log"
  cmp "$scratch/server/big/$last" "$memory/client/$last"
  rm -rf "$memory/client"
  mkdir -p "$memory/raw"
  timed "big_raw_mem@$r" "$build_dir/zelmora-raw-copy" "$scratch/server/big" "$memory/raw" \
    > "$scratch/raw.out"
  record "big_raw_mem@$r.inner" "$(cat "$scratch/raw.out")"
  cmp "$scratch/server/big/$last" "$memory/raw/$last"
  rm -rf "$memory/raw"
done
# Each case's figures are those of its run with the median wall time.
python3 bench/report_median.py "$results"
record server.rss "$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")"

echo "== 5. web pages"
record web.load "$(load)"
ZELMORA_WEB_RESULTS="$results" ZELMORA_WRK_SECONDS="$wrk_seconds" \
  ZELMORA_BENCH_JSON="$scratch/web_log.json" bash bench/web_bench.sh "$build_dir" \
  > "$scratch/web.out" 2>&1 || { cat "$scratch/web.out" >&2; exit 1; }

record_cpus_end
record runtime "$(( $(date +%s) - started ))"
# The raw figures stay beside the build for re-writing the text:
#   python3 bench/report_write.py build-bench/report-data > bench/REPORT.md
mkdir -p "$build_dir/report-data"
cp "$results" "$scratch"/*.json "$build_dir/report-data/"
python3 bench/report_write.py "$scratch" > "$out.new"
mv "$out.new" "$out"
echo "== written $out"
