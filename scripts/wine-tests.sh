#!/usr/bin/env bash
# Runs the tests of Windows build trees under Wine: one prefix under build/,
# one wineserver kept up for the whole run (every test program would
# otherwise start and stop its own), a warm-up so the prefix exists before the
# first test, then CTest, which lists each program's tests before running them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -gt 0 ] || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }

export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"

# A server already up for this prefix is kept.
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1

# Now and then Wine fails to start a test program (it ends at once, with no
# output and no test run); such a test gets one more try. A test that fails
# on its own fails both tries.
status=0
for build in "$@"; do
  echo "== Tests of $build under Wine"
  ctest --test-dir "$build" --output-on-failure --repeat until-pass:2 -j "${JOBS:-$(nproc)}" </dev/null || status=1
done
exit "$status"
