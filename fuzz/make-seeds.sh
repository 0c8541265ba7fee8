#!/usr/bin/env bash
# Writes the seed corpora of the fuzzing harnesses into fuzz/corpus/, all of
# them anew: the seed maker's (virtual cameras, the system's own writers),
# then command lines, Intel HEX files made by objcopy and srec_cat, log
# archives made by Python's zipfile and user-set XML documents.
#
# usage: fuzz/make-seeds.sh BUILD_DIR   (a g++ build with the target fuzz_seed_maker)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: make-seeds.sh BUILD_DIR}"
corpus="$here/corpus"
rm -rf "$corpus"
"$build/fuzz/fuzz_seed_maker" "$corpus" >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# --- Command lines: the arguments after the program name, each ended by a zero
# byte but the last.
mkdir -p "$corpus/command_line"
line() {
  local name="$1"
  shift
  if [ $# -eq 0 ]; then : >"$corpus/command_line/$name"; return; fi
  printf '%s\0' "$@" | head -c -1 >"$corpus/command_line/$name"
}
line no_arguments
line help help
line prog_cpu1 prog CPU1 fw_TV450.bin
line prog_api_by_serial prog CPU1 TV450KT_cpu1.bin --qzapi --camsn ABCDE1234FGH --yes
line prog_sn_value prog SN 0A1B2C3DABCDE1234FGH --qzapi --snsnefilename --key 6b2e0d47
line prog_hex_value prog DEVVER 0102 --qzapi --hexfilename --camid 1
line prog_forced_sne_on_usb3 prog CPU2 cpu2.bin --forced_model_sne ABCDE1234FGH
line prog_forced_sne_api prog CPU1 fw.bin --qzapi --forced_model_sne ABCDE1234FGH \
  --camlocation 'PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)'
line reset reset
line reset_with_type reset CPU1
line listdevpaths listdevpaths --qzapi
line info_by_path info CPU1 --campath '\\?\usb#vid_2a0b&pid_00f3#qzcam0' --camid 3
line info_flag info FLAG_U3V --ucam_type1
line dump_cpu4_range dump CPU4 cpu4.bin --cpu4_start 1000 --cpu4_stop 2000 --u3v_cam --ucam_type3
line verify_all_cameras verify FPGA1 fpga.hex --plain_file --hexfileformat --allcameras
line extract_eeprom extract EEPROM1 eeprom.bin --qzapi --model TV450KT-LN-W --eeprom_ver 02.01
line insert_patch insert EEPROM1 eeprom.bin --qzapi --patch_file patch.csv \
  --output_file_name out.bin
line upgrade_versions upgrade CPU1 --qzapi --new_fw_ver 2.00 --cur_fw_ver 1.00 \
  --skip_eeprom_upgrade --eeprom_ver_associate_from_cpu_ver --number_of_led_blinks_on_end 3
line diff_ccd_range diff EEPROM1 --qzapi --ccd --fw_start 0 --fw_stop 100 --ucam_type2 --ucam_type4
line file_diff file_diff EEPROM1 eeprom.bin --qzapi
line unknown_option prog CPU1 fw.bin --no_such_option --camid
line stray_value info CPU1 CPU2

# --- Intel HEX files (mode byte 2), as objcopy writes them.
hex() {
  local name="$1" address="$2" size="$3"
  python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + 3) & 255 for i in range($size)))" \
    >"$scratch/image.bin"
  objcopy -I binary -O ihex --change-addresses "$address" "$scratch/image.bin" "$scratch/image.hex"
  { printf '\002'; cat "$scratch/image.hex"; } >"$corpus/firmware_file/$name"
}
hex hex_16_bytes_at_0100 0x0100 16
hex hex_300_bytes 0 300
hex hex_extended_address 0x1FFF8 16
hex hex_last_bytes_of_image 0xFFF0 16
{ printf '\002'; sed 's/$/\r/' "$scratch/image.hex"; } >"$corpus/firmware_file/hex_crlf"
# A start record of an ELF file's entry point, as objcopy writes it.
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(48)))" >"$scratch/image.bin"
objcopy -I binary -O elf32-i386 -B i386 --set-start 0x08000191 "$scratch/image.bin" "$scratch/image.elf"
objcopy -O ihex "$scratch/image.elf" "$scratch/image.hex"
{ printf '\002'; cat "$scratch/image.hex"; } >"$corpus/firmware_file/hex_elf_start_address"
# srec_cat: extended linear address records, records of 255 bytes, a start record.
python3 -c "import sys; sys.stdout.buffer.write(bytes(i & 255 for i in range(600)))" \
  >"$scratch/image.bin"
