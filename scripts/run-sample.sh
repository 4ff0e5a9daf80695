#!/usr/bin/env bash
# The main job for a newcomer: installs what is missing, builds the daemon and
# the reference sync server, makes a small sample project under out/sample,
# serves it on 127.0.0.1:1974 and runs the daemon ZelmoraC in the foreground
# (a copy in out/run with its zeClient.xml beside it), which mirrors the
# project into out/mirror (/var/tmp/zelmora-sample-mirror for a clone in
# root's home or a hidden folder). Ctrl-C stops everything this script
# started.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
out=$top/out
sample=$out/sample
mirror=$out/mirror
# The daemon refuses project folders in places such as root's home or a
# hidden folder; a clone there mirrors into /var/tmp instead.
case "$out/" in
  /root/* | */.* | /var/lib/* | /var/spool/* | /var/log/* | /var/cache/* | /var/mail/* | /var/backups/*)
    mirror=/var/tmp/zelmora-sample-mirror ;;
esac
run=$out/run
project=demo

bash scripts/setup.sh run
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target ZelmoraC zelmora-sync-server

# Whether a socket listens on the TCP port, read from the kernel's tables:
# a test connection would be a client the sync server logs as a failure.
port_busy() {
  awk -v port="$(printf ':%04X' "$1")" \
    'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == port { found = 1 }
     END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
for port in 1974 1976; do
  if port_busy "$port"; then
    echo "Port $port on 127.0.0.1 is in use; stop what listens there and try again." >&2
    exit 1
  fi
done

# The sample project, made once: nested folders, Croatian letters in a name
# and one file of a few MB.
if [ ! -d "$sample/$project" ]; then
  mkdir -p "$sample/$project/dokumenti/2024/izvještaji" "$sample/$project/slike"
  printf 'Zelmora sample project\r\n' > "$sample/$project/README.txt"
  printf 'Čćžšđ ČĆŽŠĐ\r\n' > "$sample/$project/dokumenti/Čitaj me - šđčćž.txt"
  printf 'kvartal 1\r\n' > "$sample/$project/dokumenti/2024/izvještaji/q1.txt"
  head -c 4194304 /dev/urandom > "$sample/$project/slike/veliki.bin"
fi
mkdir -p "$mirror" "$run"
# The daemon takes a zeClient.xml only from a folder nobody else may write
# (a umask of 002 would leave it group-writable).
chmod go-w "$run"

pids=()
cleanup() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  echo "Stopped. The mirrored folder stays in $mirror/$project."
}
trap cleanup INT TERM EXIT

build/zelmora-sync-server --root "$sample" --port 1974 --bind 127.0.0.1 \
  > "$out/sync-server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do port_busy 1974 && break; sleep 0.1; done
port_busy 1974 || { echo "The sync server did not start; see $out/sync-server.log" >&2; exit 1; }

# The daemon reads the zeClient.xml beside its program file (Windows-1250,
# CR LF line ends).
cp build/ZelmoraC "$run/ZelmoraC"
printf '%s\r\n' '<xml>' '<serversettings>' '<serveradress>127.0.0.1</serveradress>' \
  '<defaultport>1974</defaultport>' '<defaultpollinterval>1</defaultpollinterval>' \
  '</serversettings>' '<projects>' '<project>' "<name>$project</name>" \
  "<path>$mirror/$project</path>" '</project>' '</projects>' '</xml>' \
  | iconv -f UTF-8 -t CP1250 > "$run/zeClient.xml"

echo "Reference sync server: 127.0.0.1:1974, serving $sample"
echo "Daemon: $run/ZelmoraC (configuration $run/zeClient.xml), running in the foreground"
"$run/ZelmoraC" &
pids+=($!)
daemon=$!

for _ in $(seq 300); do
  [ -f "$mirror/$project/slike/veliki.bin" ] && break
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
if [ -f "$mirror/$project/slike/veliki.bin" ]; then
  echo "First synchronisation done: the mirrored folder is $mirror/$project"
else
  echo "No mirror yet in $mirror/$project; see http://localhost:1976/ for the event log" >&2
fi
echo "Web administration: http://localhost:1976/ (runs every minute; change a file under"
echo "$sample/$project and watch it arrive). Ctrl-C stops the daemon and the server."
wait "$daemon" || true
