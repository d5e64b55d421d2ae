#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs clang-tidy with the project's .clang-tidy over every source file under src/ that each
# build compiles, and fails on any finding. A cross build's compilation database (the mingw-w64
# one) is read for its Windows target, with the cross compiler's C++ library and Windows
# headers, so the Windows backends are tidied too.
#   scripts/tidy.sh JOBS BUILD_DIR...
set -euo pipefail
check_name=tidy
# shellcheck source=scripts/check_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
jobs=$1
shift
[ $# -gt 0 ] || fail "usage: scripts/tidy.sh JOBS BUILD_DIR..."
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
[ -n "$tidy" ] || fail "clang-tidy not found (Debian: apt-get install clang-tidy)"
root=$(pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# cross_arguments COMPILER: clang-tidy's extra arguments that parse as COMPILER does for its
# target: the target itself and the compiler's own C++ and system header folders (but not its
# builtin headers: clang has its own).
cross_arguments() {
  local compiler=$1 target dir
  target=$("$compiler" -dumpmachine)
  echo "--extra-arg-before=--target=$target"
  echo "--extra-arg=-nostdlibinc"
  echo | "$compiler" -xc++ -E -v - 2>&1 | sed -n '/#include <\.\.\.> search/,/End of search/p' | sed '1d;$d' |
    while read -r dir; do
      dir=$(realpath "$dir")
      case $dir in
        */lib/gcc/*/include | */lib/gcc/*/include-fixed) ;;
        *) echo "--extra-arg=-isystem$dir" ;;
      esac
    done
}

total=0
for build in "$@"; do
  db=$build/compile_commands.json
  [ -f "$db" ] || fail "no $db; build first"
  # The files of src/ in the compilation database: the backends of other systems are not in it.
  mapfile -t files < <(grep -o '"file": *"[^"]*"' "$db" | sed 's/"file": *"\(.*\)"/\1/' | grep "^$root/src/" | sort -u)
  [ ${#files[@]} -gt 0 ] || fail "no sources of src/ in $db"
  compiler=$(grep -m 1 -o '"command": *"[^ "]*' "$db" | sed 's/"command": *"//')
  extra=()
  if [[ $compiler == *mingw32* ]]; then mapfile -t extra < <(cross_arguments "$compiler"); fi
  status=0
  printf '%s\n' "${files[@]}" |
    xargs -P "$jobs" -n 4 "$tidy" -p "$build" --quiet --warnings-as-errors='*' "${extra[@]}" >"$log" 2>&1 ||
    status=$?
  if [ $status -ne 0 ]; then
    grep -E 'warning:|error:' "$log" >&2 || cat "$log" >&2
    fail "findings above in $build (clang-tidy exit status $status)"
  fi
  total=$((total + ${#files[@]}))
  echo "tidy: $build: ${#files[@]} files of src/, no findings"
done
echo "tidy: $total files in $# builds, no findings"
