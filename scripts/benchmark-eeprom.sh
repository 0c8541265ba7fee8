#!/usr/bin/env bash
# Times the calibration data commands of API cameras as an operator runs them:
# extract of a 64 KiB EEPROM image (text and CSV files written) and diff of a
# camera's data against its model's defaults (the image read through the
# camera API, the report written), for a TV450 (128 pages of 128 bytes) and a
# TV620 (64 pages of 512 bytes) with calibrated data. A run that does no work
# (help) shows what starting the process costs. Host time of whole processes;
# prints the figures, judges nothing.
# Usage: scripts/benchmark-eeprom.sh [BUILD_DIR] [RUNS]
set -euo pipefail

source "$(dirname "$0")/benchmark-lib.sh"
runs=${2:-11}
enter_scratch_bench "${1:-build/plain}"

# model, CPU firmware, data version: one camera each, its image dumped to a file.
cameras=("TV450KT-LN-W 01.50 02.01" "TV620YV-LN-HC-PW-ZMB 03.00 02.01")
for ((id = 0; id < ${#cameras[@]}; id++)); do
  read -r model cpu eeprom <<<"${cameras[id]}"
  qzcamsim add-api --model "$model" --cpu-version "$cpu" --eeprom-version "$eeprom" \
    --calibrated >/dev/null
  qzcamsim ffs-get "$id" File_EEPROM1 "eeprom$id.bin"
done

# Prints the median wall and processor times of `runs` runs of a command.
measure() {
  local label=$1 walls=() cpus=() wall cpu
  shift
  for ((i = 0; i < runs; i++)); do
    # Each run writes its files anew, as a first extraction does: ext4 writes a
    # file's data out before it truncates it, which would time the disk.
    rm -f -- *.txt *.csv
    read -r wall cpu < <(timed "$@")
    walls+=("$wall")
    cpus+=("$cpu")
  done
  printf '  %-28s %4d ms wall  %4d ms processor  (fastest %d / %d ms)\n' "$label" \
    "$(median "${walls[@]}")" "$(median "${cpus[@]}")" "$(fastest "${walls[@]}")" \
    "$(fastest "${cpus[@]}")"
}

echo "Host time of whole qzcamupdater runs, median of $runs:"
measure "help (process start-up)" qzcamupdater help
for ((id = 0; id < ${#cameras[@]}; id++)); do
  read -r model cpu eeprom <<<"${cameras[id]}"
  measure "extract ${model:0:5} 64 KiB image" qzcamupdater extract EEPROM1 "eeprom$id.bin" \
    --qzapi --new_fw_ver "$cpu" --model "$model" --eeprom_ver "$eeprom"
  measure "diff ${model:0:5} camera" qzcamupdater diff EEPROM1 --qzapi --camid "$id"
done
