#!/usr/bin/env bash
# Builds everything under a sanitizer and runs the whole test suite.
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/,
#                              built with clang and its lock analysis (-Wthread-safety as
#                              errors: a finding fails the build), so that the suite runs
#                              once built by clang as well as by gcc
#   scripts/sanitize.sh tsan   ThreadSanitizer, in build-tsan/, built with gcc
# Every sanitizer report, also one from a child process (the daemon, the sync
# server, the browser test's host) that a test did not look at, is written to
# <build>/sanitizer-reports/ and fails the run. Exit status 0 only when every
# test passed and no report was written.
#
# Left out under ThreadSanitizer: the tray program and its display test. Qt's
# libraries are not built with ThreadSanitizer, and an uninstrumented Qt
# event loop and its threads make it report on Qt's own locking; the tray's
# code is thin glue over the same client library that every other test runs.
# Environment: JOBS (default: the number of cores), CTEST_ARGS (extra ctest
# arguments, e.g. "-R web_tests"), ZELMORA_WARNINGS_AS_ERRORS (default 1:
# warnings are errors, as in CI; 0 lets a build with warnings finish).
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-asan}"
jobs="${JOBS:-$(nproc)}"

case "$mode" in
  asan)
    build=build-asan
    cmake_args=(-DZELMORA_SANITIZE=ON -DZELMORA_THREAD_SAFETY=ON)
    cc=$(command -v clang-14 || command -v clang || true)
    cxx=$(command -v clang++-14 || command -v clang++ || true)
    if [ -z "$cc" ] || [ -z "$cxx" ]; then
      echo "asan build: clang is missing (scripts/setup.sh test installs clang-14)" >&2
      exit 1
    fi
    export CC="$cc" CXX="$cxx"
    ;;
  tsan)
    build=build-tsan
    cmake_args=(-DZELMORA_TSAN=ON -DZELMORA_BUILD_TRAY=OFF)
    ;;
  *)
    echo "usage: $0 [asan|tsan]" >&2
    exit 2
    ;;
esac

if [ -f web/browser-test/package.json ] && command -v npm >/dev/null; then
  (cd web/browser-test && npm install --no-audit --no-fund --silent) || true
fi
werror=$([ "${ZELMORA_WARNINGS_AS_ERRORS:-1}" = 1 ] && echo ON || echo OFF)
# A build folder configured for another compiler (an older gcc build-asan/)
# is configured anew: CMake keeps the compiler it first found.
if [ -n "${CXX:-}" ] && [ -f "$build/CMakeCache.txt" ] &&
  ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=$CXX\$" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -DZELMORA_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror" \
  "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j"$jobs"

reports="$PWD/$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
case "$mode" in
  asan)
    export ASAN_OPTIONS="log_path=$reports/asan:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
    export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
    ;;
  tsan)
    export TSAN_OPTIONS="log_path=$reports/tsan:second_deadlock_stack=1:history_size=4"
    ;;
esac

status=0
(cd "$build" && ctest --output-on-failure -j"$jobs" ${CTEST_ARGS:-}) || status=$?

# A report file that holds only LeakSanitizer's list of suppressions used
# (the tray test suppresses a known leak inside libdbus) reports nothing.
found=0
for report in "$reports"/*; do
  [ -e "$report" ] || continue
  if grep -qE 'ERROR: |runtime error|WARNING: ThreadSanitizer|SUMMARY: ' "$report"; then
    [ "$found" = 1 ] || echo "Sanitizer reports in $reports:" >&2
    found=1
    echo "==== $report" >&2
    head -n 80 "$report" >&2
  fi
done
[ "$found" = 0 ] || status=1
exit "$status"
