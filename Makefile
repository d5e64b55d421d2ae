# Drives the CMake build. `make` builds (Release) into build/, `make test` runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CTEST ?= ctest

.PHONY: all build install windows test test-release test-zlib test-sanitize test-thread-sanitize test-windows demo bench fuzz clean

all: build

build:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)

# Installs bin/vekcompress and share/man/man1/vekcompress.1 under PREFIX.
PREFIX ?= /usr/local
install: build
	$(CMAKE) --install $(BUILD_DIR) --prefix $(PREFIX)

# The static Windows program, cross-compiled with mingw-w64: build-windows/vekcompress.exe.
windows:
	$(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build-windows -j $(JOBS)

# Every test: the Release build, the zlib-only build, the whole suite under AddressSanitizer
# and UndefinedBehaviorSanitizer and again under ThreadSanitizer, and the Windows build's suite
# and round trips under wine.
test: test-release test-zlib test-sanitize test-thread-sanitize test-windows

test-release: build
	$(CTEST) --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-zlib:
	$(CMAKE) -S . -B build-zlib -DCMAKE_BUILD_TYPE=Release -DVEK_CODEC=zlib
	$(CMAKE) --build build-zlib -j $(JOBS)
	$(CTEST) --test-dir build-zlib --output-on-failure -j $(JOBS)

test-sanitize:
	$(CMAKE) -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=address,undefined
	$(CMAKE) --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --test-dir build-sanitize --output-on-failure -j $(JOBS)

demo: build
	bash scripts/demo.sh $(BUILD_DIR)

# Benchmark (not run by CI): SIZE_MIB=256 RUNS=5 BIG_GIB=1 by default.
SIZE_MIB ?= 256
RUNS ?= 5
BIG_GIB ?= 1
bench: build
	bash scripts/bench.sh $(BUILD_DIR) $(SIZE_MIB) $(RUNS) $(BIG_GIB)

# libFuzzer targets, FUZZ_SECONDS each (default 60). Needs clang and its runtime.
FUZZ_SECONDS ?= 60
fuzz:
	CC=clang CXX=clang++ $(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_FUZZ=ON -DVEK_BUILD_TESTS=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS)
	bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

test-thread-sanitize:
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=thread
	$(CMAKE) --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 $(CTEST) --test-dir build-tsan --output-on-failure -j $(JOBS)

# The Windows unit tests under wine in a fresh prefix, then archives across the two systems.
test-windows: build windows
	prefix=$$(mktemp -d) && \
	  WINEPREFIX=$$prefix WINEDEBUG=-all LANG=C.UTF-8 $(CTEST) --test-dir build-windows --output-on-failure && \
	  WINEPREFIX=$$prefix bash scripts/wine_roundtrip.sh $(BUILD_DIR) build-windows; \
	  status=$$?; rm -rf $$prefix; exit $$status

clean:
	rm -rf $(BUILD_DIR) build-* demo bench-data fuzz-artifacts
