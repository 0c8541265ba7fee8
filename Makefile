# Front door: `make demo` runs the updater against virtual cameras, `make test`
# checks the format, builds and runs every test (Linux plain and sanitizer builds),
# runs clang-tidy and a bounded run of every fuzzing harness, then builds for
# Windows and runs the tests under Wine; `make windows` builds the Windows
# program, `make fuzz` runs the harnesses longer.

BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
WINDOWS_EXE := build/windows-x64/firmware/update/fw_update_lib/qzcamupdater.exe
# Seconds each fuzzing harness runs: in `make test`, and in `make fuzz` for a
# developer. FUZZ_HARNESSES picks some of fuzz/harnesses.txt (default: all).
FUZZ_TEST_SECONDS ?= 20
FUZZ_SECONDS ?= 600
FUZZ_HARNESSES ?=

.PHONY: all deps deps-checks deps-fuzz deps-windows mingw-deps build build-asan build-fuzz test test-plain test-asan test-fuzz fuzz \
        check-format tidy test-windows windows windows-sim demo benchmark clean

all: build

# Each target installs only the Debian packages it uses (scripts/install-deps.sh).
deps:
	@scripts/install-deps.sh linux

deps-checks:
	@scripts/install-deps.sh linux checks

deps-fuzz:
	@scripts/install-deps.sh linux fuzz

deps-windows:
	@scripts/install-deps.sh linux windows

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
build-fuzz: deps-fuzz
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQZ_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzzers

test-fuzz: build-fuzz
	@scripts/run-fuzzers.sh build/fuzz $(FUZZ_TEST_SECONDS) $(FUZZ_HARNESSES)

fuzz: build-fuzz
	@scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_HARNESSES)

# The sources against .clang-format, and clang-tidy (.clang-tidy) over what the plain
# build compiles.
check-format: deps-checks
	@scripts/check-format.sh

tidy: deps-checks build
	@scripts/run-clang-tidy.sh build/plain $(JOBS)

# The libraries of the Windows builds, built once from Debian's sources.
mingw-deps: deps-windows
	@scripts/build-mingw-deps.sh build/mingw-deps

# The shipped program: static, it needs only the system's own DLLs.
windows: mingw-deps
	@cmake --preset windows-x64 >/dev/null
	@cmake --build --preset windows-x64 -j $(JOBS)
	@echo "Windows program: $(WINDOWS_EXE)"

# Every test on the simulated platform, built for Windows.
windows-sim: mingw-deps
	@cmake --preset windows-x64-sim >/dev/null
	@cmake --build --preset windows-x64-sim -j $(JOBS)

test-windows: windows-sim windows
	@JOBS=$(JOBS) scripts/wine-tests.sh build/windows-x64-sim build/windows-x64

test: check-format test-plain test-asan tidy test-fuzz test-windows

demo: build
	@scripts/demo.sh build/plain

benchmark: build
	@scripts/benchmark-api.sh build/plain
	@scripts/benchmark-eeprom.sh build/plain

clean:
	rm -rf build
