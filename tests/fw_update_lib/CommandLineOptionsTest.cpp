/*
 * Drives ParseCommandLineOptions over a table of argument lists and checks what it leaves behind:
 * the fields, the flags, the parse_error value, the exact text it prints and the order of its
 * option table. Parse builds a char* vector over owned strings, captures stdout around the call
 * and expects the returned count to equal the number of arguments. Each Case pairs arguments with
 * the expected parse_error and a check lambda, and one parameterized test runs them all. Together
 * the cases pin down four behaviours: repeated options overwrite, a value option stays pending
 * until the next argument, numbers read with fixed bases and bounds, and over-long or over-wide
 * values are refused rather than cut.
 */
#include "firmware/update/fw_update_lib/CommandLineOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Result of one parse: the options as filled in, and whatever the parser printed, which is shown
// when a case fails.
struct Parsed {
  CommandLineOptions options;
  std::string out;
};

// argv points into the strings of args, so args is taken by value and outlives the call. No
// program-name slot is added, so args[0] is parsed as an option, as the message tests show.
Parsed Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) argv.push_back(a.data());
  Parsed parsed;
  // Stdout is captured so the printed messages can be compared exactly and attached to failures.
  testing::internal::CaptureStdout();
  const int count =
      ParseCommandLineOptions(static_cast<int>(argv.size()), argv.data(), parsed.options);
  parsed.out = testing::internal::GetCapturedStdout();
  // The count must equal argc even in cases that set parse_error, so a refused argument still
  // counts as consumed.
  EXPECT_EQ(count, static_cast<int>(argv.size()));
  return parsed;
}

// One table row: its test name, the arguments, the expected options.parse_error and the field
// checks to run after parsing.
struct Case {
  const char* name;
  std::vector<std::string> args;
  // Expected options.parse_error, which is 1 even where a case refuses several values, as in
  // NumbersWiderThanTheirFieldAreRefused.
  int parse_error;
  std::function<void(const CommandLineOptions&)> check;
};

