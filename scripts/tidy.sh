#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every source file under src/ that the
# build compiles, and fails on any finding.
#   scripts/tidy.sh BUILD_DIR [JOBS]
set -euo pipefail
build=$1
jobs=${2:-2}
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
[ -n "$tidy" ] || { echo "tidy: clang-tidy not found (Debian: apt-get install clang-tidy)" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json; build first" >&2; exit 1; }
root=$(pwd)
# The files of src/ in the compilation database: the backends of other systems are not in it.
mapfile -t files < <(grep -o '"file": *"[^"]*"' "$build/compile_commands.json" |
  sed 's/"file": *"\(.*\)"/\1/' | grep "^$root/src/" | sort -u)
[ ${#files[@]} -gt 0 ] || { echo "tidy: no sources of src/ in $build/compile_commands.json" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -n 4 "$tidy" -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  grep -E 'warning:|error:' "$log" >&2 || cat "$log" >&2
  echo "tidy: findings above" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files of src/, no findings"
