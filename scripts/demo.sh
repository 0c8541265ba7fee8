#!/usr/bin/env bash
# Runs the updater's main operations against a bench of virtual cameras and
# shows what an operator would see. Usage: scripts/demo.sh BUILD_DIR
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build/plain}" && pwd)
bench="$top/build/demo-bench"
# The programs by their own names, as an operator would type them.
export PATH="$build/firmware/update/fw_update_lib:$build/tools/qzcamsim:$PATH"

rm -rf "$bench"
mkdir -p "$bench"
export QZCAM_BENCH="$bench"

# Prints the command, runs it from the bench, and shows its exit code.
run() {
  local shown="$*"
  printf '\n$ %s\n' "${shown#progress }"
  (cd "$bench" && "$@")
  printf '[exit code %d]\n' "$?"
}

echo "=== qzcamupdater demo (bench: $bench) ==="

echo
echo "--- The option list"
run qzcamupdater help

echo
echo "--- No camera attached"
run qzcamupdater info CPU1
run qzcamupdater reset

echo
echo "--- An API camera on the bench"
run qzcamsim add-api --model TV450KT-LN-W
run qzcamsim list
echo
echo "--- A firmware file enciphered by the bench tool passes the checksum pre-check"
head -c 4096 /dev/urandom >"$bench/cpu1_plain.bin"
run qzcamsim encrypt cpu1_plain.bin TV450_cpu1.bin
run qzcamupdater verify CPU1 TV450_cpu1.bin --qzapi
echo
echo "--- Programming through the camera API (the API updater comes later); each run"
echo "--- leaves its start in the camera's operation log"
printf 'device version 1.0' >"$bench/devver.bin"
run qzcamupdater prog DEVVER devver.bin --plain_file --qzapi
run qzcamupdater prog DEVVER devver.bin --plain_file --qzapi
run qzcamupdater info CPU1 --qzapi
echo
echo "--- The log archive the runs left in the camera"
run qzcamsim ffs-get 0 FwOperationLog.zip FwOperationLog.zip
run unzip -l FwOperationLog.zip
# The entry ends in a zero byte after the last line; shown as a line end here.
run sh -c 'unzip -p FwOperationLog.zip | tr "\000" "\n"'

echo
echo "--- Built-in self-checks (tables, calibration mode defaults)"
run qzcamupdater internal_tests

echo
echo "--- The TV450 mode-defaults images come back byte for byte from their generator"
run "$build/data_updaters/tv450_defaults_generator" "$bench"
for v in 1 2 3; do
  run cmp "$bench/TV450KT_LN_V2_$v.bin" "$top/data_updaters/defaults/TV450KT_LN_V2_$v.bin"
done

echo
echo "--- A virtual USB3 camera joins the bench"
run qzcamsim add-usb3 --kind 1 --sn QZCAM2401ABC --controller-version 04.22
run qzcamsim list
run qzcamupdater info CPU1 --allcameras

echo
echo "--- Programming its controller's boot image (CPU1) and its FPGA bitstream (FPGA1);"
echo "--- each prog erases, writes and reads back, then verify and info report"
head -c 65536 /dev/urandom >"$bench/cpu1_plain.bin"
head -c 200000 /dev/urandom >"$bench/fpga1_plain.bin"
run qzcamsim encrypt cpu1_plain.bin u3v_cpu1.bin
run qzcamsim encrypt fpga1_plain.bin u3v_fpga1.bin
# Progress percentages overwrite one line on a terminal; shown as lines here.
progress() { "$@" | tr '\r' '\n' | grep -v '^[0-9]*%$'; return "${PIPESTATUS[0]}"; }
run progress qzcamupdater prog CPU1 u3v_cpu1.bin --camsn ABC --u3v_cam
run progress qzcamupdater prog FPGA1 u3v_fpga1.bin --camsn ABC --u3v_cam
run progress qzcamupdater verify CPU1 u3v_cpu1.bin --u3v_cam
run progress qzcamupdater verify FPGA1 u3v_fpga1.bin --u3v_cam
run qzcamupdater info CPU1 --u3v_cam
run qzcamupdater info FPGA1 --u3v_cam
echo
echo "--- The flash now holds the deciphered images"
run cmp -n 65536 usb3/0/spi_flash.bin cpu1_plain.bin
run sh -c 'tail -c +$((0x60001)) usb3/0/spi_flash.bin | cmp -n 200000 - fpga1_plain.bin'

echo
echo "--- The camera's flash memory map (MMDESC) dumped to a file"
run progress qzcamupdater dump MMDESC mmdesc.bin --u3v_cam
run od -A x -t x4 -N 96 mmdesc.bin
exit 0
