#!/usr/bin/env bash
# A branch office's link: the sync client against an rsync daemon pull over
# a link with a delay each way, both made here and removed afterwards, and
# the figures written to bench/WAN.md.
#
# The link: a server and a client namespace of their own, each with a veth
# pair whose other end sits on a bridge in a third, the link's namespace;
# there a vde hub on one tap and wirefilter between the hub and a second tap
# carry every frame from one bridge to the other after DELAY ms (+ JITTER)
# in each direction. Addresses are 198.51.100.1 (server) and .2 (client);
# nothing is added to the machine's own namespace.
#
# Cases, client and rsync taking turns, RUNS runs each (the median shown):
#   1. first sync of 10 000 files of 0-4 KiB;
#   2. a run with nothing to do, the same tree;
#   3. first sync of one file of 256 MiB.
# Every timed program runs under /usr/bin/time -v (bench/timing.sh); each is
# bounded by a time limit, and so is the whole script.
#
# Usage: bench/wan.sh [--runs N] [--delay MS] [--jitter MS] [--small N]
#                     [--big-mib N] [--bin DIR] [--out FILE] [--label TEXT]
#                     [--compare DIR NAME]
#   --bin DIR  take zelmora-sync-server and zelmora-sync-bench-client from
#              DIR instead of building them (Release, build-bench)
#   --label    what the figures are of (default: the commit)
#   --compare  also run DIR's zelmora-sync-bench-client (an earlier build)
#              in every case, shown as NAME
# Needs root (namespaces), vde-switch and vde-wirefilter (scripts/setup.sh
# bench), rsync, python3.
set -euo pipefail
cd "$(dirname "$0")/.."
# The whole script ends within this bound, whatever hangs.
if [ -z "${ZELMORA_WAN_BOUNDED:-}" ]; then
  ZELMORA_WAN_BOUNDED=1 exec timeout --foreground 1800 bash "bench/wan.sh" "$@"
fi

runs=1; delay=25; jitter=2; small=10000; big_mib=256; bin=""; out=bench/WAN.md; label=""
compare=""; compare_name=""
limit=300  # seconds for any one timed program
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --delay) delay="$2"; shift ;;
    --jitter) jitter="$2"; shift ;;
    --small) small="$2"; shift ;;
    --big-mib) big_mib="$2"; shift ;;
    --bin) bin="$2"; shift ;;
    --out) out="$2"; shift ;;
    --label) label="$2"; shift ;;
    --compare) compare="$(realpath "$2")/zelmora-sync-bench-client"; compare_name="$3"; shift 2 ;;
    *) sed -n '2,30p' "$0" >&2; exit 2 ;;
  esac
  shift
done
for tool in vde_switch wirefilter rsync ip; do
  command -v "$tool" >/dev/null || { echo "wan.sh: $tool is missing (scripts/setup.sh bench)" >&2; exit 1; }
done

started=$(date +%s)
if [ -z "$bin" ]; then
  echo "== building (Release, build-bench)"
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZELMORA_BUILD_TRAY=OFF >/dev/null
  cmake --build build-bench -j2 --target zelmora-sync-server zelmora-sync-bench-client >/dev/null
  bin=build-bench
fi
server_bin="$(realpath "$bin/zelmora-sync-server")"
client_bin="$(realpath "$bin/zelmora-sync-bench-client")"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zelmora-wan-XXXXXX")"
results="$scratch/results.env"
tag="zw$$"
ns_server="$tag-server"; ns_client="$tag-client"; ns_link="$tag-link"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -- "$p" 2>/dev/null || true; done
  [ -f "$scratch/switch.pid" ] && kill "$(cat "$scratch/switch.pid")" 2>/dev/null || true
  sleep 0.2
  for ns in "$ns_server" "$ns_client" "$ns_link"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

source bench/timing.sh
in_client() { ip netns exec "$ns_client" "$@"; }
in_link() { ip netns exec "$ns_link" "$@"; }