// Names the case in test listings.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// --fw_start and --cpu4_start write the same start_address, and the two stop options write the
// same stop_address, so the last one given wins: 100 then 2a0 leaves 0x2a0. Hex values need no 0x
// prefix. --camid saturates instead of wrapping, and a value that fails to convert leaves its
// field untouched.
const std::vector<Case> kCases = {
    {"LaterStartAddressWins",
     {"--fw_start", "100", "--cpu4_start", "2a0"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.start_address, 0x2a0u); }},
    {"StopAddressesShareField",
     {"--cpu4_stop", "ffff", "--fw_stop", "8000"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.stop_address, 0x8000u); }},
    {"LaterCameraKindWins",
     {"--u3v_cam", "--ucam_type3"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.usb3_camera_kind, 3); }},
    {"CameraKinds",
     {"--ucam_type4"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.usb3_camera_kind, 4); }},
    {"KeyIsHexadecimal",
     {"--key", "DEADBEEF"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.access_key, 0xDEADBEEFu); }},
    {"HexThatDoesNotConvertLeavesField",
     {"--key", "12", "--key", "zz"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.access_key, 0x12u); }},
    {"CameraIdLikeAtoi",
     {"--camid", "abc"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.camera_id, 0); }},
    {"CameraIdDecimal",
     {"--camid", "12"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.camera_id, 12); }},
    {"CameraIdReadsLeadingDigits",
     {"--camid", "1abc"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.camera_id, 1); }},
    // Out of range reads as the nearest bound, never as another camera.
    {"CameraIdAboveRangeDoesNotWrap",
     {"--camid", "4294967297"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.camera_id, INT32_MAX); }},
    {"CameraIdBelowRangeDoesNotWrap",
     {"--camid", "-4294967295"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.camera_id, INT32_MIN); }},
    {"LedBlinksThatDoNotConvertLeaveField",
     {"--number_of_led_blinks_on_end", "x"},
     0,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.number_of_led_blinks_on_end, 0); }},
    {"EveryFlag",
     {"--allcameras", "--plain_file", "--qzapi", "--hexfileformat", "--hexfilename",
      "--snsnefilename", "--yes", "--ccd", "--skip_eeprom_upgrade",
      "--eeprom_ver_associate_from_cpu_ver", "--skip_unchanged", "--dry_run"},
     0,
     [](const CommandLineOptions& o) {
       // Each of the twelve flags sets its own bool; a single combined expectation keeps the case
       // short.
       EXPECT_TRUE(o.all_cameras && o.plain_file && o.use_camera_api && o.hex_file_format &&
                   o.file_name_is_hex && o.file_name_is_sn_sne && o.yes && o.ccd &&
                   o.skip_eeprom_upgrade && o.eeprom_ver_associate_from_cpu_ver &&
                   o.skip_unchanged && o.dry_run);
     }},
    {"EveryText",
     {"--campath",
      "P",
      "--camlocation",
      "L",
      "--camsn",
      "S",
      "--new_fw_ver",
      "2.00",
      "--cur_fw_ver",
      "1.00",
      "--model",
      "M",
      "--eeprom_ver",
      "02.01",
      "--patch_file",
      "pf",
      "--output_file_name",
      "of",
      "--forced_model_sne",
      "SNE"},
     0,
     [](const CommandLineOptions& o) {
       // Text options are stored verbatim, dots in version strings included.
       EXPECT_EQ(o.camera_path, "P");
       EXPECT_EQ(o.camera_location, "L");
       EXPECT_EQ(o.camera_sn, "S");
       EXPECT_EQ(o.new_fw_ver, "2.00");
       EXPECT_EQ(o.cur_fw_ver, "1.00");
       EXPECT_EQ(o.model, "M");
       EXPECT_EQ(o.eeprom_ver, "02.01");
       EXPECT_EQ(o.patch_file, "pf");
       EXPECT_EQ(o.output_file_name, "of");
       EXPECT_EQ(o.forced_model_sne, "SNE");
     }},
    {"OptionNameIsCaseSensitive",
     {"--QZAPI"},
     1,
     [](const CommandLineOptions& o) { EXPECT_FALSE(o.use_camera_api); }},
    {"UnknownOptionKeepsPendingValue",
     {"--campath", "--bogus", "X"},
     1,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.camera_path, "X"); }},
    {"LaterValueOptionReplacesPending",
     {"--campath", "--camsn", "X"},
     0,
     [](const CommandLineOptions& o) {
       // --camsn replaces the kind left pending by --campath without an error, so camera_path
       // stays empty and X goes to camera_sn.
       EXPECT_EQ(o.camera_path, "");
       EXPECT_EQ(o.camera_sn, "X");
     }},
    {"FlagClearsPending",
     {"--campath", "--yes", "X"},
     1,
     [](const CommandLineOptions& o) { EXPECT_EQ(o.camera_path, ""); }},
    {"ValueAtEndIsNotSet",
     {"--camsn"},
     0,
     [](const CommandLineOptions& o) {
       // With no value after it, --camsn leaves its kind pending; the 3 matches its id in
       // kOptionTable, and parse_error stays 0.
       EXPECT_EQ(o.camera_sn, "");
       EXPECT_EQ(o.pending_value_kind, 3);
     }},
    {"LongestTextsFit",
     {"--campath", std::string(199, 'p'), "--camlocation", std::string(299, 'l'), "--eeprom_ver",
      "123456789", "--forced_model_sne", std::string(19, 's')},
     0,
     [](const CommandLineOptions& o) {
       // Each of these lengths is accepted whole. The 200-character --model below and the
       // 10-character --eeprom_ver in the message test are refused.
       EXPECT_EQ(o.camera_path.size(), 199u);
       EXPECT_EQ(o.camera_location.size(), 299u);
       EXPECT_EQ(o.eeprom_ver.size(), 9u);
       EXPECT_EQ(o.forced_model_sne.size(), 19u);
     }},
    {"TooLongTextIsRefusedNotCut",
     {"--model", std::string(200, 'm'), "--yes"},
     1,
     [](const CommandLineOptions& o) {
       // The refused value counts as one error and the field stays empty. The pending kind is
       // cleared to 0, so the following --yes is still read as a flag.
       EXPECT_EQ(o.model, "");
       EXPECT_TRUE(o.yes);
       EXPECT_EQ(o.pending_value_kind, 0);
     }},
    // Numbers read alike on every system; hexadecimal past 32 bits would be
    // another address when cut.
    {"NumbersWiderThanTheirFieldAreRefused",
     {"--key", "1FFFFFFFF", "--cpu4_start", "100000000", "--number_of_led_blinks_on_end",
      "-2147483649"},
     1,
     [](const CommandLineOptions& o) {
       // All three refused numbers leave their fields at zero rather than at a truncated value.
       EXPECT_EQ(o.access_key, 0u);
       EXPECT_EQ(o.start_address, 0u);
       EXPECT_EQ(o.number_of_led_blinks_on_end, 0);
     }},
    {"NumbersAtTheEdgesOfTheirFields",
     {"--key", "0xFFFFFFFF", "--cpu4_start", " 7fff", "--camid", "-2147483648",
      "--number_of_led_blinks_on_end", "12abc", "--cpu4_stop", "-1"},
     0,
     [](const CommandLineOptions& o) {
       // 0x is accepted on hex values, a leading space is skipped, INT32_MIN fits camid exactly
       // and trailing text after the digits is ignored for blinks.
       EXPECT_EQ(o.access_key, 0xFFFFFFFFu);
       EXPECT_EQ(o.start_address, 0x7FFFu);
       EXPECT_EQ(o.camera_id, INT32_MIN);
       EXPECT_EQ(o.number_of_led_blinks_on_end, 12);
       EXPECT_EQ(o.stop_address, 0xFFFFFFFFu) << "a minus sign wraps, as %x does";
     }},
};

