# Front door: `make demo` runs the updater against virtual cameras, `make test`
# builds and runs every test (plain and sanitizer builds), then the format and
# clang-tidy checks.

BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan test test-plain test-asan check-format tidy demo benchmark clean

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

# The sources against .clang-format, and clang-tidy (.clang-tidy) over what the plain
# build compiles.
check-format: deps
	@scripts/check-format.sh

tidy: build
	@scripts/run-clang-tidy.sh build/plain $(JOBS)

test: check-format test-plain test-asan tidy

demo: build
	@scripts/demo.sh build/plain

benchmark: build
	@scripts/benchmark-api.sh build/plain
	@scripts/benchmark-eeprom.sh build/plain

clean:
	rm -rf build
