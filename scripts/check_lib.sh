# SPDX-License-Identifier: MIT
# Sourced by the check scripts, after they set check_name. Every failed check says what failed,
# the command that ran, its exit status and what it wrote on stderr, so a log shows the cause.
# shellcheck shell=bash

# A command that fails where the script does not check it (set -e stops there) names itself.
: "${check_name:?set check_name before sourcing check_lib.sh}"
check_status=0
set -E
trap 'check_status=$?; echo "$check_name: line $LINENO: exit status $check_status: $BASH_COMMAND" >&2' ERR

# fail MESSAGE [DETAIL]: says what went wrong (and the lines of DETAIL below it) and stops.
fail() {
  trap - ERR
  echo "$check_name: $1" >&2
  [ $# -lt 2 ] || printf '%s\n' "$2" >&2
  exit 1
}

# show_command CMD...: the command as it runs, one word per shell word; a script whose
# commands go through a shell function of its own replaces this to show the real command.
show_command() {
  local words
  words=$(printf '%q ' "$@")
  printf '%s' "${words% }"
}

# must WHAT CMD...: runs CMD, its stdout passing through and its stderr kept, then passed on;
# when CMD fails, says WHAT, the command, its exit status and its stderr, and stops.
must() {
  local what=$1 err status=0
  shift
  { err=$("$@" 2>&1 >&3 3>&-) || status=$?; } 3>&1
  if [ "$status" -ne 0 ]; then
    fail "$what" "$(show_failure "$status" "$err" "$@")"
  fi
  [ -z "$err" ] || printf '%s\n' "$err" >&2
}

# show_failure STATUS STDERR CMD...: the lines that say how CMD failed.
show_failure() {
  local status=$1 err=$2
  shift 2
  echo "  command: $(show_command "$@")"
  echo "  exit status: $status"
  if [ -n "$err" ]; then
    echo "  stderr:"
    printf '%s\n' "$err" | sed 's/^/    /'
  else
    echo "  stderr: (empty)"
  fi
}

# same_file WHAT A B: A and B hold the same bytes, or says WHAT and where they first differ.
same_file() {
  local what=$1 out status=0
  out=$(cmp -- "$2" "$3" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$what (cmp exit status $status: $out)"
}
