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
  shown="${shown#progress }"
  printf '\n$ %s\n' "${shown#abridged }"
  (cd "$bench" && "$@")
  printf '[exit code %d]\n' "$?"
}

# Progress percentages overwrite one line on a terminal; shown as lines here.
progress() { "$@" | tr '\r' '\n' | grep -v '^[0-9]*%$'; return "${PIPESTATUS[0]}"; }
# The same, with a long run of "Found N changes on calibration page P" lines
# shortened to its first two and its last.
abridged() {
  progress "$@" | awk '
    /^Found [0-9]+ changes on calibration page/ { n++; if (n <= 2) print; else last = $0; next }
    { if (n > 2) printf "... (%d pages more)\n%s\n", n - 3, last; n = 0; print }'
  return "${PIPESTATUS[0]}"
}

# A parallel run: its combined progress line overwrites itself on a terminal;
# left out here, with the blanks that clear it.
line() { "$@" | tr '\r' '\n' | grep -v -e '^progress:' -e '^ *$'; return "${PIPESTATUS[0]}"; }

# The same, with a run of "FW flash sect:N unchanged - skipped" lines shortened
# to its first and its last.
sectors() {
  progress "$@" | awk '
    function flush() { if (n > 2) printf "... (%d sectors more)\n", n - 2; if (n > 1) print last; n = 0 }
    /^FW flash sect:[0-9]+ unchanged - skipped$/ { n++; if (n == 1) print; else last = $0; next }
    { flush(); print }
    END { flush() }'
  return "${PIPESTATUS[0]}"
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
echo "--- Two API cameras on the bench: a TV730, programmed without model steps, and a"
echo "--- calibrated TV450 running CPU1 firmware 01.50 over calibration data of structure 2.1"
run qzcamsim add-api --model TV730YV-LN-HC-PW-ZMB
run qzcamsim add-api --model TV450KT-LN-W --cpu-version 01.50 --eeprom-version 2.1 --calibrated
run qzcamsim list
run qzcamupdater listdevpaths --qzapi

echo
echo "--- A CPU1 image (version 02.05 in its header), enciphered by the bench tool"
python3 - "$bench/cpu1_plain.bin" <<'PY'
import random, sys
image = bytearray(random.Random(1).randbytes(48 * 1024))
image[5], image[6], image[0x22] = 0x05, 0x02, 0xFF  # version 02.05, not yet confirmed
open(sys.argv[1], "wb").write(image)
PY
run qzcamsim encrypt cpu1_plain.bin TV730_cpu1_v2_05.bin
echo
echo "--- Programmed, verified, its version read and dumped through the camera API"
echo "--- (progress overwrites itself on a terminal: 20-60% writing, 60-100% verifying)"
run qzcamupdater prog CPU1 TV730_cpu1_v2_05.bin --qzapi
run qzcamupdater verify CPU1 TV730_cpu1_v2_05.bin --qzapi
run qzcamupdater info CPU1 --qzapi
run qzcamupdater dump CPU1 cpu1_dump.bin --qzapi
run cmp -n 49152 cpu1_plain.bin cpu1_dump.bin

echo
echo "--- The user sets' version, from the XML file the camera keeps"
printf '<UserSet><content_version>01.04</content_version></UserSet>\n' >"$bench/factory.xml"
run qzcamsim ffs-put 0 UserSetFactory factory.xml
run qzcamupdater info FACTORYSETS --qzapi

echo
echo "--- The TV450's calibration: dumped from the camera (and converted beside the dump),"
echo "--- then extracted to text and CSV for the model, its CPU firmware and data version"
run progress qzcamupdater dump EEPROM1 TV450_eeprom.bin --qzapi --camid 1
run qzcamupdater extract EEPROM1 TV450_eeprom.bin --qzapi --new_fw_ver 01.50 \
  --model TV450KT-LN-W --eeprom_ver 02.01
run head -6 TV450_eeprom.bin_TV450KT-LN-W_V02.01.csv

echo
echo "--- One value edited in the CSV (VRD of the first sensor mode, 1.510 V to 1.480 V),"
echo "--- inserted into the camera's image as a patch (the data keeps its version 2.1),"
echo "--- and the image (one byte differs from the dump) written back to the camera"
sed 's/^0x5A00,VRD,1\.510,V/0x5A00,VRD,1.480,V/' \
  "$bench/TV450_eeprom.bin_TV450KT-LN-W_V02.01.csv" >"$bench/TV450_calib_edited.csv"
run diff TV450_eeprom.bin_TV450KT-LN-W_V02.01.csv TV450_calib_edited.csv
run qzcamupdater insert EEPROM1 TV450_eeprom.bin --patch_file TV450_calib_edited.csv --qzapi \
  --cur_fw_ver 01.50 --model TV450KT-LN-W
inserted=TV450_eeprom.bin_TV450KT-LN-W_V02.01_inserted.bin
run cmp -l TV450_eeprom.bin "$inserted"
run progress qzcamupdater prog EEPROM1 "$inserted" --plain_file --qzapi --camid 1
run qzcamupdater info EEPROM1 --qzapi --camid 1

echo
echo "--- The camera's data against the model's defaults of its data version: every page"
echo "--- differs in its calibrated values (the console list of pages is shortened here)"
run abridged qzcamupdater diff EEPROM1 --qzapi --camid 1 --eeprom_ver 02.01
run head -8 TV450KT-LN-W_CPU_01.50_EEPROM_02_01_diff.txt

echo
echo "--- CPU1 firmware 02.05 reads calibration data of structure 2.3: programming it"
echo "--- backs the data up, upgrades it in two steps, reads it back, then writes the firmware"
run qzcamsim encrypt cpu1_plain.bin TV450_cpu1_v2_05.bin
run progress qzcamupdater prog CPU1 TV450_cpu1_v2_05.bin --qzapi --camid 1
echo
echo "--- The backup of the data as it was (it equals the image written above), the"
echo "--- converter's backups of every step, and the version the data has now"
run ls eeprom_backup_TV450KT-LN-W_QZSIM1234001.bin EEPROM_Backup
run cmp eeprom_backup_TV450KT-LN-W_QZSIM1234001.bin "$inserted"
run qzcamupdater info EEPROM1 --qzapi --camid 1
echo
echo "--- The edited value came through the upgrade"
run progress qzcamupdater dump EEPROM1 TV450_eeprom_upgraded.bin --qzapi --camid 1
run grep '^0x5A00,VRD,' TV450_eeprom_upgraded.bin_CalibData.csv

echo
echo "--- The operation log the runs left in the TV730"
run qzcamsim ffs-get 0 FwOperationLog.zip FwOperationLog.zip
run unzip -l FwOperationLog.zip
# The entry ends in a zero byte after its last line; shown as a line end here.
printf '\n$ unzip -p FwOperationLog.zip FwOperationLog.txt\n'
(cd "$bench" && unzip -p FwOperationLog.zip FwOperationLog.txt | tr '\000' '\n')

echo
echo "--- Built-in self-checks (bootloader image checksums, every calibration definition)"
run qzcamupdater internal_tests

echo
echo "--- Every family's calibration factory data comes back byte for byte from its generator"
for family in tv450 testcam tr083 tr260 tv620; do
  mkdir -p "$bench/factory/$family"
  # The generator names each file it writes; the count is enough here.
  run sh -c "$build/data_updaters/${family}_defaults_generator factory/$family | wc -l"
  run diff -r "factory/$family" "$top/data_updaters/models/$family/defaults"
done

echo
echo "--- The calibration upgrade timed on the host (TR083 \"Q4-RSE\" 2.0 to 3.9)"
run "$build/tools/calib_benchmark/calib_upgrade_benchmark" 3

echo
echo "--- A virtual USB3 camera joins the bench, on the maker's camera driver (interface"
echo "--- class 2): the camera API meets it too, after the two API cameras"
run qzcamsim add-usb3 --kind 1 --interface-class 2 --sn QZCAM2401ABC --controller-version 04.22
run qzcamsim list
run qzcamupdater listdevpaths --qzapi
run qzcamupdater info CPU1 --allcameras

echo
echo "--- Programming its controller's boot image (CPU1) and its FPGA bitstream (FPGA1);"
echo "--- each prog erases, writes and reads back, then verify and info report"
head -c 65536 /dev/urandom >"$bench/cpu1_plain.bin"
head -c 200000 /dev/urandom >"$bench/fpga1_plain.bin"
run qzcamsim encrypt cpu1_plain.bin u3v_cpu1.bin
run qzcamsim encrypt fpga1_plain.bin u3v_fpga1.bin
run progress qzcamupdater prog CPU1 u3v_cpu1.bin --camsn QZCAM2401ABC --u3v_cam
run progress qzcamupdater prog FPGA1 u3v_fpga1.bin --camsn QZCAM2401ABC --u3v_cam
run progress qzcamupdater verify CPU1 u3v_cpu1.bin --u3v_cam
run progress qzcamupdater verify FPGA1 u3v_fpga1.bin --u3v_cam
run qzcamupdater info CPU1 --u3v_cam
run qzcamupdater info FPGA1 --u3v_cam
echo
echo "--- The flash now holds the deciphered images"
run cmp -n 65536 usb3/0/spi_flash.bin cpu1_plain.bin
run sh -c 'tail -c +$((0x60001)) usb3/0/spi_flash.bin | cmp -n 200000 - fpga1_plain.bin'

echo
echo "--- The operation log the two updates left in the USB3 camera, written through the"
echo "--- camera API, which found the camera by its serial number"
run qzcamsim ffs-get usb3 0 FwOperationLog.zip u3v_log.zip
printf '\n$ unzip -p u3v_log.zip FwOperationLog.txt\n'
(cd "$bench" && unzip -p u3v_log.zip FwOperationLog.txt | tr '\000' '\n')

echo
echo "--- FPGA1 again with --skip_unchanged: each 64 KiB sector of the region is read"
echo "--- first (with the controller's 960-byte block reads); the camera holds the image"
echo "--- already, so nothing is erased or written (runs of skipped sectors shortened here)"
run sectors qzcamupdater prog FPGA1 u3v_fpga1.bin --u3v_cam --camsn QZCAM2401ABC --skip_unchanged

echo
echo "--- A newer bitstream that differs in one byte of its third sector: a dry run plans"
echo "--- the documented programming, another the one that skips unchanged sectors (both"
echo "--- only read: nothing is written, not even the log); then the real run rewrites the"
echo "--- changed sector alone"
python3 - "$bench/fpga1_plain.bin" "$bench/fpga1_v2_plain.bin" <<'PY'
import sys
image = bytearray(open(sys.argv[1], "rb").read())
image[2 * 65536 + 100] ^= 0x5A
open(sys.argv[2], "wb").write(image)
PY
run qzcamsim encrypt fpga1_v2_plain.bin u3v_fpga1_v2.bin
run progress qzcamupdater prog FPGA1 u3v_fpga1_v2.bin --u3v_cam --camsn QZCAM2401ABC --dry_run
run sectors qzcamupdater prog FPGA1 u3v_fpga1_v2.bin --u3v_cam --camsn QZCAM2401ABC --skip_unchanged --dry_run
run sectors qzcamupdater prog FPGA1 u3v_fpga1_v2.bin --u3v_cam --camsn QZCAM2401ABC --skip_unchanged
run sh -c 'tail -c +$((0x60001)) usb3/0/spi_flash.bin | cmp -n 200000 - fpga1_v2_plain.bin'

echo
echo "--- The camera's flash memory map (MMDESC) dumped to a file"
run progress qzcamupdater dump MMDESC mmdesc.bin --u3v_cam
run od -A x -t x4 -N 96 mmdesc.bin

echo
echo "--- The production line: two more USB3 cameras, then all three programmed at once"
echo "--- (--parallel), each by a worker process of its own; every line carries its"
echo "--- camera's index and serial number, a summary table ends the run, and the JSON"
echo "--- Lines report holds one record per camera and one for the run"
run qzcamsim add-usb3 --kind 1 --interface-class 2 --sn QZCAM2401ABD
run qzcamsim add-usb3 --kind 1 --interface-class 2 --sn QZCAM2401ABE
run line qzcamupdater prog FPGA1 u3v_fpga1.bin --u3v_cam --allcameras --parallel \
  --json_report line.jsonl
run python3 -c 'import json, sys
for line in open("line.jsonl"):
    r = json.loads(line)
    print(json.dumps(r))' 
exit 0
