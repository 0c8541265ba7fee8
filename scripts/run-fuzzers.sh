#!/usr/bin/env bash
# Runs the libFuzzer harnesses of a QZ_FUZZ build, one after another, each for
# SECONDS on its committed seed corpus (fuzz/corpus/<name>) plus what earlier
# runs found (BUILD_DIR/fuzz-work/corpus/<name>), with its dictionary when it
# has one. A crash, a sanitizer report, a leak or an input that runs longer
# than FUZZ_INPUT_TIMEOUT seconds fails the run; the reproducer is left in
# BUILD_DIR/fuzz-work/artifacts/<name>/ and the whole output in
# BUILD_DIR/fuzz-work/logs/<name>.log.
#
# usage: run-fuzzers.sh BUILD_DIR SECONDS [HARNESS...]   (default: fuzz/harnesses.txt)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: run-fuzzers.sh BUILD_DIR SECONDS [HARNESS...]}"
seconds="${2:?usage: run-fuzzers.sh BUILD_DIR SECONDS [HARNESS...]}"
shift 2
input_timeout="${FUZZ_INPUT_TIMEOUT:-10}"

if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  mapfile -t harnesses < <(grep -E '^[a-z0-9_]+$' "$root/fuzz/harnesses.txt")
fi

work="$build/fuzz-work"
failed=()
printf '%-22s %12s %10s %8s  %s\n' harness executions 'execs/s' corpus result
for name in "${harnesses[@]}"; do
  program="$build/fuzz/fuzz_$name"
  [ -x "$program" ] || { echo "no harness $program (build the target fuzzers)" >&2; exit 1; }
  corpus="$work/corpus/$name"
  artifacts="$work/artifacts/$name/"
  log="$work/logs/$name.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  options=(-max_total_time="$seconds" -timeout="$input_timeout" -print_final_stats=1
           -artifact_prefix="$artifacts")
  dict="$root/fuzz/dict/$name.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  status=0
  "$program" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  units=$({ find "$corpus" "${seeds[@]}" -type f || true; } | wc -l)
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FAILED: $(grep -m1 -oE 'FUZZ CHECK FAILED: .*|DRIVER RULE BROKEN: .*|SUMMARY: .*' "$log" || echo "exit status $status")"
    failed+=("$name")
  fi
  printf '%-22s %12s %10s %8s  %s\n' "$name" "${executions:-?}" "${rate:-?}" "$units" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
  for name in "${failed[@]}"; do
    echo "---- $name: last lines of $work/logs/$name.log" >&2
    tail -n 40 "$work/logs/$name.log" >&2
    echo "---- reproducers:" >&2
    ls -1 "$work/artifacts/$name/" >&2 || true
  done
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
