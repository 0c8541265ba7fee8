# Front door: `make demo` runs the updater against virtual cameras, `make test`
# builds and runs every test (plain and sanitizer builds), the format and
# clang-tidy checks, and a bounded run of every fuzzing harness; `make fuzz`
# runs the harnesses longer.

BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# Seconds each fuzzing harness runs: in `make test`, and in `make fuzz` for a
# developer. FUZZ_HARNESSES picks some of fuzz/harnesses.txt (default: all).
FUZZ_TEST_SECONDS ?= 20
FUZZ_SECONDS ?= 600
FUZZ_HARNESSES ?=

.PHONY: all deps build build-asan build-fuzz test test-plain test-asan test-fuzz fuzz check-format tidy demo benchmark clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build build/plain -j $(JOBS)

build-asan: deps
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)

test-plain: build
	@ctest --test-dir build/plain --output-on-failure -j $(JOBS)

test-asan: build-asan
	@ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# The libFuzzer harnesses: a clang build whose libraries carry the fuzzer's
# coverage hooks and the sanitizers.
build-fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQZ_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers

test-fuzz: build-fuzz
	@scripts/run-fuzzers.sh build/fuzz $(FUZZ_TEST_SECONDS) $(FUZZ_HARNESSES)

fuzz: build-fuzz
	@scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_HARNESSES)

# The sources against .clang-format, and clang-tidy (.clang-tidy) over what the plain
# build compiles.
check-format: deps
	@scripts/check-format.sh

tidy: build
	@scripts/run-clang-tidy.sh build/plain $(JOBS)

test: check-format test-plain test-asan tidy test-fuzz

demo: build
	@scripts/demo.sh build/plain

benchmark: build
	@scripts/benchmark-api.sh build/plain

clean:
	rm -rf build
