#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/
# and runs each for a bounded time on its corpus. A crash, leak, hang or
# sanitizer report fails the script; the reproducer is left in
# build-fuzz/artifacts/. Usage: bash fuzz/run.sh [seconds-per-target] [target...]
# New corpus entries found go to build-fuzz/corpus/<target>/, not into the
# committed seeds of fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
shift || true

build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" >/dev/null
mapfile -t targets < <(if [ "$#" -gt 0 ]; then printf '%s\n' "$@"; else cat "$build/fuzz_targets.txt"; fi)
cmake --build "$build" -j"${ZELMORA_FUZZ_JOBS:-2}" --target "${targets[@]}"

# Per-target options: the framing targets need long inputs (lines of 16 KiB).
declare -A extra=(
  [receive_stream_fuzz]="-max_len=40000"
  [reply_fuzz]="-max_len=40000"
  [xml_node_fuzz]="-max_len=16384"
  [task_stream_fuzz]="-max_len=16384"
  [http_request_fuzz]="-max_len=8192"
)

mkdir -p "$build/artifacts"
failed=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds+=("fuzz/corpus/$target")
  dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict+=("-dict=fuzz/dict/$target.dict")
  echo "== $target (${seconds}s)"
  if ! "$build/$target" "$work" "${seeds[@]}" "${dict[@]}" ${extra[$target]:-} \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
      >"$build/$target.log" 2>&1; then
    tail -n 60 "$build/$target.log"
    failed+=("$target")
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$build/$target.log" | tail -n 3
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
