#!/usr/bin/env bash
# The growth benchmark: how time and memory grow with the number of files.
# For each size, on one tree of small files (bench/make_tree.py small), side
# by side in one run:
#   - a first sync into an empty folder and then a run with nothing to do,
#     client module (zelmora-sync-bench-client) + reference server;
#   - the same two pulls by rsync from an rsync daemon on loopback, with and
#     without one `syncfs` after it (rsync does not flush; the client does);
# wall time, CPU of each side and peak RSS of each process. The reference
# server is started afresh for each case, so its peak RSS (VmHWM) is that
# case's; the rsync daemon's per-connection process is sampled every 50 ms
# for its VmHWM. Writes bench/GROWTH.md and the plot bench/growth.png.
#
# The trees are generated once and kept in the cache folder
# ($ZELMORA_TREE_CACHE, default /var/tmp/zelmora-bench-trees; --cache):
# about 0.04, 0.4 and 4.2 GB for 10 000, 100 000 and 1 000 000 files. A run
# needs as much again in $TMPDIR for the copies of the largest size (the
# client's, removed before rsync's is made, which goes after that size):
# about 9 GB free for the default sizes, the trees included. Generating the
# 1 000 000-file tree takes a few minutes.
#
# Usage: bench/growth.sh [--sizes 10000,100000,1000000] [--out FILE]
#                        [--build DIR] [--cache DIR] [--server BIN] [--label TEXT]
#   --server BIN  another reference server program (say, an older build), to
#                 measure it with the same client; --label names it.
# Sizes are multiples of 2000.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=10000,100000,1000000
out=bench/GROWTH.md
build_dir=build-bench
cache="${ZELMORA_TREE_CACHE:-/var/tmp/zelmora-bench-trees}"
server_bin=""
label=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift ;;
    --out) out="$2"; shift ;;
    --build) build_dir="$2"; shift ;;
    --cache) cache="$2"; shift ;;
    --server) server_bin="$(realpath "$2")"; shift ;;
    --label) label="$2"; shift ;;
    *) sed -n '2,26p' "$0" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh bench >/dev/null
started=$(date +%s)

echo "== building (Release, $build_dir)"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DZELMORA_BUILD_TRAY=OFF >/dev/null
cmake --build "$build_dir" -j2 --target zelmora-sync-server zelmora-sync-bench-client >/dev/null
server_bin="${server_bin:-$build_dir/zelmora-sync-server}"
client_bin="$build_dir/zelmora-sync-bench-client"

mkdir -p "$cache"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zelmora-growth-XXXXXX")"
results="$scratch/results.env"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
source bench/timing.sh
count_files() { find "$1" -type f | wc -l; }

record sizes "$sizes"
record label "$label"
record server_bin "$server_bin"
record date "$(date -u '+%Y-%m-%d %H:%M UTC')"
record_cpus
record memory "$(free -g | awk '/^Mem:/ {print $2}') GB"
record kernel "$(uname -r)"
record rsync_version "$(rsync --version | head -1 | awk '{print $3}')"
record commit "$(commit_label)"
record cache "$cache"

