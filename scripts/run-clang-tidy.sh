#!/usr/bin/env bash
# Runs clang-tidy (the repo's .clang-tidy, warnings as errors) over every source of the
# project that the build directory given as $1 compiles.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: run-clang-tidy.sh BUILD_DIR [JOBS]}"
jobs="${2:-$(nproc)}"
run-clang-tidy -p "$build" -j "$jobs" -quiet \
  "^$root/(firmware|data_updaters|XML|common|platform|simulator|tools|tests|fuzz)/" \
  > "$build/clang-tidy.log" 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E -A3 '(error|warning): ' >&2 || true
  echo "clang-tidy found problems; the whole output is in $build/clang-tidy.log" >&2
  exit 1
}
echo "clang-tidy: no findings"
