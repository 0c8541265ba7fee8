#!/usr/bin/env bash
# Times a 4 MiB prog and verify of CPU1 through the camera API on a virtual
# camera: host time of the whole commands as an operator runs them (pre-check,
# deciphering, log lines, transfer and compare). Prints the figures; it judges
# nothing. Usage: scripts/benchmark-api.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=$(cd "${1:-build/plain}" && pwd)
runs=${2:-5}
bench=$(mktemp -d)
trap 'rm -rf "$bench"' EXIT
export QZCAM_BENCH="$bench"
export PATH="$build/firmware/update/fw_update_lib:$build/tools/qzcamsim:$PATH"
cd "$bench"

qzcamsim add-api --model TV620YV-LN-HC-PW-ZMB >/dev/null
python3 - <<'PY'
import random
image = bytearray(random.Random(4).randbytes(4 << 20))
image[5], image[6], image[0x22] = 0x05, 0x02, 0xFF
open("cpu1_plain.bin", "wb").write(image)
PY
qzcamsim encrypt cpu1_plain.bin TV620_cpu1.bin

# Runs one updater command and prints its host time in ms: wall clock, and the
# processor time (user + system) that a busy machine does not inflate. A failed
# run stops the benchmark.
timed() {
  local TIMEFORMAT='%R %U %S' times
  times=$({ time qzcamupdater "$@" CPU1 TV620_cpu1.bin --qzapi >run.log; } 2>&1) ||
    { cat run.log >&2; exit 1; }
  awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times"
}

echo "4 MiB CPU1 image through the camera API, host time per run (wall / processor):"
walls=()
cpus=()
for ((i = 1; i <= runs; i++)); do
  read -r prog_wall prog_cpu < <(timed prog)
  read -r verify_wall verify_cpu < <(timed verify)
  walls+=($((prog_wall + verify_wall)))
  cpus+=($((prog_cpu + verify_cpu)))
  printf '  run %d: prog %4d / %4d ms  verify %4d / %4d ms  together %4d / %4d ms\n' "$i" \
    "$prog_wall" "$prog_cpu" "$verify_wall" "$verify_cpu" "${walls[-1]}" "${cpus[-1]}"
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
echo "median of prog + verify: $(median "${walls[@]}") ms wall, $(median "${cpus[@]}") ms processor"
