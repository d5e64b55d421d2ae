#!/usr/bin/env bash
# Runs the Windows vekcompress.exe under wine beside the Linux build: archives packed on one
# system restore byte for byte on the other, with member names that hold Windows-1252
# characters, and the exit status follows the same rule on both.
#   scripts/wine_roundtrip.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$work/prefix} WINEDEBUG=-all LANG=C.UTF-8
exe() { "$wine" "$windows/vekcompress.exe" "$@"; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "wine round trip: $*" >&2; exit 1; }

dlls=$(x86_64-w64-mingw32-objdump -p "$windows/vekcompress.exe" | awk '/DLL Name/ {print $3}' | sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll USER32.dll msvcrt.dll " ] || fail "not static: needs $dlls"

# The sample's files under names that begin with "café-", so every member name holds é.
mkdir -p "$work/sample" "$work/src"
"$linux/vek_sample" "$work/sample/" 3000000
for f in "$work/sample"/*; do cp "$f" "$work/src/café-$(basename "$f")"; done
day=$(date +%Y%m%d)
check() {  # check FOLDER: every file of the sample is there, byte for byte
  for f in "$work/src"/café-*.dat "$work/src"/café-*.cnf; do
    cmp -s "$f" "$1/$(basename "$f")" || fail "$(basename "$f") differs in $1"
  done
}

# Linux packs, Windows restores.
"$linux/vekcompress" AC "$work/src/café-" || fail "Linux pack failed"
mkdir "$work/on-windows"
cp "$work/src/café-ArchiveData-$day.z" "$work/on-windows/linux.z"
exe AD "$(winpath "$work/on-windows/")" linux.z || fail "Windows restore failed"
check "$work/on-windows"

# Windows packs, Linux restores.
rm "$work/src/café-ArchiveData-$day.z"
exe AC "$(winpath "$work/src/café-")" || fail "Windows pack failed"
mkdir "$work/on-linux"
cp "$work/src/café-ArchiveData-$day.z" "$work/on-linux/windows.z"
"$linux/vekcompress" AD "$work/on-linux/" windows.z || fail "Linux restore failed"
check "$work/on-linux"

# The exit status: 2 for an unrecognised command, 1 after a notice (on stderr without a
# desktop), 0 otherwise.
set +e
exe ac x >/dev/null 2>&1; [ $? = 2 ] || fail "unrecognised command did not exit 2"
err=$(exe AD "$(winpath "$work/")" missing.z 2>&1 >/dev/null); status=$?
set -e
[ $status = 1 ] || fail "missing archive did not exit 1"
[ "$(printf '%s' "$err" | tr -d '\r')" = "vekcompress: fopen failed" ] || fail "unexpected stderr: $err"
echo "wine round trip: Linux -> Windows and Windows -> Linux identical; exit statuses as on Linux"
