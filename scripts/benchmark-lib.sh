# Helpers of the benchmark scripts (sourced, not run).

# Makes a scratch bench of virtual cameras, removed when the script ends, puts
# the programs of build directory $1 on the PATH and changes into the bench.
enter_scratch_bench() {
  local build
  build=$(cd "$1" && pwd)
  bench=$(mktemp -d)
  trap 'rm -rf "$bench"' EXIT
  export QZCAM_BENCH="$bench"
  export PATH="$build/firmware/update/fw_update_lib:$build/tools/qzcamsim:$PATH"
  cd "$bench"
}

# Runs a command with its output in run.log and prints its host time in ms:
# wall clock, and the processor time (user + system) that a busy machine does
# not inflate. A failed run shows its output and stops the benchmark.
timed() {
  local TIMEFORMAT='%R %U %S' times
  times=$({ time "$@" >run.log; } 2>&1) || { cat run.log >&2; exit 1; }
  awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times"
}

# The median and the smallest of the numbers given.
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
fastest() { printf '%s\n' "$@" | sort -n | head -1; }
