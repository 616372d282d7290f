# make test   installs what is missing, builds under AddressSanitizer and
#             UndefinedBehaviorSanitizer, and runs every test; the concurrent
#             test programs (those in the *_concurrent folders and the few
#             whose every case runs threads) also run under ThreadSanitizer.
# make run    installs what is missing, builds and starts the system.
# make bench  builds optimised, runs the benchmarks and prints the hot
#             path's figures against their goals.
# make fuzz   builds the libFuzzer programs with clang and runs each for
#             FUZZ_SECONDS; fails when one finds a crash (not part of test).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
GENERATOR := -G Ninja
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
RELEASE_DIR := build/release
# Apart from the release build: its build type differs, and sharing one
# folder rebuilt everything each time one followed the other.
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 30
# ccache (used when installed) keys its results on paths relative to this
# folder, so a clone elsewhere, or a second worktree, reuses them. The
# compile directory is left out of the key as well: a result from another
# folder only names that folder in its debug information.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

.PHONY: all deps fuzz-deps test test-asan test-tsan run bench fuzz build clean

all: build

deps:
	@bash scripts/install-deps.sh

fuzz-deps: deps
	@bash scripts/install-deps.sh fuzz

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
	cmake -S . -B $(BENCH_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
	  -DTOLVANE_UNITY_BUILD=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target benchmarks
	@bash scripts/bench.sh $(BENCH_DIR)

fuzz: fuzz-deps
	cmake -S . -B $(FUZZ_DIR) $(GENERATOR) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
	  -DTOLVANE_SANITIZE=address,undefined -DTOLVANE_BUILD_FUZZ=ON -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@bash scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf build
