#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/
# and runs each for a bounded time on its corpus. A crash, leak, hang or
# sanitizer report (or a broken property: the targets abort) fails the
# script; the reproducer is left in build-fuzz/artifacts/.
#
# Usage: bash fuzz/run.sh [--record] [seconds-per-target] [target...]
# ZELMORA_FUZZ_PARALLEL=N runs N targets at a time (for long runs on a
# machine with cores to spare).
#
# Every run leaves its figures in build-fuzz/results/<target>.txt. With
# --record, fuzz/RESULTS.md is then written anew from those figures: one row
# per target that exists (a target without figures says so), with what it
# checks taken from its source's head comment. New corpus entries found go
# to build-fuzz/corpus/<target>/, not into the committed seeds of
# fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
record=0
if [ "${1:-}" = "--record" ]; then
  record=1
  shift
fi
seconds="${1:-10}"
shift || true

build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" >/dev/null
mapfile -t all_targets <"$build/fuzz_targets.txt"
if [ "$#" -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi
cmake --build "$build" -j"${ZELMORA_FUZZ_JOBS:-2}" --target "${targets[@]}"

# Per-target options: the framing targets need long inputs (lines of 16 KiB).
declare -A extra=(
  [receive_stream_fuzz]="-max_len=40000"
  [reply_fuzz]="-max_len=40000"
  [xml_node_fuzz]="-max_len=16384"
  [task_stream_fuzz]="-max_len=16384"
  [http_request_fuzz]="-max_len=8192"
  [request_line_fuzz]="-max_len=8192"
  [snapshot_reader_fuzz]="-max_len=8192"
)

# The source of a target, by its name.
source_of() {
  find core web tasks snapshot xml exchange eventlog platform tools -name "$1.cpp" | head -n 1
}

# Figures of the last "#N ... cov: ... ft: ... corp: ..." line and the final
# statistics of a log, as "key=value" lines.
figures_of() {
  local log="$1"
  awk '
    / cov: / {
      for (i = 1; i <= NF; i++) {
        if ($i == "cov:") cov = $(i + 1)
        if ($i == "ft:") ft = $(i + 1)
        if ($i == "corp:") corp = $(i + 1)
      }
    }
    /^stat::number_of_executed_units:/ { execs = $2 }
    /^stat::average_exec_per_sec:/ { rate = $2 }
    /^stat::peak_rss_mb:/ { rss = $2 }
    END {
      printf "executions=%s\nexec_per_sec=%s\ncov=%s\nft=%s\ncorpus=%s\npeak_rss_mb=%s\n",
        execs, rate, cov, ft, corp, rss
    }' "$log"
}

mkdir -p "$build/artifacts" "$build/results"
commit="$(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
if ! git diff --quiet HEAD 2>/dev/null; then commit="$commit+changes"; fi
# One target's run; its figures go to $build/results/<target>.txt, its
# outcome (clean or FAULT) among them.
fuzz_one() {
  local target="$1"
  local work="$build/corpus/$target"
  mkdir -p "$work"
  local seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds+=("fuzz/corpus/$target")
  local dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict+=("-dict=fuzz/dict/$target.dict")
  echo "== $target (${seconds}s)"
  local started outcome=clean
  started=$(date +%s)
  if ! "$build/$target" "$work" "${seeds[@]}" "${dict[@]}" ${extra[$target]:-} \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
      >"$build/$target.log" 2>&1; then
    tail -n 60 "$build/$target.log"
    outcome=FAULT
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$build/$target.log" | tail -n 3
  fi
  {
    echo "asked_seconds=$seconds"
    echo "real_seconds=$(($(date +%s) - started))"
    figures_of "$build/$target.log"
    echo "outcome=$outcome"
    echo "date=$(date -u +%Y-%m-%dT%H:%MZ)"
    echo "commit=$commit"
  } >"$build/results/$target.txt"
}

# ZELMORA_FUZZ_PARALLEL targets at a time (default one: each has the
# cores to itself, as in CI); their output lines may then interleave.
parallel="${ZELMORA_FUZZ_PARALLEL:-1}"
for target in "${targets[@]}"; do
  rm -f "$build/results/$target.txt"
  if [ "$parallel" -le 1 ]; then
    fuzz_one "$target"
  else
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    fuzz_one "$target" &
  fi
done
wait
failed=()
for target in "${targets[@]}"; do
  grep -qx 'outcome=clean' "$build/results/$target.txt" 2>/dev/null || failed+=("$target")
done

# RESULTS.md from the figures of every target's last run.
write_results() {
  local out=fuzz/RESULTS.md
  {
    echo "# Fuzz results"
    echo
    echo "Written by \`bash fuzz/run.sh --record [seconds] [target...]\` from the last run of"
    echo "each target on this machine (build-fuzz/results/); do not edit by hand."
    echo
    echo "${#all_targets[@]} libFuzzer targets (clang 14, \`-fsanitize=fuzzer,address,undefined\`,"
    echo "UBSan without recovery), one per entrance of outside input. Each aborts when a"
    echo "property it checks breaks; the properties are listed in the head comment of its"
    echo "source. \`bash fuzz/run.sh 10\` (called by \`.ci/run\`) fuzzes each for 10 s."
    echo "Coverage is libFuzzer's edge count (\`cov\`) and features (\`ft\`) at the end of"
    echo "the run; \`real s\` is the wall-clock time the run took (the machine is shared,"
    echo "so the rates vary)."
    echo
    echo "| target | source | asked s | real s | executions | exec/s | cov | ft | corpus | peak RSS MB | result | date (UTC) | commit |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    local target file
    for target in "${all_targets[@]}"; do
      file="$build/results/$target.txt"
      if [ -f "$file" ]; then
        # shellcheck disable=SC1090
        (
          . "$file"
          echo "| \`$target\` | \`$(source_of "$target")\` | $asked_seconds | $real_seconds | $executions | $exec_per_sec | $cov | $ft | $corpus | $peak_rss_mb | $outcome | $date | $commit |"
        )
      else
        echo "| \`$target\` | \`$(source_of "$target")\` | — | — | — | — | — | — | — | — | no recorded run | — | — |"
      fi
    done
    echo
    echo "## What each target checks"
    echo
    for target in "${all_targets[@]}"; do
      echo "### \`$target\`"
      echo
      # The head comment, up to the first line that is not a comment.
      sed -n '1,/^[^/]/p' "$(source_of "$target")" | grep '^//' | sed -E 's#^// ?##'
      echo
    done
  } >"$out"
  echo "wrote $out"
}
if [ "$record" = 1 ]; then write_results; fi

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
