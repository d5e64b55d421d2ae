#!/usr/bin/env bash
# Runs the Windows vekcompress.exe and vekcompressw.exe (the same program for the GUI
# subsystem) under wine beside the Linux build: archives packed on one system restore byte for
# byte on the other, with member names that hold Windows-1252 characters, and the exit status
# follows the same rule on both. Then the Windows path cases: paths Windows cannot hold, a
# read-only target, a "\\?\" folder, the manifest, and names under the double-byte code
# page 932.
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

# Both programs' manifests declare long paths and set no code page.
for p in vekcompress.exe vekcompressw.exe; do
  grep -aq '<longPathAware' "$windows/$p" || fail "$p: no longPathAware in the manifest"
  if grep -aq 'activeCodePage' "$windows/$p"; then fail "$p: the manifest sets a code page"; fi
done
program=vekcompress.exe

# expect_failure DIR MESSAGE ARGS...: runs the program in DIR, wants exit 1 and MESSAGE (lines
# joined by '|') on stderr.
expect_failure() {
  local dir=$1 want=$2; shift 2
  set +e
  err=$(cd "$dir" && exe "$@" 2>&1 >/dev/null); status=$?
  set -e
  [ $status = 1 ] || fail "$* exited $status"
  err=$(printf '%s' "$err" | tr -d '\r' | paste -sd '|')
  [ "$err" = "$want" ] || fail "$*: unexpected stderr: $err"
}

# Paths Windows cannot hold fail before any file is written: "AC \"\"" takes the quotes as
# the folder, and folders named like devices.
mkdir "$work/paths"
expect_failure "$work/paths" "vekcompress: Couldn't open the archive \"\"ArchiveData-$day.z" AC ""
[ -z "$(ls -A "$work/paths")" ] || fail "AC \"\" wrote $(ls -A "$work/paths")"
for device in 'COM²' 'LPT³' 'nul.d'; do
  mkdir "$work/paths/$device"
  cp "$work/sample"/* "$work/paths/$device/"
  before=$(ls -A "$work/paths/$device")
  folder="$(winpath "$work/paths/$device/")"
  expect_failure "$work" "vekcompress: Couldn't open the archive ${folder}ArchiveData-$day.z" AC "$folder"
  [ "$(ls -A "$work/paths/$device")" = "$before" ] || fail "AC $folder wrote a file"
done

# A read-only target is not replaced, and nothing after it is restored.
mkdir "$work/read-only"
cp "$work/on-windows/linux.z" "$work/read-only/"
printf 'old' >"$work/read-only/café-DatabaseArchive.dat"
chmod a-w "$work/read-only/café-DatabaseArchive.dat"
expect_failure "$work" "vekcompress: Can't open archive file|vekcompress: UnCompressStreamIntoFiles failed" \
  AD "$(winpath "$work/read-only/")" linux.z
[ "$(cat "$work/read-only/café-DatabaseArchive.dat")" = old ] || fail "the read-only file was replaced"
[ "$(ls -A "$work/read-only" | wc -l)" = 2 ] || fail "files restored after the read-only one"

# A folder in the "\\?\" form restores, and so does one given without its separator.
mkdir "$work/literal" "$work/bare"
cp "$work/on-windows/linux.z" "$work/literal/"
exe AD "\\\\?\\$(winpath "$work/literal/")" linux.z || fail "restore into a \\?\ folder failed"
check "$work/literal"
cp "$work/on-windows/linux.z" "$work/barelinux.z"
exe AD "$(winpath "$work/bare")" linux.z || fail "restore into a folder without its separator failed"
check "$work/bare"

# Under the double-byte code page 932 names are converted whole: デ ー タ is stored as
# 83 66 81 5B 83 5E and restores as itself. Wine takes its code page from the Unix locale,
# which is compiled into the scratch folder when the system has none.
mkdir "$work/locale"
if localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" >/dev/null 2>&1; then
  jp() { LOCPATH="$work/locale" LC_ALL=ja_JP.UTF-8 "$wine" "$@"; }
  jp "$windows/vek_tests.exe" --gtest_brief=1 --gtest_filter='CodePageTest.*:NameFieldTest.*' \
    >"$work/jp-tests.txt" 2>&1 || { cat "$work/jp-tests.txt" >&2; fail "code page tests under 932"; }
  grep -q 'the ANSI code page is not 932' "$work/jp-tests.txt" && fail "wine did not take code page 932"
  mkdir "$work/jp" "$work/jp-out"
  for f in "$work/sample"/*; do cp "$f" "$work/jp/データ-$(basename "$f")"; done
  jp "$windows/vekcompress.exe" AC "$(winpath "$work/jp/データ-")" || fail "pack under 932 failed"
  LC_ALL=C grep -aqF $'\x83\x66\x81\x5B\x83\x5E-DatabaseArchive.dat' "$work/jp/データ-ArchiveData-$day.z" ||
    fail "the name is not stored in code page 932"
  cp "$work/jp/データ-ArchiveData-$day.z" "$work/jp-out/jp.z"
  jp "$windows/vekcompress.exe" AD "$(winpath "$work/jp-out/")" jp.z || fail "restore under 932 failed"
  for f in "$work/jp"/データ-*.dat "$work/jp"/データ-*.cnf; do
    cmp -s "$f" "$work/jp-out/$(basename "$f")" || fail "$(basename "$f") differs after 932"
  done
  jp932="code page 932 round trip identical"
else
  jp932="code page 932 skipped: no ja_JP locale source for localedef"
fi

echo "wine round trip: Linux -> Windows and Windows -> Linux identical, vekcompressw.exe too;" \
  "exit statuses as on Linux; Windows path cases as expected; $jp932"
