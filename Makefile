# make test   installs what is missing, builds under AddressSanitizer and
#             UndefinedBehaviorSanitizer, and runs every test; the concurrent
#             test programs (those in the *_concurrent folders and the few
#             whose every case runs threads) also run under ThreadSanitizer.
# make run    installs what is missing, builds and starts the system.
# make bench  builds optimised and runs the benchmarks.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
GENERATOR := -G Ninja
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
RELEASE_DIR := build/release
# ccache (used when installed) keys its results on paths relative to this
# folder, so a clone elsewhere, or a second worktree, reuses them. The
# compile directory is left out of the key as well: a result from another
# folder only names that folder in its debug information.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

.PHONY: all deps test test-asan test-tsan run bench build clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(RELEASE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_BUILD_TESTS=OFF \
	  -DTOLVANE_UNITY_BUILD=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

test: deps test-tsan test-asan

test-asan:
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
	  -DTOLVANE_SANITIZE=address,undefined -DTOLVANE_BUILD_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

test-tsan:
	cmake -S . -B $(TSAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
	  -DTOLVANE_SANITIZE=thread -DTOLVANE_BUILD_BENCH=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target concurrent_tests
	ctest --test-dir $(TSAN_DIR) -L concurrent --output-on-failure -j $(JOBS)

run: build
	@bash scripts/run.sh $(RELEASE_DIR)

bench: deps
	cmake -S . -B $(RELEASE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
	  -DTOLVANE_UNITY_BUILD=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target benchmarks
	@bash scripts/bench.sh $(RELEASE_DIR)

clean:
	rm -rf build
