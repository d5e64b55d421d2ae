#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs each fuzz target for a set time on the seed corpus and prints libFuzzer's figures.
# A crash fails the run; the crashing input is kept in fuzz-artifacts/. With PROCESSES above 1
# each target runs in that many processes at once (libFuzzer's fork mode) for the whole time,
# counting every crash it meets rather than stopping at the first, and the run fails after
# both targets when any target crashed.
#   scripts/fuzz.sh FUZZ_BUILD_DIR SECONDS [PROCESSES]
set -euo pipefail
check_name=fuzz
# shellcheck source=scripts/check_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
build=$(cd "$1" && pwd)
seconds=${2:-60}
processes=${3:-1}
root=$(pwd)
seeds=$build/seeds
bash scripts/make_seeds.sh "$build" "$seeds"
mkdir -p "$root/fuzz-artifacts"
# The restore target syncs every file it restores: a memory-backed scratch folder keeps it fast.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
crashed=0
for target in restore command_line; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "fuzz: $target for $seconds s"
  command=("$build/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=20
    -rss_limit_mb=2048 -artifact_prefix="$root/fuzz-artifacts/$target-")
  if [ "$processes" -gt 1 ]; then command+=(-fork="$processes" -ignore_crashes=1); fi
  command+=("$corpus" "$seeds/$target")
  status=0
  "${command[@]}" 2>"$build/fuzz-$target.log" || status=$?
  if [ $status -ne 0 ]; then
    fail "$target failed (its log: $build/fuzz-$target.log)" \
      "$(show_failure "$status" "$(tail -n 60 "$build/fuzz-$target.log")" "${command[@]}")"
  fi
  # Fork mode reports the executions on its last progress line, with the crashes among them.
  { grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss' "$build/fuzz-$target.log" ||
    grep -E '^#[0-9]+: cov:' "$build/fuzz-$target.log" | tail -n 1; } | sed "s/^/fuzz: $target: /"
  crashes=$(grep -c '^SUMMARY: ' "$build/fuzz-$target.log" || true)
  echo "fuzz: $target: crashes: $crashes"
  [ "$crashes" -eq 0 ] || crashed=1
done
[ $crashed -eq 0 ] || fail "a target crashed (the inputs are in fuzz-artifacts/)"
