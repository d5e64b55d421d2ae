#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks what lands there: the program runs and
# says the project's version, and its manual page renders without a single warning.
#   scripts/check_install.sh BUILD_DIR VERSION
# A failed check shows the command, its exit status and its stderr.
set -euo pipefail
check_name=install
# shellcheck source=scripts/check_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_lib.sh"
build=$1
version=$2
prefix=$(mktemp -d)
# Text is matched from a variable through a here-string, never piped into grep -q or head:
# they stop reading at the first match, and the writer's next write then dies of SIGPIPE,
# which pipefail turns into a failed check whenever the reader wins that race.

# groff_warnings WHAT PAGE: groff reads PAGE without a single warning.
groff_warnings() {
  local out status=0
  out=$(groff -man -Tutf8 -ww -z "$2" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "groff cannot read $1" "$(show_failure "$status" "$out" groff -man -Tutf8 -ww -z "$2")"
  [ -z "$out" ] || fail "groff warns about $1" "$out"
}
trap 'rm -rf "$prefix"' EXIT
must "cmake --install failed" cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/vekcompress" || fail "no bin/vekcompress"
help=$(must "the installed program's --help failed" "$prefix/bin/vekcompress" --help)
grep -q '^usage: vekcompress AC' <<<"$help" || fail "--help has no usage line: $help"
said=$(must "the installed program's --version failed" "$prefix/bin/vekcompress" --version)
[ "${said%%$'\n'*}" = "vekcompress $version" ] ||
  fail "installed program does not say version $version: $said"
test -f "$prefix/share/man/man1/vekcompress.1.gz" || fail "no share/man/man1/vekcompress.1.gz"
page=$prefix/vekcompress.1
must "the manual page is not gzip data" gunzip -c "$prefix/share/man/man1/vekcompress.1.gz" >"$page"
groff_warnings "the manual page" "$page"
if command -v mandoc >/dev/null 2>&1; then must "mandoc warns about the manual page" mandoc -Tlint -Wwarning "$page"; fi
rendered=$(must "groff cannot render the manual page" groff -man -Tutf8 -P -cbou "$page")
for section in NAME SYNOPSIS DESCRIPTION DIAGNOSTICS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  grep -q "^$section" <<<"$rendered" || fail "no $section section"
done

# The nightly job: the program, the report's script, the manual page, the four units, which
# name the installed script and program, and use no specifier but %I (the
# folder), %i (the failed unit, in the failure report's unit) and %n (the unit's own name).
test -x "$prefix/bin/vekcompress-nightly" || fail "no bin/vekcompress-nightly"
test -x "$prefix/libexec/vekcompress/nightly-report" || fail "no libexec/vekcompress/nightly-report"
for hooks in failure.d success.d; do
  test -d "$prefix/etc/vekcompress/$hooks" || fail "no etc/vekcompress/$hooks"
done
test -f "$prefix/share/man/man1/vekcompress-nightly.1.gz" || fail "no share/man/man1/vekcompress-nightly.1.gz"
must "the nightly job's manual page is not gzip data" \
  gunzip -c "$prefix/share/man/man1/vekcompress-nightly.1.gz" >"$prefix/nightly.1"
groff_warnings "the nightly job's manual page" "$prefix/nightly.1"
units=$prefix/lib/systemd/system
unit_files=(vekcompress-nightly@.service vekcompress-nightly@.timer vekcompress-nightly-failed@.service
  vekcompress-nightly-succeeded@.service)
for unit in "${unit_files[@]}"; do
  test -f "$units/$unit" || fail "no lib/systemd/system/$unit"
  others=$(grep -o '%.' "$units/$unit" | grep -vx '%[Iin]' || true)
  [ -z "$others" ] || fail "$unit uses specifiers beyond %I, %i and %n: $others"
done
grep -qx "ExecStart=$prefix/bin/vekcompress-nightly /%I/" "$units/vekcompress-nightly@.service" ||
  fail "the service does not run the installed program" "$(cat "$units/vekcompress-nightly@.service")"
for how in failed succeeded; do
  grep -qx "ExecStart=$prefix/libexec/vekcompress/nightly-report $how %i" "$units/vekcompress-nightly-$how@.service" ||
    fail "the $how report does not run the installed script" "$(cat "$units/vekcompress-nightly-$how@.service")"
done
# A night that hangs is stopped, the timer spreads its start and makes up a missed day.
grep -qx TimeoutStartSec=4h "$units/vekcompress-nightly@.service" ||
  fail "the service lacks TimeoutStartSec=4h"
for key in RandomizedDelaySec=15min Persistent=true; do
  grep -qx "$key" "$units/vekcompress-nightly@.timer" || fail "the timer lacks $key"
done
if command -v systemd-analyze >/dev/null 2>&1; then
  # Verified as the instances for /srv/data, the name systemd-escape --path gives it, and
  # the failure report of that unit. The job's sandbox must rate 3.0 or below.
  mkdir "$prefix/verify"
  job=vekcompress-nightly@srv-data.service
  cp "$units/vekcompress-nightly@.service" "$prefix/verify/$job"
  cp "$units/vekcompress-nightly@.timer" "$prefix/verify/vekcompress-nightly@srv-data.timer"
  for how in failed succeeded; do
    cp "$units/vekcompress-nightly-$how@.service" "$prefix/verify/vekcompress-nightly-$how@.service"
  done
  (cd "$prefix/verify" && must "systemd-analyze rejects the units" systemd-analyze verify --man=no \
    "$job" vekcompress-nightly@srv-data.timer "vekcompress-nightly-failed@$job" \
    "vekcompress-nightly-succeeded@$job")
  rating=$(cd "$prefix/verify" && must "systemd-analyze security fails on the job" \
    systemd-analyze security --offline=true --threshold=30 --no-pager "$job")
  exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$rating")
  [ -n "$exposure" ] || fail "systemd-analyze security gives no rating" "$rating"
else
  echo "install: systemd-analyze not found (Debian: apt-get install systemd), units not verified"
  exposure=unrated
fi
for command in vekcompress vekcompress-nightly; do
  test -f "$prefix/share/bash-completion/completions/$command" ||
    fail "no share/bash-completion/completions/$command"
done
echo "install: bin/vekcompress, bin/vekcompress-nightly, their manual pages, the units and the completion in $prefix; manuals render cleanly, units verify, the job's exposure is $exposure"
