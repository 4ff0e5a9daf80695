#!/usr/bin/env bash
# Web administration benchmarks.
#  1. wrk on loopback, 4 connections, 10 s: the status page of a running
#     module (a new connection per request, as the server closes it) against
#     nginx serving a static file of the same size with keep-alive off, in
#     the same run. 4 is half of one client's 8 places: a place is
#     given back only once the server has closed its connection, and wrk
#     opens the next one as soon as it has read an answer, so with all 8 in
#     use a new connection often finds them still taken and gets 503. The
#     rate counted is that of 2xx answers; the others are given as errors.
#  2. The event log page (Google Benchmark, bench/web_log_dump_bench.cpp):
#     page 1 with 100 entries vs a full log (100 000, the log's bound), a
#     filter matching only the oldest entry, and how long a writer waits
#     during such a walk.
# Usage: bench/web_bench.sh [build folder]   (default: build)
# For bench/report.sh: ZELMORA_WRK_SECONDS (default 10) sets wrk's duration,
# ZELMORA_WEB_RESULTS=FILE appends the figures as key=value lines and
# ZELMORA_BENCH_JSON=FILE keeps the event log benchmark's JSON output.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" -j2 --target zelmora_web_test_host zelmora_bench >/dev/null

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

work="$(mktemp -d /tmp/zelmora-web-bench-XXXXXX)"
host_pid=""
nginx_conf=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null || true
  [ -n "$nginx_conf" ] && nginx -c "$nginx_conf" -p "$work/nginx" -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The module's web server, its event log seeded so that page 1 is full.
"$build/zelmora_web_test_host" "$work/host" 1000 > "$work/host.out" 2>"$work/host.err" &
host_pid=$!
for _ in $(seq 100); do grep -q '^PORT ' "$work/host.out" 2>/dev/null && break; sleep 0.1; done
zport="$(sed -n 's/^PORT //p' "$work/host.out")"
size="$(curl -s "http://127.0.0.1:$zport/index.html" | wc -c)"
log_size="$(curl -s "http://127.0.0.1:$zport/eventlog.html" | wc -c)"

# nginx with a static file of the same size, keep-alive off.
nport="$(free_port)"
mkdir -p "$work/nginx/html" "$work/nginx/logs"
head -c "$size" /dev/zero | tr '\0' 'x' > "$work/nginx/html/index.html"
head -c "$log_size" /dev/zero | tr '\0' 'x' > "$work/nginx/html/eventlog.html"
nginx_conf="$work/nginx/nginx.conf"
cat > "$nginx_conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$nport;
    root $work/nginx/html;
  }
}
CONF
# Readable by nginx's unprivileged worker.
chmod 755 "$work"
chmod -R a+rX "$work/nginx"
nginx -c "$nginx_conf" -p "$work/nginx"
sleep 0.3
curl -sf -o /dev/null "http://127.0.0.1:$nport/index.html" || { echo "nginx does not serve the file" >&2; exit 1; }

seconds="${ZELMORA_WRK_SECONDS:-10}"
results="${ZELMORA_WEB_RESULTS:-/dev/null}"
# CPU seconds of a process so far.
proc_cpu() {
  awk -v tck="$(getconf CLK_TCK)" '{sub(/^.*\) /, ""); print ($12+$13)/tck}' "/proc/$1/stat"
}
nginx_worker="$(pgrep -P "$(cat "$work/nginx/nginx.pid")" | head -1)"
connections=4
# run_wrk KEY URL PID: 2xx answers/s, and the server's CPU per request (PID's
# CPU over the run divided by the requests wrk completed, 503s included).
run_wrk() {
  local before after
  before="$(proc_cpu "$3")"
  wrk -t2 -c"$connections" -d"${seconds}s" -H 'Connection: close' "$2" > "$work/$1.wrk"
  after="$(proc_cpu "$3")"
  cat "$work/$1.wrk" >&2
  local rps requests duration non2xx socket errors
  requests="$(sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' "$work/$1.wrk")"
  # "N requests in 10.10s" (or ms, m): wrk's own duration of the run.
  duration="$(sed -n 's/^ *[0-9]* requests in \([0-9.]*[a-z]*\),.*/\1/p' "$work/$1.wrk")"
  non2xx="$(sed -n 's/^ *Non-2xx or 3xx responses: *//p' "$work/$1.wrk")"
  socket="$(sed -n 's/^ *Socket errors: *//p' "$work/$1.wrk")"
  rps="$(python3 -c "
d = '$duration'
secs = float(d[:-2]) / 1000 if d.endswith('ms') else float(d[:-1]) * 60 if d.endswith('m') else float(d[:-1])
print(round(($requests - ${non2xx:-0}) / secs, 2))")"
  errors="${non2xx:+$non2xx non-2xx}${non2xx:+${socket:+; }}${socket:+socket errors: $socket}"
  {
    echo "$1.rps=$rps"
    echo "$1.wrk_rps=$(sed -n 's/^Requests\/sec: *//p' "$work/$1.wrk")"
    echo "$1.connections=$connections"
    echo "$1.requests=$requests"
    echo "$1.non2xx=${non2xx:-0}"
    echo "$1.cpu=$(python3 -c "print(round($after - $before, 3))")"
    echo "$1.latency=$(awk '/^ *Latency/ {print $2 " / " $4}' "$work/$1.wrk")"
    echo "$1.errors=${errors:-none}"
  } >> "$results"
  echo "$rps"
}
echo "== status page ($size bytes) on the module's server"
z_rps="$(run_wrk web_status "http://127.0.0.1:$zport/index.html" "$host_pid")"
echo "== nginx, static file of $size bytes, keep-alive off"
n_rps="$(run_wrk web_status_nginx "http://127.0.0.1:$nport/index.html" "$nginx_worker")"
echo
echo "status page: $z_rps 2xx/s; nginx: $n_rps 2xx/s; ratio $(python3 -c "print(round($z_rps/$n_rps, 2))")"
echo "== event log page 1 ($log_size bytes) on the module's server"
zl_rps="$(run_wrk web_log "http://127.0.0.1:$zport/eventlog.html" "$host_pid")"
echo "== nginx, static file of $log_size bytes"
nl_rps="$(run_wrk web_log_nginx "http://127.0.0.1:$nport/eventlog.html" "$nginx_worker")"
echo "event log page: $zl_rps 2xx/s; nginx: $nl_rps 2xx/s; ratio $(python3 -c "print(round($zl_rps/$nl_rps, 2))")"
{
  echo "web_status.size=$size"
  echo "web_log.size=$log_size"
  echo "web_host.rss=$(awk '/VmHWM/ {print $2}' "/proc/$host_pid/status")"
  echo "web_nginx.rss=$(awk '/VmHWM/ {print $2}' "/proc/$nginx_worker/status")"
} >> "$results"

echo "== event log page"
json_args=()
[ -n "${ZELMORA_BENCH_JSON:-}" ] && json_args=(--benchmark_out="$ZELMORA_BENCH_JSON" --benchmark_out_format=json)
"$build/zelmora_bench" --benchmark_filter='EventLogPage1|EventLogFilterOldestOnly|WriterWait' "${json_args[@]}"
