#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The format and script checks of `make test`: every C++ file under src/, tests/, tools/ and
# fuzz/ is as clang-format (with the root .clang-format) would write it, and every shell script
# under scripts/, contrib/ and .ci/ (named *.sh, starting with a sh or bash #! line, or naming
# its shell in a "# shellcheck shell=" line, as a completion file does) passes shellcheck.
# Each of those files names its licence in an SPDX line within its first three lines. Any
# finding fails.
#   scripts/check_style.sh
set -euo pipefail
check_name=style
# shellcheck source=scripts/check_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
cd "$(dirname "${BASH_SOURCE[0]}")/.."
format=$(command -v clang-format || command -v clang-format-14 || true)
[ -n "$format" ] || fail "clang-format not found (Debian: apt-get install clang-format)"
command -v shellcheck >/dev/null || fail "shellcheck not found (Debian: apt-get install shellcheck)"

mapfile -t sources < <(find src tests tools fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
[ ${#sources[@]} -gt 0 ] || fail "no C++ sources found"
must "files not formatted as clang-format would (clang-format -i FILE fixes one)" \
  "$format" --dry-run -Werror "${sources[@]}"

scripts=()
for dir in scripts contrib .ci; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' f; do
    case $f in
      *.sh) scripts+=("$f") ;;
      *)
        if head -n 1 "$f" | grep -qE '^#! *(/usr)?/bin/(env +)?(ba|da)?sh( |$)' ||
          head -n 5 "$f" | grep -qE '^# shellcheck shell=(ba|da)?sh'; then
          scripts+=("$f")
        fi
        ;;
    esac
  done < <(find "$dir" -type f -print0 | sort -z)
done
[ ${#scripts[@]} -gt 0 ] || fail "no shell scripts found"
status=0
findings=$(shellcheck "${scripts[@]}" 2>&1) || status=$?
[ $status -eq 0 ] || fail "shellcheck findings" "$(show_failure "$status" "$findings" shellcheck "${scripts[@]}")"
unlicensed=()
for f in "${sources[@]}" "${scripts[@]}" CMakeLists.txt Makefile; do
  head -n 3 "$f" | grep -q 'SPDX-License-Identifier: MIT' || unlicensed+=("$f")
done
[ ${#unlicensed[@]} -eq 0 ] || fail "no SPDX-License-Identifier: MIT line in the first three lines of" \
  "$(printf '  %s\n' "${unlicensed[@]}")"
echo "style: ${#sources[@]} C++ files formatted, ${#scripts[@]} shell scripts clean under shellcheck," \
  "every one with its SPDX line"
