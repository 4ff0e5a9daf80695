#!/usr/bin/env bash
# Web administration benchmarks.
#  1. wrk on loopback, 64 connections, 10 s: the status page of a running
#     module (a new connection per request, as the server closes it) against
#     nginx serving a static file of the same size with keep-alive off, in the
#     same run.
#  2. The event log page (Google Benchmark, bench/web_log_dump_bench.cpp):
#     page 1 with 100 vs 1 000 000 entries, a filter matching only the oldest
#     entry, and how long a writer waits during such a walk.
# Usage: bench/web_bench.sh [build folder]   (default: build)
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

# The module's web server.
"$build/zelmora_web_test_host" "$work/host" > "$work/host.out" 2>"$work/host.err" &
host_pid=$!
for _ in $(seq 100); do grep -q '^PORT ' "$work/host.out" 2>/dev/null && break; sleep 0.1; done
zport="$(sed -n 's/^PORT //p' "$work/host.out")"
size="$(curl -s "http://127.0.0.1:$zport/index.html" | wc -c)"

# nginx with a static file of the same size, keep-alive off.
nport="$(free_port)"
mkdir -p "$work/nginx/html" "$work/nginx/logs"
head -c "$size" /dev/zero | tr '\0' 'x' > "$work/nginx/html/index.html"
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

run_wrk() { wrk -t2 -c64 -d10s -H 'Connection: close' "$1" | tee /dev/stderr | sed -n 's/^Requests\/sec: *//p'; }
echo "== status page ($size bytes) on the module's server"
z_rps="$(run_wrk "http://127.0.0.1:$zport/index.html")"
echo "== nginx, static file of $size bytes, keep-alive off"
n_rps="$(run_wrk "http://127.0.0.1:$nport/index.html")"
echo
echo "status page: $z_rps req/s; nginx: $n_rps req/s; ratio $(python3 -c "print(round($z_rps/$n_rps, 2))")"

echo "== event log page"
"$build/zelmora_bench" --benchmark_filter='EventLogPage1|EventLogFilterOldestOnly|WriterWait'
