#!/usr/bin/env bash
# Checks that the C++ lines a change adds or alters are formatted as
# .clang-format says; lines it does not touch are left as they are. The
# change is, on a branch, everything since it left main (uncommitted edits
# included); on main itself, as in a fresh clone, the last commit when it is
# an ordinary one (a merge's lines were checked on their branch). Prints what
# clang-format would write instead and exits 1 when anything differs.
# Usage: bash scripts/format-check.sh [--fix] [base-commit]
# --fix rewrites those lines in place instead. Moved or split files are
# compared with the files they came from, so only the lines that changed
# count.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format check: not a git checkout, nothing to check"
  exit 0
fi
format_diff=$(command -v clang-format-diff || command -v clang-format-diff-14 || true)
if [ -z "$format_diff" ]; then
  echo "format check: clang-format-diff is missing (scripts/setup.sh test installs it)" >&2
  exit 1
fi

fix=()
if [ "${1:-}" = --fix ]; then
  fix=(-i)
  shift
fi
head=$(git rev-parse HEAD)
base="${1:-}"
if [ -z "$base" ]; then
  for ref in main origin/main; do
    if main_commit=$(git rev-parse -q --verify "$ref^{commit}"); then
      [ "$main_commit" = "$head" ] || base=$(git merge-base HEAD "$ref")
      break
    fi
  done
fi
if [ -z "$base" ]; then
  parents=$(git rev-list --parents -n 1 HEAD | wc -w)
  if [ "$parents" -ne 2 ]; then
    echo "format check: nothing to check (the last commit is a merge or the first one)"
    exit 0
  fi
  base=$(git rev-parse HEAD~1)
fi

changes=$(git diff -U0 -M -C --no-color --diff-filter=d "$base" -- '*.cpp' '*.h' ':!*/node_modules/*')
fixes=$(printf '%s\n' "$changes" | "$format_diff" -p1 "${fix[@]}")
if [ -n "$fixes" ]; then
  printf '%s\n' "$fixes"
  echo "format check: the lines above differ from .clang-format (bash scripts/format-check.sh --fix)" >&2
  exit 1
fi
echo "format check: changed lines since ${base:0:12} are formatted"
