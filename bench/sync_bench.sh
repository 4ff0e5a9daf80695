#!/usr/bin/env bash
# First synchronisation from the reference server over loopback, beside its
# baselines on the same generated trees, in one run:
#   1. 100 000 small files (0-4 KiB): the client (one run of the module) vs
#      an rsync daemon pull (files/s);
#   2. 4 files of 256 MiB: the client vs a raw loopback copy into a file
#      (MB/s), with the client's peak resident memory (/usr/bin/time -v).
# Usage: bench/sync_bench.sh [build-dir]   (default build-bench, Release)
# ZELMORA_BENCH_SMALL=N changes the number of small files (a multiple of 2000).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-bench}"
small="${ZELMORA_BENCH_SMALL:-100000}"
bash scripts/setup.sh bench

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j2 --target zelmora-sync-server zelmora-sync-bench-client zelmora-raw-copy
server_bin="$build_dir/zelmora-sync-server"
client_bin="$build_dir/zelmora-sync-bench-client"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zelmora-sync-bench-XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }
rate() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):,.0f}')" "$@"; }
# Peak RSS in MiB from a /usr/bin/time -v report.
peak_rss() { awk -F: '/Maximum resident set size/ {printf "%.1f", $2/1024}' "$1"; }

echo "== generating $small small files"
python3 bench/make_tree.py small "$scratch/server/small" "$small"
echo "== generating 4 files of 256 MiB"
python3 bench/make_tree.py big "$scratch/server/big" 4 256
sync

# Reference server.
"$server_bin" --root "$scratch/server" --port 0 > "$scratch/server.out" 2> "$scratch/server.log" &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$scratch/server.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*://p' "$scratch/server.out")

# rsync daemon over the same trees.
rsync_port=$(free_port)
cat > "$scratch/rsyncd.conf" <<CONF
use chroot = no
uid = $(id -u)
gid = $(id -g)
[small]
path = $scratch/server/small
read only = yes
CONF
rsync --daemon --no-detach --address=127.0.0.1 --port="$rsync_port" --config="$scratch/rsyncd.conf" &
pids+=($!)
sleep 0.5

# Warm the page cache of the server's trees, then time each pull into an
# empty folder.
find "$scratch/server" -type f -exec cat {} + > /dev/null

echo "== small files: client"
/usr/bin/time -v -o "$scratch/time-small" "$client_bin" --port "$port" --project small \
  --dir "$scratch/client-small" > "$scratch/client-small.log"
tail -1 "$scratch/client-small.log"
client_small_s=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$scratch/time-small")
client_small_rss=$(peak_rss "$scratch/time-small")
test "$(find "$scratch/client-small" -type f | wc -l)" -eq "$small"

echo "== small files: rsync daemon pull"
sync
t0=$(now)
rsync -a "rsync://127.0.0.1:$rsync_port/small/" "$scratch/rsync-small/"
t1=$(now)
rsync_small_s=$(python3 -c "print($t1-$t0)")
test "$(find "$scratch/rsync-small" -type f | wc -l)" -eq "$small"
rm -rf "$scratch/client-small" "$scratch/rsync-small"

echo "== big files: client"
sync
/usr/bin/time -v -o "$scratch/time-big" "$client_bin" --port "$port" --project big \
  --dir "$scratch/client-big" > "$scratch/client-big.log"
tail -1 "$scratch/client-big.log"
client_big_s=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$scratch/time-big")
client_big_rss=$(peak_rss "$scratch/time-big")
cmp "$scratch/server/big/part4.bin" "$scratch/client-big/part4.bin"
rm -rf "$scratch/client-big"

echo "== big files: raw loopback copy into files"
sync
mkdir -p "$scratch/raw-big"
raw_big_s=$("$build_dir/zelmora-raw-copy" "$scratch/server/big" "$scratch/raw-big")
rm -rf "$scratch/raw-big"

big_mb=$((4 * 256 * 1048576))
echo
echo "## Sync results ($(date -u +%Y-%m-%d), $(nproc) cores)"
echo "| Case | Client | Baseline | Ratio |"
echo "|---|---|---|---|"
printf '| %s small files, files/s | %s (%.2f s, peak RSS %s MiB) | rsync daemon %s (%.2f s) | %s |\n' \
  "$small" "$(rate "$small" "$client_small_s")" "$client_small_s" "$client_small_rss" \
  "$(rate "$small" "$rsync_small_s")" "$rsync_small_s" \
  "$(python3 -c "print(f'{$rsync_small_s/$client_small_s:.2f}x')")"
printf '| 4 x 256 MiB, MB/s | %s (%.2f s, peak RSS %s MiB) | raw loopback copy %s (%.2f s) | %s |\n' \
  "$(rate $((big_mb / 1000000)) "$client_big_s")" "$client_big_s" "$client_big_rss" \
  "$(rate $((big_mb / 1000000)) "$raw_big_s")" "$raw_big_s" \
  "$(python3 -c "print(f'{$raw_big_s/$client_big_s:.2f}x')")"
