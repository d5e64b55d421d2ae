#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands there: the program runs and
# says the project's version, and its manual page renders without a single warning.
#   scripts/check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/vekcompress" || { echo "no bin/vekcompress" >&2; exit 1; }
"$prefix/bin/vekcompress" --help | grep -q '^usage: vekcompress AC' || { echo "installed program does not run" >&2; exit 1; }
[ "$("$prefix/bin/vekcompress" --version | head -n 1)" = "vekcompress $version" ] ||
  { echo "installed program does not say version $version" >&2; exit 1; }
page=$prefix/share/man/man1/vekcompress.1
test -f "$page" || { echo "no share/man/man1/vekcompress.1" >&2; exit 1; }
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff: $warnings" >&2; exit 1; }
if command -v mandoc >/dev/null 2>&1; then mandoc -Tlint -Wwarning "$page"; fi
for section in NAME SYNOPSIS DESCRIPTION DIAGNOSTICS "EXIT STATUS" EXAMPLES; do
  groff -man -Tutf8 -P -cbou "$page" 2>/dev/null | grep -q "^$section" || { echo "no $section section" >&2; exit 1; }
done
echo "install: bin/vekcompress and share/man/man1/vekcompress.1 in $prefix, manual renders cleanly"
