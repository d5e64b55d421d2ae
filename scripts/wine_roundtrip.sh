#!/usr/bin/env bash
# Runs the Windows vekcompress.exe and vekcompressw.exe (the same program for the GUI
# subsystem) under wine beside the Linux build: archives packed on one system restore byte for
# byte on the other, with member names that hold Windows-1252 characters, and the exit status
# follows the same rule on both.
#   scripts/wine_roundtrip.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$work/prefix} WINEDEBUG=-all LANG=C.UTF-8
program=vekcompress.exe
exe() { "$wine" "$windows/$program" "$@"; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "wine round trip: $*" >&2; exit 1; }

for p in vekcompress.exe:3 vekcompressw.exe:2; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$windows/${p%:*}" | awk '/DLL Name/ {print $3}' | sort | tr '\n' ' ')
  [ "$dlls" = "KERNEL32.dll USER32.dll msvcrt.dll " ] || fail "${p%:*} is not static: needs $dlls"
  # Subsystem 3 is the console, 2 the GUI (no console window of its own).
  subsystem=$(x86_64-w64-mingw32-objdump -p "$windows/${p%:*}" | awk '/^Subsystem/ {print $2 + 0}')
  [ "$subsystem" = "${p#*:}" ] || fail "${p%:*} is built for subsystem $subsystem, not ${p#*:}"
done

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

# The GUI program packs the same archive, byte for byte.
cp "$work/src/café-ArchiveData-$day.z" "$work/console.z"
rm "$work/src/café-ArchiveData-$day.z"
program=vekcompressw.exe
exe AC "$(winpath "$work/src/café-")" || fail "vekcompressw.exe pack failed"
cmp -s "$work/console.z" "$work/src/café-ArchiveData-$day.z" || fail "vekcompressw.exe packed other bytes"

# The exit status, for both programs: 2 for an unrecognised command, 1 after a notice (on
# stderr without a desktop), 0 otherwise; --version answers on stdout.
for program in vekcompress.exe vekcompressw.exe; do
  set +e
  exe ac x >/dev/null 2>&1; [ $? = 2 ] || fail "$program: unrecognised command did not exit 2"
  err=$(exe AD "$(winpath "$work/")" missing.z 2>&1 >/dev/null); status=$?
  version=$(exe --version 2>/dev/null); vstatus=$?
  set -e
  [ $status = 1 ] || fail "$program: missing archive did not exit 1"
  [ "$(printf '%s' "$err" | tr -d '\r')" = "vekcompress: fopen failed" ] || fail "$program: unexpected stderr: $err"
  [ $vstatus = 0 ] && printf '%s' "$version" | head -n 1 | grep -q '^vekcompress [0-9]' ||
    fail "$program: --version gave $vstatus: $version"
done
echo "wine round trip: Linux -> Windows and Windows -> Linux identical, vekcompressw.exe too; exit statuses as on Linux"
