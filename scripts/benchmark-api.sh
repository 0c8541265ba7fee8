#!/usr/bin/env bash
# Times a 4 MiB prog and verify of CPU1 through the camera API on a virtual
# camera of a model without calibration data (so no model steps run): host
# time of the whole commands as an operator runs them (pre-check, deciphering,
# log lines, transfer and compare). Prints the figures; it judges nothing.
# Usage: scripts/benchmark-api.sh [BUILD_DIR] [RUNS]
set -euo pipefail

source "$(dirname "$0")/benchmark-lib.sh"
runs=${2:-5}
enter_scratch_bench "${1:-build/plain}"

qzcamsim add-api --model TV730YV-LN-HC-PW-ZMB >/dev/null
python3 - <<'PY'
import random
image = bytearray(random.Random(4).randbytes(4 << 20))
image[5], image[6], image[0x22] = 0x05, 0x02, 0xFF
open("cpu1_plain.bin", "wb").write(image)
PY
qzcamsim encrypt cpu1_plain.bin TV730_cpu1.bin

echo "4 MiB CPU1 image through the camera API, host time per run (wall / processor):"
walls=()
cpus=()
for ((i = 1; i <= runs; i++)); do
  read -r prog_wall prog_cpu < <(timed qzcamupdater prog CPU1 TV730_cpu1.bin --qzapi)
  read -r verify_wall verify_cpu < <(timed qzcamupdater verify CPU1 TV730_cpu1.bin --qzapi)
  walls+=($((prog_wall + verify_wall)))
  cpus+=($((prog_cpu + verify_cpu)))
  printf '  run %d: prog %4d / %4d ms  verify %4d / %4d ms  together %4d / %4d ms\n' "$i" \
    "$prog_wall" "$prog_cpu" "$verify_wall" "$verify_cpu" "${walls[-1]}" "${cpus[-1]}"
done
echo "median of prog + verify: $(median "${walls[@]}") ms wall, $(median "${cpus[@]}") ms processor"
