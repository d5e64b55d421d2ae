#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Windows vekcompress.exe and vekcompressw.exe (the same program for the GUI
# subsystem) under wine beside the Linux build: archives packed on one system restore byte for
# byte on the other, with member names that hold Windows-1252 characters, and the exit status
# follows the same rule on both. Then the Windows path cases: paths Windows cannot hold, a
# read-only target, a "\\?\" folder, the manifest, and names under the double-byte code
# page 932.
#   scripts/wine_roundtrip.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
# A failed check shows the command, its exit status and its stderr.
set -euo pipefail
check_name="wine round trip"
# shellcheck source=scripts/check_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$(mktemp -d)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# The prefix is removed only once its wineserver has ended: it writes the registry there as it
# goes, which would race the removal.
trap '"$wineserver" -k 2>/dev/null || true; "$wineserver" -w 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$work/prefix} WINEDEBUG=-all LANG=C.UTF-8
# Wine's own service processes (services.exe, and winedevice.exe with its drivers) write to
# the stderr of the command that started them, and a wineserver that ends between two
# commands is started again by the next one, with fresh services. A crash in one of them
# would then read as the checked command's stderr. So one wineserver stays up for the whole
# check, and its services are started here, writing nowhere the checks look.
"$wineserver" -w 2>/dev/null || true
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot >/dev/null 2>&1 || fail "wineboot failed in $WINEPREFIX"
program=vekcompress.exe
exe() { "$wine" "$windows/$program" "$@"; }
windows_program=$(p="Z:$windows/vekcompress.exe" && printf '%s' "${p//\//\\}")
windows_console_mode=$(p="Z:$windows/vek_console_mode.exe" && printf '%s' "${p//\//\\}")
winpath() { local p="Z:$1"; printf '%s' "${p//\//\\}"; }
# The programs run through exe and jp: show what those run.
show_command() {
  local words
  case $1 in
    exe) set -- "$wine" "$windows/$program" "${@:2}" ;;
    jp) set -- env LOCPATH="$work/locale" LC_ALL=ja_JP.UTF-8 "$wine" "${@:2}" ;;
  esac
  words=$(printf '%q ' "$@")
  printf '%s' "${words% }"
}

# The programs are static: every DLL they import is one that each Windows has (no runtime of
# the compiler's, no libraries of their own).
system_dlls=" ADVAPI32.dll KERNEL32.dll SHELL32.dll USER32.dll msvcrt.dll "
for p in vekcompress.exe:3 vekcompressw.exe:2 vekcompress-nightly.exe:3; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$windows/${p%:*}" | awk '/DLL Name/ {print $3}' | sort | paste -sd ' ')
  [ -n "$dlls" ] || fail "${p%:*}: objdump found no DLL it imports"
  for dll in $dlls; do
    [[ $system_dlls == *" $dll "* ]] || fail "${p%:*} is not static: needs $dlls"
  done
  # Subsystem 3 is the console, 2 the GUI (no console window of its own).
  subsystem=$(x86_64-w64-mingw32-objdump -p "$windows/${p%:*}" | awk '/^Subsystem/ {print $2 + 0}')
  [ "$subsystem" = "${p#*:}" ] || fail "${p%:*} is built for subsystem $subsystem, not ${p#*:}"
done

