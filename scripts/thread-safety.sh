#!/usr/bin/env bash
# Compiles the tree with clang and its lock analysis in build-clang-tsa/:
# -Wthread-safety checks every GUARDED_BY, REQUIRES and EXCLUDES of the code
# (platform/thread_annotations.h, the lock types of platform/mutex.h), and a
# finding fails the build. The quick form for a developer: it compiles and
# links at -O0 without a sanitizer and runs nothing. CI runs the same analysis
# in its AddressSanitizer build, whose suite then runs (scripts/sanitize.sh).
#
# Left out: the benchmarks (no lock of their own; the code they time is
# compiled here for the tests).
# Environment: JOBS (default: the number of cores), ZELMORA_WARNINGS_AS_ERRORS
# (default 1: clang's other warnings are errors too; 0 leaves only the lock
# analysis's as errors).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
jobs="${JOBS:-$(nproc)}"
build=build-clang-tsa

cc=$(command -v clang-14 || command -v clang || true)
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cc" ] || [ -z "$cxx" ]; then
  echo "thread-safety build: clang is missing (scripts/setup.sh test installs clang-14)" >&2
  exit 1
fi

werror=$([ "${ZELMORA_WARNINGS_AS_ERRORS:-1}" = 1 ] && echo ON || echo OFF)
# Debug without -g: the analysis needs no optimiser and no debug information.
CC="$cc" CXX="$cxx" cmake -S . -B "$build" -DZELMORA_THREAD_SAFETY=ON -DZELMORA_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror" >/dev/null
cmake --build "$build" -j"$jobs"
echo "thread-safety build: no finding ($("$cxx" --version | head -1))"
