#!/usr/bin/env bash
# Makes the sample folder, packs it with `vekcompress AC`, restores the archive into a second
# folder with `vekcompress AD` and compares every file with the original.
set -euo pipefail
build=${1:-build}
codec=$("$build/vekcompress" --version | sed -n 's/^block codec: //p')
echo "demo: $("$build/vekcompress" --version | head -n 1), block codec: $codec"
root=$(pwd)/demo
rm -rf "$root"
mkdir -p "$root/data" "$root/restored"
"$build/vek_sample" "$root/data"
"$build/vekcompress" AC "$root/data/"
archive=$(cd "$root/data" && ls ArchiveData-*.z)
echo "archive: $root/data/$archive ($(stat -c %s "$root/data/$archive") bytes)"
cp "$root/data/$archive" "$root/restored/"
"$build/vekcompress" AD "$root/restored/" "$archive"
count=0
for f in "$root/data"/*; do
  name=$(basename "$f")
  [ "$name" = "$archive" ] && continue
  cmp -s "$f" "$root/restored/$name" || { echo "demo: $name differs after restore" >&2; exit 1; }
  count=$((count + 1))
done
echo "restored: $count files in $root/restored, each identical to the original"
if [ "$codec" = zlib ]; then
  echo "demo: built with zlib alone; install libdeflate-dev and run make demo again for the faster block codec"
fi