srec_cat "$scratch/image.bin" -binary -offset 0x1FF00 -o "$scratch/image.hex" -intel -obs=255 \
  -execution-start-address=0x1234
{ printf '\002'; cat "$scratch/image.hex"; } >"$corpus/firmware_file/hex_srec_cat_linear"

# --- Operation log archives as other ZIP writers make them. Every entry is
# stamped 2024-03-05 07:08:08, those the updater wrote included, so that the
# seeds come out the same at every run.
python3 - "$corpus/operation_log" <<'PY'
import glob, io, struct, sys, zipfile
out = sys.argv[1]
STAMP = (2024, 3, 5, 7, 8, 8)
def archive(name, entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for entry, data in entries:
            z.writestr(zipfile.ZipInfo(entry, STAMP), data, method)
    open(f"{out}/{name}", "wb").write(buffer.getvalue())
dos_time = STAMP[3] << 11 | STAMP[4] << 5 | STAMP[5] // 2
dos_date = (STAMP[0] - 1980) << 9 | STAMP[1] << 5 | STAMP[2]
for path in glob.glob(f"{out}/updater_*"):
    data = bytearray(open(path, "rb").read())
    for signature, offset in ((b"PK\x03\x04", 10), (b"PK\x01\x02", 12)):
        at = data.find(signature)
        while at >= 0:
            struct.pack_into("<HH", data, at + offset, dos_time, dos_date)
            at = data.find(signature, at + 4)
    open(path, "wb").write(data)
line = b"[2024-03-05 070809] Firmware Updater V3.78 started"
archive("python_stored", [("FwOperationLog.txt", line + b"\0")], zipfile.ZIP_STORED)
archive("python_no_terminator", [("FwOperationLog.txt", line + b"\n" + line)])
archive("python_other_entry", [("log.txt", line + b"\0")])
archive("python_two_entries", [("readme.txt", b"x"), ("FwOperationLog.txt", line + b"\0")])
archive("python_empty_archive", [])
archive("python_empty_entry", [("FwOperationLog.txt", b"")])
# Entries this program cannot read (LZMA; Deflate64, relabelled from Deflate
# since Python does not write it) and one beside a readable log.
archive("python_lzma_log", [("FwOperationLog.txt", line + b"\0")], zipfile.ZIP_LZMA)
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("notes.txt", STAMP), b"notes", zipfile.ZIP_LZMA)
    z.writestr(zipfile.ZipInfo("FwOperationLog.txt", STAMP), line + b"\0", zipfile.ZIP_DEFLATED)
open(f"{out}/python_lzma_beside_log", "wb").write(buffer.getvalue())
archive("python_deflate64_log", [("FwOperationLog.txt", line + b"\0")])
data = bytearray(open(f"{out}/python_deflate64_log", "rb").read())
data[8] = 9
data[data.find(b"PK\x01\x02") + 10] = 9
open(f"{out}/python_deflate64_log", "wb").write(data)
PY

# --- User-set XML (a selector byte: bit 0 UserSets, bits 1-7 the buffer size).
mkdir -p "$corpus/user_set_xml"
xml() { { printf "\\$(printf '%03o' "$2")"; printf '%s' "$3"; } >"$corpus/user_set_xml/$1"; }
user_set='<?xml version="1.0" encoding="UTF-8"?>
<UserSets>
  <content_version>1.02</content_version>
  <UserSet name="Default"><Gain unit="dB">0.0</Gain><ExposureTime>10000</ExposureTime></UserSet>
</UserSets>
'
xml factory_set 0 "$user_set"
xml user_sets 1 "$user_set"
xml version_as_attribute 0 '<UserSetFactory content_version="1.02"><Gain>0</Gain></UserSetFactory>'
xml root_without_children 1 '<UserSets/>'
# The front end refuses buffers below 10 bytes: 9 characters fit, 10 do not.
xml version_fills_buffer 20 "${user_set/1.02/1.02.0003}"
xml version_one_too_long 20 "${user_set/1.02/1.02.00003}"
xml comment_and_cdata 0 '<!-- factory --><UserSets><content_version><![CDATA[2.00]]></content_version></UserSets>'
xml deep_nesting 0 "$(printf '<a>%.0s' {1..12})<content_version>3.1</content_version>$(printf '</a>%.0s' {1..12})"
{ printf '\000'; printf '%s' "$user_set" | iconv -f UTF-8 -t UTF-16; } >"$corpus/user_set_xml/utf16"

find "$corpus" -type f | sed "s|$corpus/||" | sort | awk -F/ '{n[$1]++} END {for (h in n) printf "%s: %d seeds\n", h, n[h]}'