echo "== the link: ${delay}+${jitter} ms each way"
for ns in "$ns_server" "$ns_client" "$ns_link"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done
ip link add zws0 netns "$ns_server" type veth peer name zws1 netns "$ns_link"
ip link add zwc0 netns "$ns_client" type veth peer name zwc1 netns "$ns_link"
ip -n "$ns_server" addr add 198.51.100.1/24 dev zws0
ip -n "$ns_client" addr add 198.51.100.2/24 dev zwc0
ip -n "$ns_link" link add brs type bridge
ip -n "$ns_link" link add brc type bridge
in_link ip tuntap add dev tapa mode tap
in_link ip tuntap add dev tapb mode tap
ip -n "$ns_link" link set zws1 master brs
ip -n "$ns_link" link set tapa master brs
ip -n "$ns_link" link set zwc1 master brc
ip -n "$ns_link" link set tapb master brc
for dev in zws1 zwc1 brs brc tapa tapb; do ip -n "$ns_link" link set "$dev" up; done
ip -n "$ns_server" link set zws0 up
ip -n "$ns_client" link set zwc0 up
in_link vde_switch --daemon --hub --tap tapa --sock "$scratch/switch" \
  --pidfile "$scratch/switch.pid" </dev/null >"$scratch/switch.log" 2>&1
for _ in $(seq 50); do [ -S "$scratch/switch/ctl" ] && break; sleep 0.1; done
# Its own session, so that the pipe's two ends go together.
ip netns exec "$ns_link" setsid sh -c "sleep infinity | wirefilter -v '$scratch/switch:tap://tapb' -d $delay+$jitter" \
  </dev/null >"$scratch/wirefilter.log" 2>&1 &
pids+=("-$!")

