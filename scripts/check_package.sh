#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package that `make package` made: lintian finds no error or warning, its
# control fields (name, version, the shared libraries the binary links as dependencies), the
# program built with the hardening flags and without the compilers' notes, and that the
# program it installs runs: --version, then a pack of the sample and a restore that gives back
# every file.
#   scripts/check_package.sh BUILD_DIR
# A failed check shows the command, its exit status and its stderr.
set -euo pipefail
check_name=package
# shellcheck source=scripts/check_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
build=$(cd "$1" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)
deb=$build/vekcompress_${version}_$arch.deb
[ -f "$deb" ] || fail "no $deb"

info=$(must "dpkg-deb cannot read the package" dpkg-deb --info "$deb")
# Text is matched from a variable through a here-string, never piped into grep -q or head:
# they stop reading at the first match, and the writer's next write then dies of SIGPIPE,
# which pipefail turns into a failed check whenever the reader wins that race.
field() { printf '%s\n' "$info" | sed -n "s/^ $1: //p"; }
[ "$(field Package)" = vekcompress ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version is '$(field Version)', not $version"
depends=$(field Depends)
# Every library the binary links must be a dependency, under its Debian package's name.
declare -A package_of=([libc.so.6]=libc6 [libz.so.1]=zlib1g [libdeflate.so.0]=libdeflate0
  [libstdc++.so.6]=libstdc++6 [libgcc_s.so.1]=libgcc-s1 [libm.so.6]=libc6)
for lib in $(readelf -d "$build/vekcompress" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  p=${package_of[$lib]:-}
  [ -n "$p" ] || fail "the binary links $lib, which this check does not know"
  grep -qxF "$p" <<<"$(tr ',' '\n' <<<"$depends" | awk '{print $1}')" || fail "Depends lacks $p (for $lib): $depends"
done
grep -q '^ Description: ' <<<"$info" || fail "no description"
command -v lintian >/dev/null || fail "lintian not found (Debian: apt-get install lintian)"
must "lintian finds errors or warnings" lintian --fail-on error,warning --display-info "$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
must "the package does not unpack" dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin/vekcompress
for f in usr/bin/vekcompress usr/share/man/man1/vekcompress.1.gz usr/share/doc/vekcompress/copyright \
  usr/share/doc/vekcompress/changelog.gz usr/share/lintian/overrides/vekcompress; do
  [ -f "$work/root/$f" ] || fail "no /$f in the package"
done
# Hardening: relocations read-only after start, no lazy binding, fortified C library calls,
# the stack protector; and no .comment section.
headers=$(must "readelf cannot read the program" readelf -ldSW "$bin")
grep -q 'GNU_RELRO' <<<"$headers" || fail "the program has no read-only relocations (-z relro)"
grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$headers" || fail "the program binds lazily (no -z now)"
grep -q ' \.comment ' <<<"$headers" && fail "the program keeps its .comment section"
symbols=$(must "readelf cannot read the program's symbols" readelf --dyn-syms -W "$bin")
grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "no fortified C library call (-D_FORTIFY_SOURCE)"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector (-fstack-protector-strong)"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$work/root/usr/share/doc/vekcompress/copyright" || fail "the copyright file is not in the machine-readable format"
said=$(must "the packaged program's --version failed" "$bin" --version)
[ "${said%%$'\n'*}" = "vekcompress $version" ] || fail "--version says '$said'"
page=$(must "the packaged manual page is not gzip data" gunzip -c "$work/root/usr/share/man/man1/vekcompress.1.gz")
grep -q "^\.TH VEKCOMPRESS 1 .*\"vekcompress $version\"" <<<"$page" ||
  fail "the manual page does not carry version $version"

mkdir "$work/data" "$work/restored"
must "the sample was not made" "$build/vek_sample" "$work/data" 200000
must "the packaged program's pack failed" "$bin" AC "$work/data/"
archive=$(cd "$work/data" && ls ArchiveData-*.z)
must "the packaged program's restore failed" "$bin" AD "$work/restored/" "../data/$archive"
for f in "$work/data"/*; do
  name=$(basename "$f")
  [ "$name" = "$archive" ] && continue
  same_file "$name differs after the round trip" "$f" "$work/restored/$name"
done
echo "package: $(basename "$deb") (Depends: $depends) installs a program that packs and restores"
