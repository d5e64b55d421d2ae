# Drives the CMake build. `make` builds (Release) into build/, `make test` runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CTEST ?= ctest

.PHONY: all build test demo bench clean

all: build

build:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)

test: build
	$(CTEST) --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	bash scripts/demo.sh $(BUILD_DIR)

# Benchmark (not run by CI): SIZE_MIB=256 RUNS=5 BIG_GIB=1 by default.
SIZE_MIB ?= 256
RUNS ?= 5
BIG_GIB ?= 1
bench: build
	bash scripts/bench.sh $(BUILD_DIR) $(SIZE_MIB) $(RUNS) $(BIG_GIB)

clean:
	rm -rf $(BUILD_DIR) build-* demo
