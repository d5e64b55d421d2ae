#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the fuzzers' seed corpora: valid archives and slightly damaged copies of them for the
# restore target, and typical command texts for the command-line target.
#   scripts/make_seeds.sh BUILD_DIR OUT_DIR
set -euo pipefail
check_name=seeds
# shellcheck source=scripts/check_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out/restore" "$out/command_line" "$out/work"
work=$out/work
"$build/vek_sample" "$work/" 300000
"$build/vekcompress" AC "$work/" >/dev/null
full=$(ls "$work"/ArchiveData-*.z)
cp "$full" "$out/restore/full.z"
# Small archives: one member, a last member only, an empty file.
for name in CableBoxArchive1.dat VekArchive.cnf; do
  mkdir -p "$work/one" && rm -f "$work/one"/*
  head -c 70000 "$work/$name" >"$work/one/CableBoxArchive1.dat"
  "$build/vekcompress" AC "$work/one/" >/dev/null
  cp "$work/one"/ArchiveData-*.z "$out/restore/one-$name.z"
done
mkdir -p "$work/empty" && : >"$work/empty/CableBoxArchive1.dat"
"$build/vekcompress" AC "$work/empty/" >/dev/null
cp "$work/empty"/ArchiveData-*.z "$out/restore/empty-member.z"
: >"$out/restore/zero-length.z"
small=$out/restore/one-VekArchive.cnf.z
size=$(stat -c %s "$small")
# Damaged copies: cut at a few places, and single bytes changed.
for cut in 2 4 10 25 29 33 $((size / 2)) $((size - 1)); do
  head -c "$cut" "$small" >"$out/restore/cut-$cut.z"
done
for at in 0 3 5 24 25 28 29 32 40 $((size / 2)) $((size - 2)); do
  cp "$small" "$out/restore/flip-$at.z"
  printf '\xff' | dd of="$out/restore/flip-$at.z" bs=1 seek="$at" conv=notrunc status=none
done
rm -rf "$work"
i=0
for text in "AC /srv/data/" "AC" "ACX C:\\Data\\" "AD C:\\My Data\\ x.z" "AD  x.z" "AD abcdef" \
  "ADé abc" "ac x/" " AD x y" "AD a b c d" "AT /srv/data/ x.z" "AL a b c" "at x y"; do
  printf '%s' "$text" >"$out/command_line/seed-$i"
  i=$((i + 1))
done