# The sample's files under names that begin with "café-", so every member name holds é.
mkdir -p "$work/sample" "$work/src"
must "the sample was not made" "$linux/vek_sample" "$work/sample/" 3000000
for f in "$work/sample"/*; do cp "$f" "$work/src/café-$(basename "$f")"; done
day=$(date +%Y%m%d)
check() {  # check FOLDER: every file of the sample is there, byte for byte
  for f in "$work/src"/café-*.dat "$work/src"/café-*.cnf; do
    same_file "$(basename "$f") differs in $1" "$f" "$1/$(basename "$f")"
  done
}

# Linux packs, Windows restores.
must "Linux pack failed" "$linux/vekcompress" AC "$work/src/café-"
mkdir "$work/on-windows"
cp "$work/src/café-ArchiveData-$day.z" "$work/on-windows/linux.z"
must "Windows restore failed" exe AD "$(winpath "$work/on-windows/")" linux.z
check "$work/on-windows"

# Windows packs, Linux restores.
rm "$work/src/café-ArchiveData-$day.z"
must "Windows pack failed" exe AC "$(winpath "$work/src/café-")"
mkdir "$work/on-linux"
cp "$work/src/café-ArchiveData-$day.z" "$work/on-linux/windows.z"
must "Linux restore failed" "$linux/vekcompress" AD "$work/on-linux/" windows.z
check "$work/on-linux"

# The GUI program packs the same archive, byte for byte.
cp "$work/src/café-ArchiveData-$day.z" "$work/console.z"
rm "$work/src/café-ArchiveData-$day.z"
program=vekcompressw.exe
must "vekcompressw.exe pack failed" exe AC "$(winpath "$work/src/café-")"
same_file "vekcompressw.exe packed other bytes" "$work/console.z" "$work/src/café-ArchiveData-$day.z"

# expect_status STATUS MESSAGE DIR ARGS...: runs the program in DIR and wants exit STATUS and,
# unless MESSAGE is empty, MESSAGE (lines joined by '|') on stderr.
expect_status() {
  local want_status=$1 want=$2 dir=$3 err joined status=0
  shift 3
  err=$(cd "$dir" && exe "$@" 2>&1 >/dev/null) || status=$?
  joined=$(printf '%s' "$err" | tr -d '\r' | paste -sd '|')
  if [ "$status" != "$want_status" ] || { [ -n "$want" ] && [ "$joined" != "$want" ]; }; then
    fail "$program $*: wanted exit status $want_status${want:+ and stderr $want}" \
      "$(show_failure "$status" "$err" exe "$@")"
  fi
}

# The exit status, for both programs: 2 for an unrecognised command, 1 after a notice (on
# stderr without a desktop), 0 otherwise; --version answers on stdout.
for program in vekcompress.exe vekcompressw.exe; do
  expect_status 2 "" "$work" ac x
  expect_status 1 "vekcompress: fopen failed|vekcompress: $(winpath "$work/")missing.z: File not found" \
    "$work" AD "$(winpath "$work/")" missing.z
  version=$(must "$program --version failed" exe --version)
  grep -q '^vekcompress [0-9]' <<<"${version%%$'\n'*}" || fail "$program: --version gave: $version"
done

# Both programs' manifests declare long paths and set no code page.
for p in vekcompress.exe vekcompressw.exe; do
  grep -aq '<longPathAware' "$windows/$p" || fail "$p: no longPathAware in the manifest"
  if grep -aq 'activeCodePage' "$windows/$p"; then fail "$p: the manifest sets a code page"; fi
done
program=vekcompress.exe

# A console gets UTF-16 text, which shows "café" as itself whatever its code page (UTF-8 bytes
# would show as "caf├⌐"); script gives wine a terminal and so the program a console.
listing_command=$(printf '%q ' timeout 60 "$wine" "$windows/vekcompress.exe" AL "$(winpath "$work/on-windows/")" linux.z)
shown=$(script -qec "$listing_command" /dev/null </dev/null | tr -d '\r') ||
  fail "AL on a console failed" "$shown"
grep -qF $'café-DatabaseArchive.dat' <<<"$shown" || fail "AL on a console does not show café as itself" "$shown"
# The GUI program writes a listing to its stdout where it has one, as the console program does.
console_listing=$(must "AL failed" exe AL "$(winpath "$work/on-windows/")" linux.z)
gui_listing=$(program=vekcompressw.exe must "vekcompressw.exe AL failed" exe AL "$(winpath "$work/on-windows/")" linux.z)
if [ -z "$console_listing" ] || [ "$gui_listing" != "$console_listing" ]; then
  fail "vekcompressw.exe listed otherwise than vekcompress.exe" "$gui_listing"
fi

# expect_failure DIR MESSAGE ARGS...: runs the program in DIR, wants exit 1 and MESSAGE.
expect_failure() { expect_status 1 "$2" "$1" "${@:3}"; }

# Paths Windows cannot hold fail before any file is written: "AC \"\"" takes the quotes as
# the folder. A folder named like a device is an ordinary folder: only a path's last part
# names a device.
mkdir "$work/paths"
expect_failure "$work/paths" "vekcompress: Couldn't open the archive \"\"ArchiveData-$day.z|vekcompress: \"\"ArchiveData-$day.z: the system cannot create a file of this name|vekcompress: \"\"ArchiveData-$day.z: not stored; there was none" AC ""
[ -z "$(ls -A "$work/paths")" ] || fail "AC \"\" wrote $(ls -A "$work/paths")"
for device in 'COM²' 'LPT³' 'nul.d' aux com1 lpt1; do
  mkdir "$work/paths/$device"
  cp "$work/sample"/* "$work/paths/$device/"
  folder="$(winpath "$work/paths/$device/")"
  expect_status 0 "" "$work" AC "$folder"
  [ -f "$work/paths/$device/ArchiveData-$day.z" ] || fail "AC $folder stored no archive"
  expect_status 0 "" "$work" AT "$folder" "ArchiveData-$day.z"
  expect_status 0 "" "$work" AD "$folder" "ArchiveData-$day.z"
done

# A read-only target is not replaced, and nothing after it is restored. The sample's names
# are none of the data files' names, which the member's first line says.
mkdir "$work/read-only"
cp "$work/on-windows/linux.z" "$work/read-only/"
printf 'old' >"$work/read-only/café-DatabaseArchive.dat"
chmod a-w "$work/read-only/café-DatabaseArchive.dat"
expect_failure "$work" "vekcompress: $(winpath "$work/read-only/")linux.z: member 1 (café-DatabaseArchive.dat): not one of the data files' names; the name may be damaged|vekcompress: Can't open archive file|vekcompress: $(winpath "$work/read-only/")café-DatabaseArchive.dat: the file is marked read-only|vekcompress: UnCompressStreamIntoFiles failed" \
  AD "$(winpath "$work/read-only/")" linux.z
[ "$(cat "$work/read-only/café-DatabaseArchive.dat")" = old ] || fail "the read-only file was replaced"
[ "$(find "$work/read-only" -mindepth 1 -maxdepth 1 | wc -l)" = 2 ] || fail "files restored after the read-only one"

# An archive name that is a device ends at once with "fopen failed" (then its detail line)
# for every reading command, where reading the device would wait for ever.
for device in COM1 AUX aux.z COM1: LPT1: NUL: AUX: CON: CONIN\$:; do
  for command in AD AT AL; do
    status=0
    err=$(cd "$work" && timeout 20 "$wine" "$windows/$program" "$command" "$(winpath "$work/")" "$device" 2>&1 >/dev/null) ||
      status=$?
    first=$(printf '%s\n' "$err" | head -n 1 | tr -d '\r')
    if [ "$status" != 1 ] || [ "$first" != "vekcompress: fopen failed" ]; then
      fail "$command with the archive $device: wanted exit status 1 and fopen failed" \
        "$(show_failure "$status" "$err" exe "$command" "$(winpath "$work/")" "$device")"
    fi
  done
done

# A folder in the "\\?\" form restores, and so does one given without its separator.
mkdir "$work/literal" "$work/bare"
cp "$work/on-windows/linux.z" "$work/literal/"
must "restore into a \\?\ folder failed" exe AD "\\\\?\\$(winpath "$work/literal/")" linux.z
check "$work/literal"
cp "$work/on-windows/linux.z" "$work/barelinux.z"
must "restore into a folder without its separator failed" exe AD "$(winpath "$work/bare")" linux.z
check "$work/bare"

# One word after AD is the archive's path: "AD Z:\...\data\ArchiveData-<day>.z" (the space
# between folder and archive forgotten) restores into that folder and nowhere else, not into
# the drive's current directory.
mkdir -p "$work/oneword/data" "$work/oneword/elsewhere"
cp "$work/on-windows/linux.z" "$work/oneword/data/ArchiveData-$day.z"
(cd "$work/oneword/elsewhere" && must "AD with one word failed" exe AD "$(winpath "$work/oneword/data/")ArchiveData-$day.z")
check "$work/oneword/data"
[ -z "$(ls -A "$work/oneword/elsewhere")" ] || fail "AD with one word wrote into the current directory: $(ls -A "$work/oneword/elsewhere")"

# A command text with blanks at its end, as cmd hands it over before a redirection or "&":
# the blanks are no part of the folder. A scheduled task that logs its output has this form.
mkdir -p "$work/blank/data"
for f in "$work/sample"/*; do cp "$f" "$work/blank/data/"; done
blank_folder="$(winpath "$work/blank/data/")"
blank_log="$(winpath "$work/blank/o.txt")"
status=0
"$wine" cmd /c "$windows_program AC $blank_folder >$blank_log 2>&1" || status=$?
[ "$status" = 0 ] || fail "cmd /c \"vekcompress.exe AC $blank_folder >o.txt 2>&1\" ended with $status" "$(tr -d '\r' <"$work/blank/o.txt")"
[ -f "$work/blank/data/ArchiveData-$day.z" ] || fail "AC with a trailing blank wrote no archive in its folder"
[ ! -s "$work/blank/o.txt" ] || fail "AC with a trailing blank said" "$(tr -d '\r' <"$work/blank/o.txt")"
mkdir "$work/blank/out"
status=0
"$wine" cmd /c "$windows_program AD $(winpath "$work/blank/out/") $(winpath "$work/blank/data/")ArchiveData-$day.z & echo" >/dev/null || status=$?
[ "$status" = 0 ] || fail "cmd /c \"vekcompress.exe AD ... & echo\" ended with $status"
for f in "$work/sample"/*; do
  same_file "AD with a trailing blank: $(basename "$f") differs" "$f" "$work/blank/out/$(basename "$f")"
done

# The console gets back the mode it had: the status line turns on escape sequences for the
# run only (script gives wine a terminal and so the programs a console).
console_command=$(printf '%q ' timeout 60 "$wine" cmd /c "$windows_console_mode & $windows_program AC $blank_folder & $windows_console_mode")
modes=$(script -qec "$console_command" /dev/null </dev/null | tr -d '\r' | sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' | grep -oE '^(0x[0-9a-f]+|none)$' | paste -sd ' ') ||
  fail "the console-mode probe failed" "$modes"
read -r mode_before mode_after <<<"$modes"
if [ -z "$mode_before" ] || [ "$mode_before" = none ]; then
  fail "the console-mode probe found no console" "$modes"
fi
[ "$mode_before" = "$mode_after" ] || fail "vekcompress.exe left the console in mode $mode_after, not $mode_before"

# README's form for the current directory on Windows, where "" would stay two quotes.
mkdir "$work/dot"
cp "$work/on-windows/linux.z" "$work/dot/"
(cd "$work/dot" && must "AD .\\ linux.z failed" exe AD ".\\" linux.z)
check "$work/dot"

# Folder texts that begin with a drive. "Z:" and "Z:pre-" mean Z:'s current directory: packing
# stores plain names and restoring writes where it read the archive. "Z:\d\" and "\\?\Z:\d\"
# name their folder outright.
#   drive_case NAME PACK_FOLDER FILE_PREFIX RESTORE_FOLDER: packs in drive/NAME (the current
#   directory), restores into drive/NAME-out (the current directory) and compares.
drive_case() {
  local dir="$work/drive/$1" out="$work/drive/$1-out" archive="$3ArchiveData-$day.z" f
  mkdir -p "$dir" "$out"
  for f in "$work/sample"/*; do cp "$f" "$dir/$3$(basename "$f")"; done
  (cd "$dir" && exe AC "$2") || fail "AC $2 failed"
  [ -f "$dir/$archive" ] || fail "AC $2 did not write $archive where it read the files"
  local stored want
  stored=$("$linux/vekcompress" AL "$dir/" "$archive" | cut -f3 | sort | paste -sd ' ')
  want=$(for f in "$work/sample"/*; do printf '%s\n' "$3${f##*/}"; done | sort | paste -sd ' ')
  [ "$stored" = "$want" ] || fail "AC $2 stored the names $stored"
  cp "$dir/$archive" "$out/x.z"
  (cd "$out" && exe AD "$4" x.z) || fail "AD $4 x.z failed"
  for f in "$work/sample"/*; do
    cmp -s "$f" "$out/$3$(basename "$f")" || fail "AD $4 x.z: $3$(basename "$f") differs or is missing"
  done
  [ "$(find "$out" -mindepth 1 | wc -l)" = "$(($(find "$work/sample" -mindepth 1 | wc -l) + 1))" ] ||
    fail "AD $4 x.z wrote elsewhere: $(find "$out" -mindepth 1)"
}
drive_case bare Z: "" Z:
drive_case prefixed Z:pre- pre- Z:
drive_case absolute "$(winpath "$work/drive/absolute/")" "" "$(winpath "$work/drive/absolute-out/")"
drive_case literal "\\\\?\\$(winpath "$work/drive/literal/")" "" "\\\\?\\$(winpath "$work/drive/literal-out/")"

# One word after AD, AT, AL or AR is the archive's path and its directory part the folder; an
# absolute archive name ("C:\x\a.z", "\\?\C:\x\a.z", "\x\a.z") is read where it is, and the
# folder given before it is still where the members go. Run from drive C:, so that "\x\a.z" is
# C:\x\a.z.
cdrive=$WINEPREFIX/drive_c
rm -rf "$cdrive/x" "$cdrive/y"
mkdir -p "$cdrive/x" "$cdrive/y"
cp "$work/on-windows/linux.z" "$cdrive/x/a.z"
members=$(find "$work/sample" -mindepth 1 -maxdepth 1 | wc -l)
for path in 'C:\x\a.z' '\\?\C:\x\a.z' '\x\a.z'; do
  for command in AD AR; do
    rm -f "$cdrive/x/"café-* "$cdrive/y/"café-*
    (cd "$cdrive" && exe "$command" "$path") || fail "$command $path failed"
    check "$cdrive/x"
    (cd "$cdrive" && exe "$command" "C:\\y\\" "$path") || fail "$command C:\y\ $path failed"
    check "$cdrive/y"
  done
  (cd "$cdrive" && exe AT "$path") || fail "AT $path failed"
  listed=$(cd "$cdrive" && exe AL "$path" | tr -d '\r' | grep -c 'café-') ||
    fail "AL $path failed"
  [ "$listed" = "$members" ] || fail "AL $path listed $listed members, not $members"
done

# Under the double-byte code page 932 names are converted whole: デ ー タ is stored as
# 83 66 81 5B 83 5E and restores as itself. Wine takes its code page from the Unix locale,
# which is compiled into the scratch folder when the system has none.
mkdir "$work/locale"
if localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" >/dev/null 2>&1; then
  jp() { LOCPATH="$work/locale" LC_ALL=ja_JP.UTF-8 "$wine" "$@"; }
  must "code page tests under 932" jp "$windows/vek_tests.exe" --gtest_brief=1 \
    --gtest_filter='CodePageTest.*:NameFieldTest.*:CodePageNamesTest.*' >"$work/jp-tests.txt"
  grep -q 'the ANSI code page is not 932' "$work/jp-tests.txt" && fail "wine did not take code page 932"
  mkdir "$work/jp" "$work/jp-out"
  for f in "$work/sample"/*; do cp "$f" "$work/jp/データ-$(basename "$f")"; done
  must "pack under 932 failed" jp "$windows/vekcompress.exe" AC "$(winpath "$work/jp/データ-")"
  LC_ALL=C grep -aqF $'\x83\x66\x81\x5B\x83\x5E-DatabaseArchive.dat' "$work/jp/データ-ArchiveData-$day.z" ||
    fail "the name is not stored in code page 932"
  cp "$work/jp/データ-ArchiveData-$day.z" "$work/jp-out/jp.z"
  must "restore under 932 failed" jp "$windows/vekcompress.exe" AD "$(winpath "$work/jp-out/")" jp.z
  for f in "$work/jp"/データ-*.dat "$work/jp"/データ-*.cnf; do
    same_file "$(basename "$f") differs after 932" "$f" "$work/jp-out/$(basename "$f")"
  done
  jp932="code page 932 round trip identical"
else
  jp932="code page 932 skipped: no ja_JP locale source for localedef"
fi

echo "wine round trip: Linux -> Windows and Windows -> Linux identical, vekcompressw.exe too;" \
  "exit statuses as on Linux; Windows path cases and one-word and absolute archive paths as" \
  "expected; $jp932"
