#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says.
# Prints the files clang-format would change, with its first complaint for
# each, and exits 1 when any differs.
# Usage: bash scripts/format-check.sh [--fix]
# --fix rewrites those files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

format=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$format" ]; then
  echo "format check: clang-format is missing (scripts/setup.sh test installs it)" >&2
  exit 1
fi

# Tracked files in a checkout; every file on disk in an export of the tree.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:*/node_modules/*')
else
  mapfile -t files < <(find . -name node_modules -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi

if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
  echo "format check: ${#files[@]} files formatted"
  exit 0
fi

differing=()
for f in "${files[@]}"; do
  if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
    differing+=("$f")
  fi
done
if [ "${#differing[@]}" -gt 0 ]; then
  for f in "${differing[@]}"; do
    "$format" --dry-run "$f" 2>&1 | head -3
  done
  echo "format check: ${#differing[@]} of ${#files[@]} files differ from .clang-format (bash scripts/format-check.sh --fix)" >&2
  exit 1
fi
echo "format check: all ${#files[@]} C++ files are formatted"
