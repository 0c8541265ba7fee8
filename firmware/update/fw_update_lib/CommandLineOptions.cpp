/*
 * Turns command-line arguments into one CommandLineOptions record, using a table of 37 options.
 * Each row has a name, a unique id, help text, a takes-value flag and an apply function. Parsing
 * is a two-step state machine kept in the record: an option that takes a value stores its id in
 * pending_value_kind, and the next argument without a leading "--" goes to that option's apply
 * function, which clears the wait. The apply functions are templates bound to a member pointer, so
 * each row names the field it writes. A failure sets parse_error and prints a line, and parsing
 * goes on with the next argument.
 */
#include "CommandLineOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/number_text.h"

namespace {

// A value longer than its field is refused rather than cut: a cut path or file
// name would silently name another camera or file.
template <std::string CommandLineOptions::*Field, size_t Width>
bool StoreText(CommandLineOptions& options, const char* value) {
  // Width counts the terminator, so Width 200 accepts up to 199 characters; a 200-character value
  // is refused and ParseOneArgument reports it as too long.
  if (std::strlen(value) > Width - 1) return false;
  options.*Field = value;
  return true;
}

// Flags only ever turn on; no row in the table clears one, and repeating a flag changes nothing.
template <bool CommandLineOptions::*Field>
bool SetFlag(CommandLineOptions& options, const char*) {
  options.*Field = true;
  return true;
}

// The kind comes from the template argument, so --u3v_cam and --ucam_type1 both store 1. When
// several kind options appear, the last one stays.
template <int32_t Kind>
bool SetCameraKind(CommandLineOptions& options, const char*) {
  options.usb3_camera_kind = Kind;
  return true;
}

// Hexadecimal as %x converts it; a value that does not convert leaves the
// field. A value wider than the 32-bit field is refused rather than cut, as a
// cut address or key would silently be another one.
template <uint32_t CommandLineOptions::*Field>
bool StoreHex(CommandLineOptions& options, const char* value) {
  const qz::NumberText number = qz::ReadNumberText(value, 16);
  // No digits read gives success with the old value kept, so no error is flagged.
  if (number.used == 0) return true;
  // A magnitude above 0xFFFFFFFF returns false, which the caller reports as a value too long.
  if (number.magnitude > UINT32_MAX) return false;
  const uint32_t magnitude = static_cast<uint32_t>(number.magnitude);
  // A minus sign wraps in unsigned arithmetic, so a magnitude of 1 with a minus sign gives 0u - 1
  // = 0xFFFFFFFF.
  options.*Field = number.negative ? 0u - magnitude : magnitude;
  return true;
}

// Decimal as atoi reads it ("1abc" is 1, no digits 0), but a number outside
// the 32-bit range reads as the nearest bound instead of wrapping onto
// another camera's index.
bool StoreCameraId(CommandLineOptions& options, const char* value) {
  const int64_t number = qz::LeadingInt64(value);
  // Clamps before narrowing, so 99999999999 becomes 2147483647 and -99999999999 becomes
  // -2147483648. It always returns true, so --camid never sets parse_error.
  options.camera_id = static_cast<int32_t>(std::clamp<int64_t>(
      number, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  return true;
}

// A decimal as %d converts it; a value that does not convert leaves the field,
// one that does not fit 32 bits is refused.
bool StoreLedBlinks(CommandLineOptions& options, const char* value) {
  size_t used = 0;
  const int64_t count = qz::LeadingInt64(value, 10, &used);
  // Without digits the earlier count stays; a number such as 3000000000 falls outside int32_t and
  // is refused below.
  if (used == 0) return true;
  if (count < INT32_MIN || count > INT32_MAX) return false;
  options.number_of_led_blinks_on_end = static_cast<int32_t>(count);
  return true;
}

using O = CommandLineOptions;

}  // namespace

// Ids are not in table order (--ucam_type2 to --ucam_type4 are 19 to 21, while --yes is 14), but
// each of 1 to 37 appears once. No row uses 0, which marks that no option is pending. --cpu4_start
// and --fw_start write the same field, as do the two stop options, so the later one on the line
// wins.
const OptionEntry kOptionTable[kOptionCount] = {
    {"--campath", 1, "--campath <path> selects camera with given device path", true,
     StoreText<&O::camera_path, 200>},
    {"--camlocation", 2, "--camlocation <location_path> selects camera with given location path",
     true, StoreText<&O::camera_location, 300>},
    {"--camsn", 3, "--camsn <serial> selects camera with given serial number", true,
     StoreText<&O::camera_sn, 200>},
    {"--camid", 4, "--camid <id> selects one camera 0-X", true, StoreCameraId},
    {"--allcameras", 5, "--allcameras Select all cameras", false, SetFlag<&O::all_cameras>},
    {"--plain_file", 6,
     "--plain_file disables decrypting of file and checking checksum. Default is encrypted file "
     "with checksum.",
     false, SetFlag<&O::plain_file>},
    {"--qzapi", 7,
     "--qzapi select qzAPI based update (default no). E.g. for PCIe, TBT based cameras. Default "
     "is using low level USB3 calls (e.g. OpenDeviceUSB30).",
     false, SetFlag<&O::use_camera_api>},
    {"--key", 8,
     "--key <access_key> to enable access to some operations. E.g. updating golden bitstream or "
     "factory data",
     true, StoreHex<&O::access_key>},
    {"--hexfileformat", 9, "--hexfileformat defines that file content is hex format", false,
     SetFlag<&O::hex_file_format>},
    {"--hexfilename", 10,
     "--hexfilename to use filename as hex sequence (LSB) instead of binary file content. e.g. "
     "prog FileSN 12345678 --hexfilename",
     false, SetFlag<&O::file_name_is_hex>},
    {"--snsnefilename", 11,
     "--snsnefilename to use filename as SN/SNE or Sensor SN sequence (LSB) instead of binary "
     "file content. e.g. --snsnefilename aabbccdd",
     false, SetFlag<&O::file_name_is_sn_sne>},
    {"--u3v_cam", 12, "--u3v_cam - same as --ucam_type1", false, SetCameraKind<1>},
    {"--ucam_type1", 13,
     "--ucam_type1 selects 2nd generation of U3V cameras (e.g. qzN). Default is 1st generation "
     "of U3V cameras (e.g. qzR, qzV)",
     false, SetCameraKind<1>},
    {"--ucam_type2", 19,
     "--ucam_type2 selects TR USB3 cameras. Default is 1st generation of U3V cameras (e.g. qzR, "
     "qzV)",
     false, SetCameraKind<2>},
    {"--ucam_type3", 20,
     "--ucam_type3 selects TS290 USB3 cameras. Default is 1st generation of U3V cameras (e.g. "
     "qzR, qzV)",
     false, SetCameraKind<3>},
    {"--ucam_type4", 21, "--ucam_type4 selects TS305 USB3 cameras.", false, SetCameraKind<4>},
    {"--yes", 14, "--yes No interactive questions - assume yes for all", false, SetFlag<&O::yes>},
    {"--cpu4_start", 15, "start address to write CPU4 firmware", true, StoreHex<&O::start_address>},
    {"--cpu4_stop", 16, "stop address to write CPU4 firmware", true, StoreHex<&O::stop_address>},
    {"--fw_start", 17, "start address to write firmware(same as cpu4_start", true,
     StoreHex<&O::start_address>},
    {"--fw_stop", 18, "stop address to write firmware(same as cpu4_stop", true,
     StoreHex<&O::stop_address>},
    {"--ccd", 22, "--ccd to be used with TR CCD models. e.g. prog FileSN 12345678 --ccd", false,
     SetFlag<&O::ccd>},
    {"--new_fw_ver", 23,
     "--new_fw_ver version of new firmware to be used for EEEPROM update for CPU2 on TR and CPU1 "
     "on TV450, e.g. --new_fw_ver 2.00",
     true, StoreText<&O::new_fw_ver, 200>},
    {"--cur_fw_ver", 24,
     "--cur_fw_ver version of current firmware to be used for EEEPROM update for CPU2 on TR and "
     "CPU1 on TV450, e.g. --cur_fw_ver 2.00",
     true, StoreText<&O::cur_fw_ver, 200>},
    {"--model", 25, "--model camera model name used for extraction of EEPROM data", true,
     StoreText<&O::model, 200>},
    {"--eeprom_ver", 26, "--eeprom_ver version EEPROM data to be used for extraction", true,
     StoreText<&O::eeprom_ver, 10>},
    {"--skip_eeprom_upgrade", 27,
     "--skip_eeprom_upgrade skip EEPROM upgrade process during programming of CPU2 on TR and "
     "CPU1 on TV450",
     false, SetFlag<&O::skip_eeprom_upgrade>},
    {"--eeprom_ver_associate_from_cpu_ver", 28,
     "--eeprom_ver_associate_from_cpu_ver version of EEPROM will be assumed from CPU firmware "
     "version",
     false, SetFlag<&O::eeprom_ver_associate_from_cpu_ver>},
    {"--number_of_led_blinks_on_end", 29,
     "--number_of_led_blinks_on_end <number> define how many times LEDs blinks on the end of "
     "operation if succeed (at most 100)",
     true, StoreLedBlinks},
    {"--patch_file", 30,
     "--patch_file define patch file to update EEPROM binary with specific values", true,
     StoreText<&O::patch_file, 200>},
    {"--output_file_name", 31,
     "--output_file_name if operation produces output file, so name of it can be defined, "
     "instead default name will be generated.",
     true, StoreText<&O::output_file_name, 200>},
    {"--forced_model_sne", 32,
     "--forced_model_sne <SNE> forced programming of data for camera model forced by SNE", true,
     StoreText<&O::forced_model_sne, 20>},
    {"--skip_unchanged", 33,
     "--skip_unchanged prog reads each 64 KiB sector of a serial flash type (CPU1, FPGA1, FPGA2, "
     "XMLMAN, MMDESC, device flags) first and erases and writes only the sectors that differ, "
     "verifying with block reads. MCU1 and CPU2-CPU5 keep the documented flow. With --qzapi "
     "the flash file is read first and not written when it holds the image already.",
     false, SetFlag<&O::skip_unchanged>},
    {"--dry_run", 34,
     "--dry_run prog checks the file and plans the programming (with --skip_unchanged after "
     "reading the camera), prints the sectors, bytes, vendor requests and device time it would "
     "take, and writes nothing to the camera, not even its log. USB3 back-end only.",
     false, SetFlag<&O::dry_run>},
    {"--parallel", 35,
     "--parallel with --allcameras serves every camera at the same time, each by a worker "
     "process of its own: lines are prefixed with the camera's index and serial number, a "
     "summary table ends the run, exit code 1 when any camera failed.",
     false, SetFlag<&O::parallel>},
    {"--keep_going", 36,
     "--keep_going with --allcameras goes on with the next camera after one fails; a summary "
     "table ends the run, exit code 1 when any camera failed.",
     false, SetFlag<&O::keep_going>},
    {"--json_report", 37,
     "--json_report <file> appends one JSON object per line to the file for each camera "
     "operation, and one for the whole run with its exit code.",
     true, StoreText<&O::json_report, 300>},
};

namespace {

// Matches the whole argument exactly and case-sensitively, so "--campath=x" is unknown; the first
// matching row is returned.
const OptionEntry* FindOptionByName(const char* name) {
  for (const OptionEntry& entry : kOptionTable)
    if (std::strcmp(entry.name, name) == 0) return &entry;
  return nullptr;
}

// Returns null for id 0, because no row carries it; this is how a value with no pending option is
// detected.
const OptionEntry* FindOptionById(int32_t id) {
  for (const OptionEntry& entry : kOptionTable)
    if (entry.id == id) return &entry;
  return nullptr;
}

void ParseOneArgument(CommandLineOptions& options, const char* argument) {
  // Anything starting with two dashes is treated as an option name and is never taken as a value,
  // even while an option waits for one.
  if (std::strncmp(argument, "--", 2) == 0) {
    const OptionEntry* entry = FindOptionByName(argument);
    if (entry == nullptr) {
      std::printf("Unknown parameter %s\n", argument);
      options.parse_error = 1;
    } else if (entry->takes_value) {
      // Only the id is recorded here; the value arrives with the next argument. If another option
      // comes first, the waiting one is dropped without an error: "--campath --yes" leaves
      // camera_path unchanged.
      options.pending_value_kind = entry->id;
    } else {
      // Flags get a null value, which SetFlag and SetCameraKind ignore. Clearing the pending id
      // drops any value option still waiting.
      entry->apply(options, nullptr);
      options.pending_value_kind = 0;
    }
    return;
  }
  const OptionEntry* pending = FindOptionById(options.pending_value_kind);
  if (pending == nullptr) {
    // The printed number is always 0, since pending_value_kind is 0 on this path.
    std::printf("Invalid wait_param setr %d / %s\n", 0, argument);
    options.parse_error = 1;
    return;
  }
  // Every refusal prints the too-long message, including hexadecimal or blink values outside the
  // 32-bit range.
  if (!pending->apply(options, argument)) {
    std::printf("Parameter value too long for %s\n", pending->name);
    options.parse_error = 1;
  }
  // Cleared after success or refusal, so each value option consumes exactly one argument.
  options.pending_value_kind = 0;
}

}  // namespace

int ParseCommandLineOptions(int argc, char** argv, CommandLineOptions& options) {
  // Every element from index 0 is treated as an argument. A value option left last stays pending
  // without setting parse_error, and argc is returned in every case.
  for (int i = 0; i < argc; ++i) ParseOneArgument(options, argv[i]);
  return argc;
}