// Parameterized fixture with no state of its own; each instance receives one Case.
class OptionParser : public testing::TestWithParam<Case> {};

// The parser's captured output is streamed on a parse_error mismatch to show which argument it
// objected to.
TEST_P(OptionParser, StoresFieldsAndFlagsErrors) {
  const Case& c = GetParam();
  const Parsed parsed = Parse(c.args);
  EXPECT_EQ(parsed.options.parse_error, c.parse_error) << parsed.out;
  c.check(parsed.options);
}

// Test names come from Case::name, so every name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, OptionParser, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Messages are compared in full, trailing newline included. A bare argument without the -- prefix
// gets the wait_param message instead of the unknown-parameter one.
TEST(OptionParserMessages, NameTheOffendingArgument) {
  EXPECT_EQ(Parse({"--bogus"}).out, "Unknown parameter --bogus\n");
  EXPECT_EQ(Parse({"CPU1"}).out, "Invalid wait_param setr 0 / CPU1\n");
  EXPECT_EQ(Parse({"--eeprom_ver", "0123456789"}).out,
            "Parameter value too long for --eeprom_ver\n");
}

TEST(OptionTable, HoldsTheRowsInTableOrderWithTheirIds) {
  // Table order and ids differ: --ucam_type2 through --ucam_type4 carry ids 19 to 21 yet sit right
  // after --ucam_type1 (13) and before --yes (14).
  const std::vector<std::pair<std::string, int>> expected = {
      {"--campath", 1},
      {"--camlocation", 2},
      {"--camsn", 3},
      {"--camid", 4},
      {"--allcameras", 5},
      {"--plain_file", 6},
      {"--qzapi", 7},
      {"--key", 8},
      {"--hexfileformat", 9},
      {"--hexfilename", 10},
      {"--snsnefilename", 11},
      {"--u3v_cam", 12},
      {"--ucam_type1", 13},
      {"--ucam_type2", 19},
      {"--ucam_type3", 20},
      {"--ucam_type4", 21},
      {"--yes", 14},
      {"--cpu4_start", 15},
      {"--cpu4_stop", 16},
      {"--fw_start", 17},
      {"--fw_stop", 18},
      {"--ccd", 22},
      {"--new_fw_ver", 23},
      {"--cur_fw_ver", 24},
      {"--model", 25},
      {"--eeprom_ver", 26},
      {"--skip_eeprom_upgrade", 27},
      {"--eeprom_ver_associate_from_cpu_ver", 28},
      {"--number_of_led_blinks_on_end", 29},
      {"--patch_file", 30},
      {"--output_file_name", 31},
      {"--forced_model_sne", 32},
      {"--skip_unchanged", 33},
      {"--dry_run", 34},
      {"--parallel", 35},
      {"--keep_going", 36},
      {"--json_report", 37},
  };
  // ASSERT, so that a size mismatch stops the test before the loop reads past the end of expected.
  ASSERT_EQ(expected.size(), kOptionCount);
  for (size_t i = 0; i < kOptionCount; ++i) {
    EXPECT_EQ(kOptionTable[i].name, expected[i].first);
    EXPECT_EQ(kOptionTable[i].id, expected[i].second);
  }
}

}  // namespace