# The round trip as a program sees it: one byte there and back.
ip netns exec "$ns_server" python3 -c '
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("198.51.100.1", 5555)); s.listen(1); c, _ = s.accept()
while c.recv(16): c.sendall(b"x")
' &
echo_pid=$!
rtt=$(in_client python3 -c '
import socket, time
for attempt in range(50):
    try:
        s = socket.create_connection(("198.51.100.1", 5555), timeout=5); break
    except OSError:
        time.sleep(0.1)
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
samples = []
for _ in range(10):
    t = time.monotonic(); s.sendall(b"x"); s.recv(16); samples.append(time.monotonic() - t)
s.close(); samples.sort(); print(round(samples[len(samples) // 2] * 1000, 1))
')
wait "$echo_pid" || true

record date "$(date -u '+%Y-%m-%d %H:%M UTC')"
record label "${label:-$(commit_label)}"
record delay "$delay+$jitter"
record rtt_ms "$rtt"
record small "$small"
record big_mib "$big_mib"
record runs "$runs"
record compare "$compare_name"
record_cpus
echo "   round trip ${rtt} ms"

echo "== generating $small small files and one of $big_mib MiB"
python3 bench/make_tree.py small "$scratch/server/small" "$small"
python3 bench/make_tree.py big "$scratch/server/big" 1 "$big_mib"
find "$scratch/server" -type f -exec cat {} + > /dev/null

ip netns exec "$ns_server" "$server_bin" --root "$scratch/server" --bind 198.51.100.1 --port 1974 \
  > "$scratch/server.out" 2> "$scratch/server.log" &
server_pid=$!; pids+=("$server_pid")
rsyncd_conf "$scratch/rsyncd.conf" "$scratch/server"
ip netns exec "$ns_server" rsync --daemon --no-detach --address=198.51.100.1 --port=873 \
  --config="$scratch/rsyncd.conf" &
rsyncd_pid=$!; pids+=("$rsyncd_pid")
for _ in $(seq 100); do grep -q listening "$scratch/server.out" 2>/dev/null && break; sleep 0.1; done
for _ in $(seq 50); do in_client rsync rsync://198.51.100.1/ >/dev/null 2>&1 && break; sleep 0.1; done

client() {  # KEY PROJECT DIR [PROGRAM]
  server_timed "$1" "$server_pid" ip netns exec "$ns_client" timeout "$limit" "${4:-$client_bin}" \
    --host 198.51.100.1 --port 1974 --project "$2" --dir "$3" > "$scratch/$1.log"
}
pull() {  # KEY MODULE DIR
  server_timed "$1" "$rsyncd_pid" ip netns exec "$ns_client" timeout "$limit" rsync -a \
    "rsync://198.51.100.1/$2/" "$3/"
  flush_timed "$3" "$1"
}
files() { find "$1" -type f | wc -l; }

for r in $(seq "$runs"); do
  echo "== run $r: first sync of $small small files"
  rm -rf "$scratch/client-small" "$scratch/rsync-small"; sync
  client "first_client@$r" small "$scratch/client-small"
  test "$(files "$scratch/client-small")" -eq "$small"
  sync
  pull "first_rsync@$r" small "$scratch/rsync-small"
  test "$(files "$scratch/rsync-small")" -eq "$small"
  if [ -n "$compare" ]; then
    rm -rf "$scratch/other-small"; sync
    client "first_other@$r" small "$scratch/other-small" "$compare"
    test "$(files "$scratch/other-small")" -eq "$small"
  fi
  echo "== run $r: nothing to do"
  sync
  client "idle_client@$r" small "$scratch/client-small"
  [ -z "$compare" ] || client "idle_other@$r" small "$scratch/other-small" "$compare"
  pull "idle_rsync@$r" small "$scratch/rsync-small"
  diff -rq "$scratch/server/small" "$scratch/client-small" > /dev/null
  echo "== run $r: one file of $big_mib MiB"
  rm -rf "$scratch/client-big" "$scratch/rsync-big"; sync
  client "big_client@$r" big "$scratch/client-big"
  cmp "$scratch/server/big/part1.bin" "$scratch/client-big/part1.bin"
  rm -rf "$scratch/client-big"
  if [ -n "$compare" ]; then
    sync
    client "big_other@$r" big "$scratch/other-big" "$compare"
    cmp "$scratch/server/big/part1.bin" "$scratch/other-big/part1.bin"
    rm -rf "$scratch/other-big"
  fi
  sync
  pull "big_rsync@$r" big "$scratch/rsync-big"
  cmp "$scratch/server/big/part1.bin" "$scratch/rsync-big/part1.bin"
  rm -rf "$scratch/client-big" "$scratch/rsync-big"
done
record_cpus_end
record runtime "$(( $(date +%s) - started ))"

python3 - "$results" > "$out.new" <<'PY'
import statistics, sys
values = {}
for line in open(sys.argv[1]):
    key, _, value = line.rstrip("\n").partition("=")
    values[key] = value
runs = int(values["runs"])
def median(case, side, field="wall"):
    samples = [float(values[f"{case}_{side}@{r}.{field}"]) for r in range(1, runs + 1)]
    return statistics.median(samples)
cases = [("first", f"first sync, {int(values['small']):,} files of 0-4 KiB"),
         ("idle", "nothing to do, the same tree"),
         ("big", f"first sync, one file of {values['big_mib']} MiB")]
print("# Over a delayed link: the sync client beside rsync\n")
print(f"Written by `bench/wan.sh` on {values['date']}, of {values['label']}: a link of "
      f"{values['delay']} ms each way (round trip {values['rtt_ms']} ms as measured), "
      f"server and client each in a network namespace of their own joined through a vde "
      f"hub and wirefilter; {runs} run(s) of each case, the median shown; "
      f"{values['cores_allowed']} cores of {values['cpu']}. Times in seconds; the ratio is "
      f"rsync's time over the client's (above 1: the client is faster). The client's time "
      f"includes making its files durable; rsync's flush (one syncfs) is given apart.\n")
other = values.get("compare", "")
head = "| Case | rsync | rsync flush | client | client ratio | client CPU | server CPU | client peak RSS |"
rule = "|---|---|---|---|---|---|---|---|"
if other:
    head += f" {other} | {other} ratio |"
    rule += "---|---|"
print(head)
print(rule)
for case, name in cases:
    rsync, client = median(case, "rsync"), median(case, "client")
    cpu = median(case, "client", "user") + median(case, "client", "sys")
    row = (f"| {name} | {rsync:.2f} | {median(case, 'rsync', 'flush'):.2f} | {client:.2f} | "
           f"**{rsync / client:.2f}×** | {cpu:.2f} | {median(case, 'client', 'server_cpu'):.2f} | "
           f"{int(median(case, 'client', 'rss')) // 1024} MiB |")
    if other:
        earlier = median(case, "other")
        row += f" {earlier:.2f} | {rsync / earlier:.2f}× |"
    print(row)
print(f"\nThe whole script took {values['runtime']} s.")
PY
mv "$out.new" "$out"
cat "$out"
echo "== written $out"
