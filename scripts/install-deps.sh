#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes sure the Debian packages a make target needs are installed, and installs only the
# missing ones.
#   scripts/install-deps.sh GROUP...      GROUP: build, test, package, fuzz or bench
#
# Each package is checked with dpkg-query. When some are missing and this runs as root on
# Debian, they are installed with apt-get (non-interactive, no recommended extras). Otherwise
# nothing is installed: one line names the packages to install and the script exits 1. An
# optional package (libdeflate-dev: zlib alone is used without it) is only named; the build
# goes on without it. Nothing is printed when nothing is missing.
set -euo pipefail

# GROUP: required packages, then "|" and the optional ones.
packages_of() {
  case $1 in
    build) echo "cmake g++ make zlib1g-dev | libdeflate-dev" ;;
    # The suite, its Windows build under wine (locales: the Japanese locale that puts wine
    # in code page 932), the manual page check, the terminal tests, the format, script and
    # tidy checks, the Debian package and its lintian check, and systemd-analyze for the
    # nightly job's units and bash-completion for the completion in a real bash.
    test) echo "cmake g++ make zlib1g-dev libgtest-dev libgmock-dev googletest \
g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 locales groff-base bsdutils clang-format \
shellcheck clang-tidy dpkg-dev file lintian systemd bash-completion | libdeflate-dev" ;;
    # CPack reads the package's dependencies off the binary with dpkg-shlibdeps and file.
    package) echo "cmake g++ make zlib1g-dev dpkg-dev file | libdeflate-dev" ;;
    fuzz) echo "cmake make zlib1g-dev clang libclang-rt-14-dev | libdeflate-dev" ;;
    bench) echo "cmake g++ make zlib1g-dev pigz time | libdeflate-dev" ;;
    *) echo "install-deps.sh: unknown group '$1' (build, test, package, fuzz or bench)" >&2; exit 2 ;;
  esac
}

[ $# -gt 0 ] || { echo "usage: scripts/install-deps.sh GROUP... (build, test, package, fuzz, bench)" >&2; exit 2; }

required=() optional=()
for group in "$@"; do
  list=$(packages_of "$group")
  for p in ${list%%|*}; do required+=("$p"); done
  for p in ${list#*|}; do optional+=("$p"); done
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if ! command -v dpkg-query >/dev/null 2>&1; then
  # Not Debian: there is no package database to ask, so only say what the build expects.
  echo "install-deps.sh: not a Debian system; make sure these (Debian names) are installed:" \
    "${required[*]} (optional: ${optional[*]})" >&2
  exit 1
fi

missing=() missing_optional=()
for p in $(printf '%s\n' "${required[@]}" | sort -u); do installed "$p" || missing+=("$p"); done
for p in $(printf '%s\n' "${optional[@]}" | sort -u); do installed "$p" || missing_optional+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  all=("${missing[@]}" "${missing_optional[@]}")
  echo "install-deps.sh: installing ${all[*]}" >&2
  apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  # An optional package that cannot be had does not stop the build.
  for p in "${missing_optional[@]}"; do
    apt-get install -y -qq --no-install-recommends "$p" >/dev/null ||
      echo "install-deps.sh: could not install $p; building without it" >&2
  done
  exit 0
fi

if [ ${#missing[@]} -gt 0 ]; then
  all=("${missing[@]}" "${missing_optional[@]}")
  echo "install-deps.sh: missing packages; install them with: apt-get install ${all[*]}" >&2
  exit 1
fi
echo "install-deps.sh: optional package not installed (the build goes on without it):" \
  "${missing_optional[*]}" >&2
