#!/usr/bin/env bash
# Makes the sample folder, packs it with `vekcompress AC` and shows the archive.
set -euo pipefail
build=${1:-build}
root=$(pwd)/demo
rm -rf "$root"
mkdir -p "$root/data"
"$build/vek_sample" "$root/data"
"$build/vekcompress" AC "$root/data/"
archive=$(cd "$root/data" && ls ArchiveData-*.z)
echo "archive: $root/data/$archive ($(stat -c %s "$root/data/$archive") bytes)"