# A fresh reference server over the cache folder (every tree is a project).
start_server() {
  "$server_bin" --root "$cache" --port 0 > "$scratch/server.out" 2>> "$scratch/server.log" &
  server_pid=$!; pids+=("$server_pid")
  for _ in $(seq 100); do grep -q listening "$scratch/server.out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/.*://p' "$scratch/server.out")
}
# stop_server KEY: the server's peak RSS and CPU over its life, then stops it.
stop_server() {
  record "$1.server_rss" "$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")"
  record "$1.server_cpu" "$(proc_cpu "$server_pid")"
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
}
# The highest VmHWM (KiB) of the rsync daemon's children, sampled into FILE
# until killed.
sample_daemon_rss() {
  local max=0 v c
  while :; do
    for c in $(pgrep -P "$rsyncd_pid" || true); do
      v=$(awk '/VmHWM/ {print $2}' "/proc/$c/status" 2>/dev/null || true)
      if [ -n "$v" ] && [ "$v" -gt "$max" ]; then max=$v; echo "$max" > "$1"; fi
    done
    sleep 0.05
  done
}
# rsync_timed KEY DEST: one daemon pull into DEST with the daemon's CPU and
# its connection's peak RSS, then one syncfs of DEST's file system.
rsync_timed() {
  local key="$1" dest="$2" sampler
  echo 0 > "$scratch/daemon.rss"
  sample_daemon_rss "$scratch/daemon.rss" & sampler=$!
  server_timed "$key" "$rsyncd_pid" rsync -a "rsync://127.0.0.1:$rsync_port/$tree_name/" "$dest/"
  kill "$sampler"; wait "$sampler" 2>/dev/null || true
  record "$key.server_rss" "$(cat "$scratch/daemon.rss")"
  flush_timed "$dest" "$key"
}

IFS=, read -r -a size_list <<< "$sizes"
for n in "${size_list[@]}"; do
  tree_name="small-$n"
  tree="$cache/$tree_name"
  if [ ! -d "$tree" ]; then
    echo "== generating $n files in $tree"
    rm -rf "$tree.partial"
    python3 bench/make_tree.py small "$tree.partial" "$n"
    mv "$tree.partial" "$tree"
  fi
  record "$n.entries" "$(find "$tree" -mindepth 1 | wc -l)"
  record "$n.folders" "$(find "$tree" -mindepth 1 -type d | wc -l)"
  find "$tree" -type f -exec cat {} + > /dev/null  # page cache warm for both

  rsync_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  printf 'use chroot = no\nuid = %s\ngid = %s\n[%s]\npath = %s\nread only = yes\n' \
    "$(id -u)" "$(id -g)" "$tree_name" "$tree" > "$scratch/rsyncd.conf"
  rsync --daemon --no-detach --address=127.0.0.1 --port="$rsync_port" \
    --config="$scratch/rsyncd.conf" &
  rsyncd_pid=$!; pids+=("$rsyncd_pid")
  for _ in $(seq 50); do rsync "rsync://127.0.0.1:$rsync_port/" >/dev/null 2>&1 && break; sleep 0.1; done

  client_dir="$scratch/client"
  rsync_dir="$scratch/rsync"
  echo "== $n files: first sync, client"
  sync
  start_server
  timed "$n.first_client" "$client_bin" --port "$port" --project "$tree_name" --dir "$client_dir" \
    > "$scratch/client.log"
  stop_server "$n.first_client"
  test "$(count_files "$client_dir")" -eq "$n"
  echo "== $n files: nothing to do, client"
  sync
  start_server
  timed "$n.same_client" "$client_bin" --port "$port" --project "$tree_name" --dir "$client_dir" \
    > "$scratch/client.log"
  stop_server "$n.same_client"
  grep -q "Nije potrebna sinkronizacija" "$scratch/client.log" || { cat "$scratch/client.log" >&2; exit 1; }
  rm -rf "$client_dir"

  echo "== $n files: first sync, rsync"
  sync
  rsync_timed "$n.first_rsync" "$rsync_dir"
  test "$(count_files "$rsync_dir")" -eq "$n"
  echo "== $n files: nothing to do, rsync"
  sync
  rsync_timed "$n.same_rsync" "$rsync_dir"
  rm -rf "$rsync_dir"
  kill "$rsyncd_pid"; wait "$rsyncd_pid" 2>/dev/null || true
  record "$n.load_after" "$(load)"
done

record_cpus_end
record runtime "$(( $(date +%s) - started ))"
mkdir -p "$build_dir/growth-data"
cp "$results" "$build_dir/growth-data/"
python3 bench/growth_write.py "$results" "$out" "${out%/*}/growth.png"
echo "== written $out"
