#!/bin/sh
# Copies a UTF-8 source file as Windows-1250, so that clang (which has no
# -fexec-charset other than UTF-8) stores the narrow string literals in the
# system's code page, as the main build does. Characters with no
# Windows-1250 form can stand only in comments; they are transliterated.
# Usage: to_cp1250.sh <source> <target>
set -eu
tmp="$2.tmp"
mkdir -p "$(dirname "$2")"
iconv -f UTF-8 -t CP1250 "$1" >"$tmp" 2>/dev/null ||
  iconv -f UTF-8 -t CP1250//TRANSLIT "$1" >"$tmp"
# An unchanged copy keeps its time, so nothing that includes it is rebuilt.
if cmp -s "$tmp" "$2"; then rm -f "$tmp"; else mv -f "$tmp" "$2"; fi
