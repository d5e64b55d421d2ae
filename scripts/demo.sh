#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the sample folder, packs it with `vekcompress AC`, restores the archive into a second
# folder with `vekcompress AD` and compares every file with the original.
# A failed step shows the command, its exit status and its stderr.
set -euo pipefail
check_name=demo
# shellcheck source=scripts/check_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
build=${1:-build}
codec=$("$build/vekcompress" --version | sed -n 's/^block codec: //p')
echo "demo: $("$build/vekcompress" --version | head -n 1), block codec: $codec"
root=$(pwd)/demo
rm -rf "$root"
mkdir -p "$root/data" "$root/restored"
must "the sample was not made" "$build/vek_sample" "$root/data"
must "the pack failed" "$build/vekcompress" AC "$root/data/"
archive=$(cd "$root/data" && ls ArchiveData-*.z)
echo "archive: $root/data/$archive ($(stat -c %s "$root/data/$archive") bytes)"
cp "$root/data/$archive" "$root/restored/"
must "the restore failed" "$build/vekcompress" AD "$root/restored/" "$archive"
count=0
for f in "$root/data"/*; do
  name=$(basename "$f")
  [ "$name" = "$archive" ] && continue
  same_file "$name differs after restore" "$f" "$root/restored/$name"
  count=$((count + 1))
done
echo "restored: $count files in $root/restored, each identical to the original"
if [ "$codec" = zlib ]; then
  echo "demo: built with zlib alone; install libdeflate-dev and run make demo again for the faster block codec"
fi
