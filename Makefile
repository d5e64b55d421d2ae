# SPDX-License-Identifier: MIT
# Drives the CMake build. `make` builds (Release) into build/ and installs nothing;
# `make demo` and `make test` first install the Debian packages they need that are missing
# (scripts/install-deps.sh), then build and run.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CTEST ?= ctest
# Warnings stop the test builds; a user's plain build only shows them.
WERROR ?= OFF
CONFIGURE = -DVEK_WERROR=$(WERROR)

.PHONY: all build install windows test test-all lint test-release test-zlib test-sanitize \
	test-thread-sanitize test-windows test-package tidy package demo bench fuzz fuzz-long clean

all: build

# The program, the tools and the tests (tests on again after `make demo` left them off).
build:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=ON $(CONFIGURE)
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)

# Installs bin/vekcompress and share/man/man1/vekcompress.1 under PREFIX.
PREFIX ?= /usr/local
install: build
	$(CMAKE) --install $(BUILD_DIR) --prefix $(PREFIX)

# The static Windows program, cross-compiled with mingw-w64: build-windows/vekcompress.exe.
windows:
	$(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release $(CONFIGURE)
	$(CMAKE) --build build-windows -j $(JOBS)

# Every test: the format and script checks, the Release build, the zlib-only build, the whole
# suite under AddressSanitizer and UndefinedBehaviorSanitizer and again under ThreadSanitizer,
# the Windows build's suite and round trips under wine, clang-tidy over src/ of the Linux and
# the Windows build, and the Debian package. Warnings are errors in all of them.
test:
	bash scripts/install-deps.sh test
	$(MAKE) --no-print-directory WERROR=ON test-all

test-all: lint test-release test-zlib test-sanitize test-thread-sanitize test-windows tidy test-package

test-release: build
	$(CTEST) --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-zlib:
	$(CMAKE) -S . -B build-zlib -DCMAKE_BUILD_TYPE=Release -DVEK_CODEC=zlib $(CONFIGURE)
	$(CMAKE) --build build-zlib -j $(JOBS)
	$(CTEST) --test-dir build-zlib --output-on-failure -j $(JOBS)

test-sanitize:
	$(CMAKE) -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=address,undefined $(CONFIGURE)
	$(CMAKE) --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --test-dir build-sanitize --output-on-failure -j $(JOBS)

# Installs what the build needs (libdeflate too, where it can), builds only the program and
# the sample maker (no tests), and runs the sample.
demo:
	bash scripts/install-deps.sh build
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF $(CONFIGURE)
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS) --target vekcompress vek_sample
	bash scripts/demo.sh $(BUILD_DIR)

# clang-format --dry-run over the C++ sources and shellcheck over the shell scripts; any
# finding fails.
lint:
	bash scripts/check_style.sh

# clang-tidy with the project's .clang-tidy over src/ as the Linux and the Windows build
# compile it; any finding fails.
tidy: build windows
	bash scripts/tidy.sh $(JOBS) $(BUILD_DIR) build-windows

# The Debian package, build/vekcompress_<version>_<arch>.deb, made by CPack (which needs
# dpkg-shlibdeps and file to read the dependencies off the binary).
package: build
	bash scripts/install-deps.sh package
	cd $(BUILD_DIR) && cpack -G DEB

# Unpacks the package and runs what it installed: --version, a pack and a restore.
test-package: package
	bash scripts/check_package.sh $(BUILD_DIR)

# Benchmark (not run by CI): SIZE_MIB=256 RUNS=5 BIG_GIB=1 by default, on the CPUs make may
# run on (`taskset -c 4-14 make bench`). Builds the program and its tools, not the tests, and a
# second build of the bench tool with the timeline marks recorded (build-trace/), which draws
# one pack's and one restore's timeline.
SIZE_MIB ?= 256
RUNS ?= 5
BIG_GIB ?= 1
bench:
	bash scripts/install-deps.sh bench
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF $(CONFIGURE)
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS) --target vekcompress vek_sample vek_bench
	$(CMAKE) -S . -B build-trace -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF -DVEK_TRACE=ON $(CONFIGURE)
	$(CMAKE) --build build-trace -j $(JOBS) --target vek_bench
	TRACE_BUILD=build-trace bash scripts/bench.sh $(BUILD_DIR) $(SIZE_MIB) $(RUNS) $(BIG_GIB)

# libFuzzer targets, FUZZ_SECONDS each (default 60). Needs clang and its runtime.
FUZZ_SECONDS ?= 60
fuzz: fuzz-build
	bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# The long run before a release (not run by CI): each target for FUZZ_LONG_SECONDS (default
# 600) on FUZZ_PROCESSES processes (default 3), one after the other.
FUZZ_LONG_SECONDS ?= 600
FUZZ_PROCESSES ?= 3
fuzz-long: fuzz-build
	bash scripts/fuzz.sh build-fuzz $(FUZZ_LONG_SECONDS) $(FUZZ_PROCESSES)

.PHONY: fuzz-build
fuzz-build:
	bash scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ $(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_FUZZ=ON -DVEK_BUILD_TESTS=OFF $(CONFIGURE)
	$(CMAKE) --build build-fuzz -j $(JOBS)

test-thread-sanitize:
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=thread $(CONFIGURE)
	$(CMAKE) --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 $(CTEST) --test-dir build-tsan --output-on-failure -j $(JOBS)

# The Windows unit tests under wine in a fresh prefix (made first, so the suite's shards do
# not race to make it), then archives across the two systems.
WINE ?= $(shell command -v wine64 || echo /usr/lib/wine/wine64)
test-windows: build windows
	prefix=$$(mktemp -d) && \
	  WINEPREFIX=$$prefix WINEDEBUG=-all $(WINE) wineboot --init && \
	  WINEPREFIX=$$prefix WINEDEBUG=-all LANG=C.UTF-8 $(CTEST) --test-dir build-windows --output-on-failure -j $(JOBS) && \
	  WINEPREFIX=$$prefix bash scripts/wine_roundtrip.sh $(BUILD_DIR) build-windows; \
	  status=$$?; WINEPREFIX=$$prefix /usr/lib/wine/wineserver -w 2>/dev/null; \
	  rm -rf $$prefix; exit $$status

clean:
	rm -rf $(BUILD_DIR) build-* demo bench-data fuzz-artifacts
