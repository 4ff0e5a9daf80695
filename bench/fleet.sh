#!/usr/bin/env bash
# A fleet of N ZelmoraC daemons against one zelmora-sync-server, each daemon
# in a network namespace of its own (198.51.100.0/24, nothing in the
# machine's own namespace): started together, a change on the server, a 30 s
# cut of a third of the links. Writes bench/FLEET.md (from
# bench/fleet_results.json, one entry per build label and N). Needs root
# (network namespaces) and iproute2; bounded in time (about 15 minutes at
# most) and stops by itself. See bench/fleet.py for what is measured.
#
# Usage: bench/fleet.sh N [--label TEXT] [--program PATH] [--server PATH]
#                         [--interval MINUTES] [--build FOLDER]
#   --program: the ZelmoraC to run (default: the build folder's), for
#              instance one built from another commit, to compare
#   --label:   the name of that build in FLEET.md (default "this branch")
# Example: bench/fleet.sh 200; bench/fleet.sh 200 --label main \
#            --program /tmp/main/build/ZelmoraC
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  sed -n '2,17p' "$0" >&2
  exit 2
fi
clients="$1"
shift
build=build
program=""
server=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --server) server="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
if [ -z "$program" ] || [ -z "$server" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j4 --target ZelmoraC zelmora-sync-server >/dev/null
  program="${program:-$build/ZelmoraC}"
  server="${server:-$build/zelmora-sync-server}"
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "fleet.sh: network namespaces need root" >&2
  exit 1
fi
# The phases' own limits add up to about 15 minutes; this is the last stop.
exec timeout --signal=TERM --kill-after=60 1200 \
  python3 bench/fleet.py "$clients" --program "$(realpath "$program")" \
  --server "$(realpath "$server")" --store bench/fleet_results.json --report bench/FLEET.md \
  "${args[@]+"${args[@]}"}"
