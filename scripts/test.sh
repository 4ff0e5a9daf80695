#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test.
# ZELMORA_SANITIZE=1 runs scripts/sanitize.sh asan instead (AddressSanitizer +
# UndefinedBehaviorSanitizer, built with clang, in build-asan/). Warnings are errors, as in CI
# (ZELMORA_WARNINGS_AS_ERRORS=0 lets a build with warnings finish).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

# Lets ccache reuse objects between clones of the tree on one machine.
export CCACHE_BASEDIR="$PWD"

if [ "${ZELMORA_SANITIZE:-0}" = 1 ]; then
  exec bash scripts/sanitize.sh asan
fi
build_dir=build
cmake_args=(-DCMAKE_COMPILE_WARNING_AS_ERROR="$([ "${ZELMORA_WARNINGS_AS_ERRORS:-1}" = 1 ] && echo ON || echo OFF)")
if [ -f web/browser-test/package.json ]; then
  (cd web/browser-test && npm install --no-audit --no-fund --silent)
fi
cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)"
