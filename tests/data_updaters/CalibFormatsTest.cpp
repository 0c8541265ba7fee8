// Calibration summary, field CSV, page dumps and updates from CSV files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalibTestImages.h"
#include "CalibTestSupport.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibForcedDefaults.h"
#include "tests/support/ProcessRunner.h"

namespace {

using calibtest::ErrorText;
using calibtest::FieldValue;
using calibtest::RawFieldValue;
using calibtest::ReadFileText;
using calibtest::WriteFileText;

const std::filesystem::path kGolden = QZ_GOLDEN_DIR;

// Splits text at each CR LF and drops the terminators, so "a\r\nb\r\n" gives {"a", "b"} with start
// ending at 6, the text size. Text after the last CR LF is not returned, and the non-fatal check
// below flags it while the test goes on. Empty text gives no lines and passes the check.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // end is assigned inside the condition, and start then skips the two terminator bytes, so each
  // line is the span between one CR LF and the next.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text does not end with CR LF";
  return lines;
}

// Adds CR LF after every line, so Joined(Lines(t)) gives back t for any text that ends with CR LF,
// which is how a golden file is compared.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The first line and the lines that start with `prefix`.
std::string HeaderAndLinesOf(const std::string& text, const std::string& prefix) {
  const std::vector<std::string> lines = Lines(text);
  std::vector<std::string> kept = {lines.at(0)};
  for (const std::string& line : lines)
    if (line.starts_with(prefix)) kept.push_back(line);
  return Joined(kept);
}

// A TV450 "T-LN-W" converter with the 2.1 mode defaults unpacked over an
// erased image whose partition says 2.1.
class CalibFormats : public testing::Test {
 protected:
  // The steps go model, partition, version, then unpacking of the mode defaults. Every test
  // therefore starts from unpacked pages, which the writers and updates below need; tests that
  // want packed pages call SaveSensorModes themselves.
  void SetUp() override {
    calibtest::ConfigureTv450(converter);
    converter.CreatePartition();
    converter.SetCameraCalibDataVersion("02.01");
    converter.UnpackSensorModesDefaultsData();
  }
  // The fixture is built anew for each test, so every name resolves inside that test's own
  // temporary directory.
  std::string File(const char* name) const { return (dir.path() / name).string(); }
  // The default window 0 to 127 covers all 128 pages. Errors raised here name the path of
  // update.csv, which the expected messages rebuild with File("update.csv").
  void Update(const std::string& csv, int32_t first = 0, int32_t last = 127) {
    WriteFileText(File("update.csv"), csv);
    converter.UpdatePagesFromCsv(File("update.csv").c_str(), first, last);
  }
  // dir is declared before converter, so it is destroyed after the converter and outlives any file
  // the converter still refers to.
  testsupport::TempDir dir;
  CalibDataStructureConverter converter;
};

TEST_F(CalibFormats, SummaryTextOfPageZeroMatchesTheGoldenFile) {
  converter.WriteUnpackedCalibData(File("summary.txt").c_str(), false);
  const std::vector<std::string> lines = Lines(ReadFileText(File("summary.txt")));
  ASSERT_EQ(lines.size(), 128u * 41);
  const std::vector<std::string> page0(lines.begin(), lines.begin() + 41);
  EXPECT_EQ(Joined(page0), ReadFileText(kGolden / "tv450_v2_1_page0_summary.txt"));
  EXPECT_TRUE(lines[127 * 41 + 37].ends_with("| Mode_ID         :0x5A7F db |"));
}

// The summary CSV has one header line and then 148 lines per page, each starting with the page's
// mode ID, so the "0x5A00," lines plus the header make up page 0.
TEST_F(CalibFormats, SummaryCsvOfPageZeroMatchesTheGoldenFile) {
  converter.WriteUnpackedCalibData(File("summary.csv").c_str(), true);
  const std::string text = ReadFileText(File("summary.csv"));
  EXPECT_EQ(Lines(text).size(), 1u + 128 * 148);
  EXPECT_EQ(HeaderAndLinesOf(text, "0x5A00,"),
            ReadFileText(kGolden / "tv450_v2_1_page0_summary.csv"));
  EXPECT_EQ(Lines(text).back(), "0x5A7F,Mode_ID,0x5A7F,db");
}

// The field CSV prefixes each line with the page index as four decimal digits, so "0000," selects
// page 0 and the last line belongs to page "0127".
TEST_F(CalibFormats, FieldCsvOfPageZeroMatchesTheGoldenFile) {
  converter.WriteUnpackedCalibDataCsv(File("fields.csv").c_str());
  const std::string text = ReadFileText(File("fields.csv"));
  EXPECT_EQ(Lines(text).size(), 1u + 128 * 163);  // the two terminators have no type
  EXPECT_EQ(HeaderAndLinesOf(text, "0000,"), ReadFileText(kGolden / "tv450_v2_1_page0_fields.csv"));
  EXPECT_EQ(Lines(text).back(), "0127,_TM15,150");
}

// The dump is compared byte for byte. Index 128 is refused with "max. 128", the page count, so 127
// is the highest valid index.
TEST_F(CalibFormats, PageDumpOfPageZeroMatchesTheGoldenFile) {
  converter.WriteUnpackedPageData(File("page0.txt").c_str(), 0);
  EXPECT_EQ(ReadFileText(File("page0.txt")), ReadFileText(kGolden / "tv450_v2_1_page0_dump.txt"));
  EXPECT_EQ(ErrorText([&] { converter.WriteUnpackedPageData(File("x").c_str(), 128); }),
            "WriteUnpackedPageData - Page index too high (input 128, max. 128)");
  EXPECT_EQ(ErrorText([&] { converter.WriteUnpackedPageData(nullptr, 0); }),
            "WriteUnpackedPageData - File name is null");
}

// A packed page is 128 bytes. Its first two bytes read as the mode ID 0x5A07, low byte first, and
// VRD is read the same way from bytes 4 and 5.
TEST_F(CalibFormats, PackedPageDumpHoldsTheCurrentFields) {
  converter.WritePackedPageData(File("page.bin").c_str(), 7);
  const std::vector<uint8_t> before = calibtest::ReadFileBytes(File("page.bin"));
  ASSERT_EQ(before.size(), 128u);
  EXPECT_EQ(before[0], 0x07);
  EXPECT_EQ(before[1], 0x5A);
  // 2.5 V is stored as 2500, in millivolts. A comma file without a header line is accepted.
  Update("0x5A07,VRD,2.5,V\r\n");
  converter.WritePackedPageData(File("page.bin").c_str(), 7);
  const std::vector<uint8_t> after = calibtest::ReadFileBytes(File("page.bin"));
  EXPECT_EQ(after[4] | (after[5] << 8), 2500);
  // A null name is refused first; a path in a directory that does not exist fails when the file is
  // opened, and the message carries the full path.
  EXPECT_EQ(ErrorText([&] { converter.WritePackedPageData(nullptr, 0); }),
            "WritePackedPageData - Data file is not defined");
  EXPECT_EQ(ErrorText([&] { converter.WritePackedPageData(File("nodir/x").c_str(), 0); }),
            "WritePackedPageData - Failed to open file for storing unpacked EEPROM data (" +
                File("nodir/x") + ")");
}

// SaveSensorModes leaves the pages packed. Both writers refuse before they open their file, so its
// earlier content survives unchanged.
TEST_F(CalibFormats, WritersRefusePackedPagesAndLeaveTheOldFile) {
  WriteFileText(File("summary.txt"), "earlier summary\r\n");
  converter.SaveSensorModes();
  EXPECT_EQ(
      ErrorText([&] { converter.WriteUnpackedCalibData(File("summary.txt").c_str(), false); }),
      "WriteUnpackedCalibData - Cannot convert packed page data, please unpack them first");
  EXPECT_EQ(
      ErrorText([&] { converter.WriteUnpackedCalibDataCsv(File("summary.txt").c_str()); }),
      "WriteUnpackedCalibDataCsv - Cannot convert packed page data, please unpack them first");
  EXPECT_EQ(ReadFileText(File("summary.txt")), "earlier summary\r\n");
}

// These are checked in this order: a null name, then the file open, and on an unconfigured
// converter the model name and then the data structure. A converter with a model but no structure
// fails only at the last step.
TEST_F(CalibFormats, WritersCheckNameModelAndFile) {
  EXPECT_EQ(ErrorText([&] { converter.WriteUnpackedCalibData(nullptr, true); }),
            "WriteUnpackedCalibData - File name is null");
  EXPECT_EQ(ErrorText([&] { converter.WriteUnpackedCalibDataCsv(nullptr); }),
            "WriteUnpackedCalibDataCsv - File name is null");
  EXPECT_EQ(
      ErrorText([&] { converter.WriteUnpackedCalibData(File("nodir/s.txt").c_str(), false); }),
      "WriteUnpackedCalibData - Failed to open file for storing unpacked EEPROM calibration data "
      "(" +
          File("nodir/s.txt") + ")");
  CalibDataStructureConverter empty;
  EXPECT_EQ(ErrorText([&] { empty.WriteUnpackedCalibData(File("s.txt").c_str(), false); }),
            "WriteUnpackedCalibData - Model name is not defined");
  empty.SetCameraModel(calibtest::kTv450W);
  EXPECT_EQ(ErrorText([&] { empty.WriteUnpackedCalibDataCsv(File("s.txt").c_str()); }),
            "WriteUnpackedCalibDataCsv - EEPROM data structure is not defined");
}

// One row of the table below: the case name shown by PrintTo, the CSV line to apply, the field
// name to look up on page 0, and the raw value that must then be stored.
struct SetValCase {
  const char* name;
  const char* line;
  const char* field;
  uint32_t raw;
};

// Lets googletest print a case by its name alone instead of dumping the bytes of its pointers.
void PrintTo(const SetValCase& c, std::ostream* os) {
  *os << c.name;
}

// Inheriting CalibFormats gives every case fresh defaults, so no case sees the value that another
// case stored.
class CalibCsvSetVal : public CalibFormats, public testing::WithParamInterface<SetValCase> {};

TEST_P(CalibCsvSetVal, LineStoresTheConvertedValue) {
  const SetValCase& c = GetParam();
  Update(std::string("Mode ID,Name,Value,Unit\r\n") + c.line + "\r\n");
  EXPECT_EQ(RawFieldValue(converter, 0, c.field), c.raw);
}

// Worked examples: 1.25 V gives 1250 mV, and 1.0005 V is 1000.5 mV, rounded away from zero to
// 1001. Gain 1.6 is stored as 13, while 1.45 gives 0. A line for 0x5A7F changes page 127, so page
// 0 keeps its default VRD of 1500 and not 1100.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CalibCsvSetVal,
    testing::Values(
        SetValCase{"GainExact", "0x5A00,297 PGA_GAIN_T,1.6,x", "297 PGA_GAIN_T", 13},
        SetValCase{"GainOffTable", "0x5A00,297 PGA_GAIN_T,1.45,x", "297 PGA_GAIN_T", 0},
        SetValCase{"Plain", "0x5A00, 51 VRAMP_SLOPE,33,x", " 51 VRAMP_SLOPE", 33},
        // Spaces around a name are no part of it, on either side.
        SetValCase{"NameWithoutItsLeadingSpace", "0x5A00,51 VRAMP_SLOPE ,33,x", " 51 VRAMP_SLOPE",
                   33},
        SetValCase{"QuotedName", "0x5A00,\"297 PGA_GAIN_T\",\"1.6\",x", "297 PGA_GAIN_T", 13},
        // The lowest count the counter code holds.
        SetValCase{"CounterAtItsLowest", "0x5A00,269 CNT_INT_T,-65536,x", "269 CNT_INT_T", 0xFFB74},
        SetValCase{"Hex", "0x5A00,340 LVDS_T_EN,0x0F0,x", "340 LVDS_T_EN", 0xF0},
        SetValCase{"HexWithoutPrefix", "0x5A00,340 LVDS_T_EN,1a,x", "340 LVDS_T_EN", 0x1A},
        // As the summary writes a value below 16 ("0x%2X").
        SetValCase{"HexAsSummarized", "0x5A00,340 LVDS_T_EN,0x 5,x", "340 LVDS_T_EN", 5},
        SetValCase{"Volts", "0x5A00,VRD,1.25,V", "VRD", 1250},
        SetValCase{"VoltsRoundHalfAway", "0x5A00,VRF,1.0005,V", "VRF", 1001},
        SetValCase{"Counter", "0x5A00,269 CNT_INT_T,-668,x", "269 CNT_INT_T", 2085636},
        SetValCase{"Plain5", "0x5A00,HDR_GAIN,4500,x", "HDR_GAIN", 4500},
        SetValCase{"LinearGainDb", "0x5A00,FFC_GAIN,-6.0206,db", "FFC_GAIN", 16384},
        SetValCase{"TrailingCommaEmptyUnit", "0x5A00,VDRL,0.5,", "VDRL", 500},
        // -668 with bit 2 cleared is -672, stored re-encoded.
        SetValCase{"FieldBit", "0x5A00,269 CNT_INT_T::2,0,x", "269 CNT_INT_T", 2085236},
        SetValCase{"LastPage", "0x5A7F,VRD,1.1,V", "VRD", 1500}));  // page 0 untouched

// Values that do not fit their field are refused, never cut to its bits, and
// so are cells that hold more than a number or lines that hold more cells than
// the format: each error names the file, the line and the cell, and the field
// keeps its value.
TEST_F(CalibFormats, UpdateRefusesWhatWouldBeStoredOtherwiseThanWritten) {
  // error holds the message text after "UpdatePagesFromCsv - ". The marker "F" stands where the
  // path of the written file goes and is swapped in below.
  struct Case {
    const char* what;
    const char* line;
    std::string error;  // after the file name
  };
  const Case cases[] = {
      // "1.510" read as 1510 by a spreadsheet in a German locale: 1510000 mV.
      {"ThousandsOfVolts", "0x5A00,VRD,1510,V", "Value out of range (F, line 2, cell 3 '1510')"},
      {"AboveSixteenBits", "0x5A00,VRD,70,V", "Value out of range (F, line 2, cell 3 '70')"},
      {"NegativeVolts", "0x5A00,VRD,-1.48,V", "Value out of range (F, line 2, cell 3 '-1.48')"},
      {"AboveSixBits", "0x5A00, 51 VRAMP_SLOPE,65,x",
       "Value out of range (F, line 2, cell 3 '65')"},
      {"HexPastThirtyTwoBits", "0x5A00,340 LVDS_T_EN,0x100000005,x",
       "Value out of range (F, line 2, cell 3 '0x100000005')"},
      {"CounterThatWraps", "0x5A00,269 CNT_INT_T,70000,x",
       "Value out of range (F, line 2, cell 3 '70000')"},
      {"TooLargeToRead", "0x5A00,VRD,1e999,V", "Value out of range (F, line 2, cell 3 '1e999')"},
      {"BitOfTwo", "0x5A00,269 CNT_INT_T::2,2,x", "Value out of range (F, line 2, cell 3 '2')"},
      // A decimal comma in a comma file: quoted, split or run into the unit.
      {"QuotedDecimalComma", "0x5A00,VRD,\"1,48\",V",
       "Cell is not a number (F, line 2, cell 3 '1,48')"},
      {"SplitDecimalComma", "0x5A00,VRD,1,48,V",
       "Line has more cells than the format (F, line 2, cell 5 'V')"},
      {"DecimalCommaIntoTheUnit", "0x5A00,VRD,1,48", "Cell is not a unit (F, line 2, cell 4 '48')"},
      {"FractionOfAnInteger", "0x5A00,HDR_GAIN,4500.5,x",
       "Cell is not a number (F, line 2, cell 3 '4500.5')"},
      {"NumberAndText", "0x5A00,VRD,1.5 volts,V",
       "Cell is not a number (F, line 2, cell 3 '1.5 volts')"},
      {"NotFinite", "0x5A00,VRD,nan,V", "Cell is not a number (F, line 2, cell 3 'nan')"},
      {"QuoteNotClosed", "0x5A00,\"VRD,1.5,V\r\n0x5A01,VRD,1.2,V",
       "Quoted cell is not closed (F, line 2)"},
  };
  // The defaults are taken before any refused line, so the checks after the loop can show that no
  // refusal changed a field.
  const uint32_t vrd = RawFieldValue(converter, 0, "VRD");
  const uint32_t slope = RawFieldValue(converter, 0, " 51 VRAMP_SLOPE");
  for (const Case& c : cases) {
    std::string expected = "UpdatePagesFromCsv - " + c.error;
    // This replaces the two characters "(F" with "(" and the real path, keeping the comma that
    // follows.
    expected.replace(expected.find("(F,"), 2, "(" + File("update.csv"));
    EXPECT_EQ(
        ErrorText([&] { Update(std::string("Mode ID,Name,Value,Unit\r\n") + c.line + "\r\n"); }),
        expected)
        << c.what;
  }
  // After fifteen refused lines both fields still hold the values read before them.
  EXPECT_EQ(RawFieldValue(converter, 0, "VRD"), vrd);
  EXPECT_EQ(RawFieldValue(converter, 0, " 51 VRAMP_SLOPE"), slope);
  // Empty cells after the unit are fine.
  Update("0x5A00,VRD,1.2,V,,\r\n");
  // Cells after the unit that are empty are accepted, and 1.2 V is stored as 1200.
  EXPECT_EQ(RawFieldValue(converter, 0, "VRD"), 1200u);
}

// A field of a signed kind holds values down to the lowest its width gives.
TEST(CalibCsvSigned, SignedFieldTakesNegativeValuesWithinItsWidth) {
  // Another model whose BLACK_LEVEL field is signed and 16 bits wide: -32768 is stored as two's
  // complement 0x8000, while -32769 and 32768 fall outside the width.
  testsupport::TempDir dir;
  CalibDataStructureConverter converter;
  calibtest::LoadImage(converter, "TR083KT-Q9-RSE", "05.00", "05.00",
                       calibtest::DefaultsImage("TR083KT-Q9-RSE", 2, 1));
  converter.UnpackSensorModesData();
  const std::string file = (dir.path() / "u.csv").string();
  WriteFileText(file, "0x5A00,BLACK_LEVEL,-32768,\r\n");
  converter.UpdatePagesFromCsv(file.c_str(), 0, 0);
  EXPECT_EQ(RawFieldValue(converter, 0, "BLACK_LEVEL"), 0x8000u);
  // Each refused value leaves the 0x8000 stored before it, as the check after the loop confirms.
  for (const char* value : {"-32769", "32768"}) {
    WriteFileText(file, std::string("0x5A00,BLACK_LEVEL,") + value + ",\r\n");
    EXPECT_EQ(
        ErrorText([&] { converter.UpdatePagesFromCsv(file.c_str(), 0, 0); }),
        "UpdatePagesFromCsv - Value out of range (" + file + ", line 1, cell 3 '" + value + "')");
  }
  EXPECT_EQ(RawFieldValue(converter, 0, "BLACK_LEVEL"), 0x8000u);
}

// Patches as spreadsheets save them. No spreadsheet program runs on the build
// machine: these files were written by hand, byte for byte as the programs
// save a three-line edit of an extracted CSV:
// - calc_german_semicolon.csv: LibreOffice Calc, German locale, default text
//   CSV export (field delimiter ";", decimal comma, LF), "Trim spaces" on when
//   the file was opened, so " 51 VRAMP_SLOPE" lost its leading space;
// - calc_quote_all_text.csv: Calc with "Quote all text cells", CR LF;
// - gnumeric_quote_as_needed.csv: Gnumeric's text export, quoting cells that
//   hold spaces, LF;
// - cr_line_ends.csv: a spreadsheet's "CSV (Macintosh)" export, CR alone;
// - utf8_bom_semicolon_crlf.csv: a "CSV UTF-8" export in a German locale: byte
//   order mark, ";", decimal comma, CR LF.
TEST_F(CalibFormats, PatchesSavedBySpreadsheetsApplyTheirValues) {
  const std::filesystem::path saved = QZ_SPREADSHEET_DIR;
  for (const char* name :
       {"calc_german_semicolon.csv", "calc_quote_all_text.csv", "gnumeric_quote_as_needed.csv",
        "cr_line_ends.csv", "utf8_bom_semicolon_crlf.csv"}) {
    // The defaults are restored before each file, so values left by the previous file cannot make
    // the next one pass.
    converter.UnpackSensorModesDefaultsData();
    converter.UpdateAllPagesFromCsv((saved / name).string().c_str());
    // Each export must yield 1510 mV for VRD and 33 for the slope, even from the file whose name
    // cell lost its leading space.
    EXPECT_EQ(RawFieldValue(converter, 0, "VRD"), 1510u) << name;
    EXPECT_EQ(RawFieldValue(converter, 0, " 51 VRAMP_SLOPE"), 33u) << name;
    EXPECT_EQ(RawFieldValue(converter, 0, "297 PGA_GAIN_T"), 13u) << name;  // gain 1.6
  }
  // Calc in a German locale that read "1.510" of a comma file as 1510 and saved it so.
  const std::string thousands = (saved / "calc_german_comma_thousands.csv").string();
  EXPECT_EQ(ErrorText([&] { converter.UpdateAllPagesFromCsv(thousands.c_str()); }),
            "UpdatePagesFromCsv - Value out of range (" + thousands + ", line 4, cell 3 '1510')");
}

// A patch of which no line applies would leave the data as it was and report
// the edit done: a ";" file without the header line that says so, an empty file.
TEST_F(CalibFormats, PatchOfWhichNoLineAppliesIsRefused) {
  // The cases are a ";" file without the header that names its delimiter, an empty file, and a
  // header with no data. All three are refused under the UpdateAllPagesFromCsv name, not the
  // UpdatePagesFromCsv name.
  for (const char* text : {"0x5A00;HDR_GAIN;4000;x\r\n", "", "Mode ID,Name,Value,Unit\r\n"}) {
    WriteFileText(File("patch.csv"), text);
    EXPECT_EQ(ErrorText([&] { converter.UpdateAllPagesFromCsv(File("patch.csv").c_str()); }),
              "UpdateAllPagesFromCsv - No line of the file applies to the calibration data (" +
                  File("patch.csv") + ")")
        << text;
  }
  // In a ";" file a point is no decimal mark: it may be a thousands separator.
  WriteFileText(File("patch.csv"), "Mode ID;Name;Value;Unit\n0x5A00;VRD;1.510;V\n");
  // Once the header names ";", the value "1.510" is no number; the refusal leaves VRD at its
  // default of 1500.
  EXPECT_EQ(ErrorText([&] { converter.UpdateAllPagesFromCsv(File("patch.csv").c_str()); }),
            "UpdatePagesFromCsv - Cell is not a number (" + File("patch.csv") +
                ", line 2, cell 3 '1.510')");
  EXPECT_EQ(RawFieldValue(converter, 0, "VRD"), 1500u);
  // Without its header line a ";" file with a decimal comma splits into no mode.
  WriteFileText(File("patch.csv"), "0x5A00;VRD;1,51;V\n");
  // Without a header the line is split at commas, so its first cell is "0x5A00;VRD;1", which is no
  // mode ID.
  EXPECT_EQ(ErrorText([&] { converter.UpdateAllPagesFromCsv(File("patch.csv").c_str()); }),
            "UpdatePagesFromCsv - Cell is not a number (" + File("patch.csv") +
                ", line 1, cell 1 '0x5A00;VRD;1')");
}

// Mode ID 0x5A7F is page 127, the last one; 0x5A80 would be page 128 and is refused with the page
// count as the maximum.
TEST_F(CalibFormats, UpdateReachesTheLastPageAndRefusesTheOneAfter) {
  Update("0x5A7F,VRD,1.1,V\r\n");
  EXPECT_EQ(RawFieldValue(converter, 127, "VRD"), 1100u);
  EXPECT_EQ(ErrorText([&] { Update("0x5A80,VRD,1.1,V\r\n"); }),
            "UpdatePagesFromCsv - CSV file contains invalid page number (curr. 128, max. 128)");
}

// The header may follow a UTF-8 byte order mark. 0x5B00 is no mode ID of this partition, so the
// range form skips that line, and page 0 keeps 1500. A line with an empty name, a line of a single
// cell and an empty line are skipped too. Of the two page-1 lines, the later one wins with 400.
TEST_F(CalibFormats, UpdateIgnoresLinesThatNameNoField) {
  Update(
      "\xEF\xBB\xBFMode ID,Name,Value,Unit\n"
      "0x5B00,VRD,0.1,V\n"
      "0x5A01,,0.2,V\n"
      "0x5A01\n"
      "\n"
      "0x5A01,VRD,0.3,V\n"
      "0x5A01,VRD,0.4,V");  // later lines win; LF ends and no final end are fine
  EXPECT_EQ(RawFieldValue(converter, 0, "VRD"), 1500u);
  EXPECT_EQ(RawFieldValue(converter, 1, "VRD"), 400u);
}

// The window is 2 to 3. Pages 0 and 1 are skipped, page 2 takes 200, and reading stops at the
// first line for page 4. The later lines for pages 2 and 3 are never applied, so VRF stays 1300
// and page 3's VRD stays 1500.
TEST_F(CalibFormats, UpdateWindowSkipsEarlierPagesAndStopsAtALaterOne) {
  Update(
      "0x5A00,VRD,0.1,V\r\n"
      "0x5A01,VRD,0.1,V\r\n"
      "0x5A02,VRD,0.2,V\r\n"
      "0x5A04,VRD,0.4,V\r\n"
      "0x5A02,VRF,0.2,V\r\n"
      "0x5A03,VRD,0.3,V\r\n"
      "0x5AFF,VRD,0.3,V\r\n",  // never read
      2, 3);
  EXPECT_EQ(RawFieldValue(converter, 0, "VRD"), 1500u);
  EXPECT_EQ(RawFieldValue(converter, 1, "VRD"), 1500u);
  EXPECT_EQ(RawFieldValue(converter, 2, "VRD"), 200u);
  EXPECT_EQ(RawFieldValue(converter, 2, "VRF"), 1300u);
  EXPECT_EQ(RawFieldValue(converter, 3, "VRD"), 1500u);
  EXPECT_EQ(RawFieldValue(converter, 4, "VRD"), 1500u);
}

// A name the model does not list and a line without a value cell are refused by the model's
// SetVal. A window whose start lies after its end, or below zero, is refused before any line is
// read.
TEST_F(CalibFormats, UpdateRefusals) {
  EXPECT_EQ(ErrorText([&] { Update("0x5A00,326 TRAIN_DATA,1,x\r\n"); }),
            "RegTV450KT_LN_W_V2_1_Def::SetVal - error, could not find respective value in "
            "unpacked features list");
  EXPECT_EQ(ErrorText([&] { Update("0x5A00,VRD\r\n"); }),
            "RegTV450KT_LN_W_V2_1_Def::SetVal - error, value pointer is not valid");
  EXPECT_EQ(ErrorText([&] { Update("0x5A00,VRD,1,V\r\n", 3, 2); }),
            "UpdatePagesFromCsv - Invalid starting index (range <3,2>)");
  EXPECT_EQ(ErrorText([&] { Update("0x5A00,VRD,1,V\r\n", -1, 2); }),
            "UpdatePagesFromCsv - Invalid starting index (range <-1,2>)");
  // A cell that must hold a number and does not is named by file, line and cell.
  const std::string at = "UpdatePagesFromCsv - Cell is not a number (" + File("update.csv");
  EXPECT_EQ(ErrorText([&] { Update("Mode ID,Name,Value,Unit\r\n0x5AZZ,VRD,1,V\r\n"); }),
            at + ", line 2, cell 1 '0x5AZZ')");
  EXPECT_EQ(ErrorText([&] { Update("0x5A00,VRD,volts,V\r\n"); }), at + ", line 1, cell 3 'volts')");
  // After "::" a bit index must be a number, so "x" is refused as cell 2.
  EXPECT_EQ(ErrorText([&] { Update("0x5A00,VRD,1.2,V\n0x5A01,269 CNT_INT_T::x,1,x\n"); }),
            at + ", line 2, cell 2 '269 CNT_INT_T::x')");
  EXPECT_EQ(ErrorText([&] { Update("0x5A00,269 CNT_INT_T::3,on,x\n"); }),
            at + ", line 1, cell 3 'on')");
  // The list form with {3} passes over the page-0 line. It then reaches the page-3 line, whose
  // empty value cell is refused as cell 3.
  EXPECT_EQ(ErrorText([&] {
              WriteFileText(File("update.csv"), "0x5A00,VRD,1.5,V\n0x5A03,VRD,,V\n");
              converter.UpdatePagesFromCsv(File("update.csv").c_str(), std::vector<uint32_t>{3});
            }),
            at + ", line 2, cell 3 '')");
  EXPECT_EQ(ErrorText([&] { converter.UpdatePagesFromCsv(nullptr, 0, 1); }),
            "UpdatePagesFromCsv - File name is null");
  // Once SaveSensorModes has packed the pages, updates are refused too, just like the writers.
  converter.SaveSensorModes();
  EXPECT_EQ(ErrorText([&] { Update("0x5A00,VRD,1,V\r\n"); }),
            "UpdatePagesFromCsv - Cannot convert packed page data");
}

// All three entry points report the missing file under the UpdatePagesFromCsv name and change no
// field.
TEST_F(CalibFormats, UpdateFromAMissingFileChangesNothingAndSaysSo) {
  const std::string missing = File("mistyped.csv");
  EXPECT_EQ(ErrorText([&] { converter.UpdatePagesFromCsv(missing.c_str(), 0, 127); }),
            "UpdatePagesFromCsv - Failed to open file (" + missing + ")");
  EXPECT_EQ(ErrorText([&] { converter.UpdatePagesFromCsv(missing.c_str(), {0}); }),
            "UpdatePagesFromCsv - Failed to open file (" + missing + ")");
  EXPECT_EQ(ErrorText([&] { converter.UpdateAllPagesFromCsv(missing.c_str()); }),
            "UpdatePagesFromCsv - Failed to open file (" + missing + ")");
}

// A converter that is configured but has no partition has no pages, so both forms refuse with "not
// loaded". On the loaded fixture an empty page list is refused.
TEST_F(CalibFormats, UpdateNeedsLoadedPages) {
  CalibDataStructureConverter without_pages;
  calibtest::ConfigureTv450(without_pages);
  WriteFileText(File("u.csv"), "0x5A00,VRD,1,V\r\n");
  EXPECT_EQ(ErrorText([&] { without_pages.UpdatePagesFromCsv(File("u.csv").c_str(), 0, 1); }),
            "UpdatePagesFromCsv - Calibration data was not loaded");
  EXPECT_EQ(ErrorText([&] { without_pages.UpdatePagesFromCsv(File("u.csv").c_str(), {1}); }),
            "UpdatePagesFromCsv - Calibration data was not loaded");
  EXPECT_EQ(ErrorText([&] { converter.UpdatePagesFromCsv(File("u.csv").c_str(), {}); }),
            "UpdatePagesFromCsv - Provided pages list is empty");
  EXPECT_EQ(ErrorText([&] { converter.UpdateAllPagesFromCsv(nullptr); }),
            "UpdateAllPagesFromCsv - File name is null");
}

// The list form applies the listed pages in any order. It does not test the mode ID, so "0x5B00"
// counts as page 0, and unlisted page 2 keeps 1500.
TEST_F(CalibFormats, ListFormAppliesListedPagesWithoutTheModeTest) {
  WriteFileText(File("u.csv"),
                "Mode ID,Name,Value,Unit\r\n"
                "0x5B00,VRD,0.1,V\r\n"
                "0x5A01,VRD,0.2,V\r\n"
                "0x5A02,VRD,0.3,V\r\n");
  converter.UpdatePagesFromCsv(File("u.csv").c_str(), {1, 0});
  EXPECT_EQ(RawFieldValue(converter, 0, "VRD"), 100u);  // "0x5B00" read as page 0
  EXPECT_EQ(RawFieldValue(converter, 1, "VRD"), 200u);
  EXPECT_EQ(RawFieldValue(converter, 2, "VRD"), 1500u);
  // "::" names are no bit names here: SetVal finds no such field.
  WriteFileText(File("bits.csv"), "0x5A00,VRD::0,1,V\r\n");
  EXPECT_EQ(ErrorText([&] { converter.UpdatePagesFromCsv(File("bits.csv").c_str(), {0}); }),
            "RegTV450KT_LN_W_V2_1_Def::SetVal - error, could not find respective value in "
            "unpacked features list");
  // An index of 128 is refused by the list form as well, with the page count as the maximum.
  EXPECT_EQ(ErrorText([&] { converter.UpdatePagesFromCsv(File("u.csv").c_str(), {128}); }),
            "UpdatePagesFromCsv - Page index too high (input 128, max. 128)");
}

TEST_F(CalibFormats, UpdateAllPagesCoversEveryPage) {
  // The file has no header, and its lines address the first page and the last; both are applied.
  WriteFileText(File("u.csv"), "0x5A00,VRD,0.1,V\r\n0x5A7F,VRD,0.2,V\r\n");
  converter.UpdateAllPagesFromCsv(File("u.csv").c_str());
  EXPECT_EQ(RawFieldValue(converter, 0, "VRD"), 100u);
  EXPECT_EQ(RawFieldValue(converter, 127, "VRD"), 200u);
}

TEST_F(CalibFormats, WrittenSummaryCsvReadsBackToTheSameFields) {
  // Page 5 gets VRD 1.234 V and page 6 gets gain 2.2, so the written summary differs from the
  // defaults.
  Update("0x5A05,VRD,1.234,V\r\n0x5A06,124 PGA_GAIN_B,2.2,x\r\n");
  converter.WriteUnpackedCalibData(File("s.csv").c_str(), true);
  const CalibPages& edited = converter.GetPages();
  std::vector<std::vector<calib_field_t>> before;
  // The values are copied out, because edited refers to the converter's own pages, which the reset
  // below writes over.
  for (const auto& page : edited) before.push_back(page->unpacked_data);
  converter.UnpackSensorModesDefaultsData();
  converter.UpdateAllPagesFromCsv(File("s.csv").c_str());
  // Every field of every page must read back to its edited value. ASSERT stops at the first one
  // that differs, naming its page and field.
  for (uint32_t p = 0; p < 128; ++p)
    for (size_t i = 0; i < before[p].size(); ++i)
      ASSERT_EQ(converter.GetPages()[p]->unpacked_data[i].value, before[p][i].value)
          << "page " << p << " field " << i;
  // FieldValue reports the converted value, so gain 2.2 reads as 2200 and not as its raw code.
  EXPECT_EQ(FieldValue(converter, 6, "124 PGA_GAIN_B"), 2200);
}

// A fixture for test camera B. table is declared before converter, so it is built before the
// converter and destroyed after it.
class CalibSpecificFormats : public testing::Test {
 protected:
  void SetUp() override { calibtest::ConfigureTestCamB(converter); }
  std::string File(const char* name) const { return (dir.path() / name).string(); }
  calibtest::TestCamBTable table;
  testsupport::TempDir dir;
  CalibDataStructureConverter converter;
};

TEST_F(CalibSpecificFormats, SummariesListTheBitsOfEachControlWord) {
  converter.WriteUnpackedCalibData(File("s.txt").c_str(), false);
  const std::vector<std::string> text = Lines(ReadFileText(File("s.txt")));
  ASSERT_EQ(text.size(), 4u * (3 + 32 + 3));
  EXPECT_EQ(text[0], "| GAIN               :1.4 x\t| VRD              :1.500 V |");
  EXPECT_EQ(text[3], "IMG_CTRL.C0 : 0");
  EXPECT_EQ(text[38 + 3], "IMG_CTRL.C0 : 1");  // page 1: IMG_CTRL holds 1
  EXPECT_EQ(text[38 + 3 + 16 + 5], "IMG_CTR2.HDR : 0");
  converter.WriteUnpackedCalibData(File("s.csv").c_str(), true);
  const std::vector<std::string> csv = Lines(ReadFileText(File("s.csv")));
  ASSERT_EQ(csv.size(), 1u + 4 * (6 + 32));
  EXPECT_EQ(csv[1], "0x5A00,GAIN,1.4,x");
  EXPECT_EQ(csv[7], "0x5A00,IMG_CTRL.C0,0,");
  EXPECT_EQ(csv[38 + 7], "0x5A01,IMG_CTRL.C0,1,");
}

TEST_F(CalibSpecificFormats, CsvUpdateSetsSpecificBitsAndSkipsDottedFieldNames) {
  calibtest::WriteFileText(File("u.csv"),
                           "0x5A00,IMG_CTRL.HDR,1,\r\n"
                           "0x5A00,Vdd1.8A,1.7,V\r\n"
                           "0x5A00,VRD,1.7,V\r\n");
  // The window 0 to 3 covers all four pages of this camera.
  converter.UpdatePagesFromCsv(File("u.csv").c_str(), 0, 3);
  EXPECT_EQ(RawFieldValue(converter, 0, "IMG_CTRL"), 0x8u);
  EXPECT_EQ(RawFieldValue(converter, 0, "IMG_CTR2"), 0x20u);
  // The dotted name is taken as a bit, so VRD's line still applies, while Vdd1.8A keeps 1800 and
  // does not take 1.7 V.
  EXPECT_EQ(RawFieldValue(converter, 0, "Vdd1.8A"), 1800u);  // taken as word "Vdd1", bit "8A"
  EXPECT_EQ(RawFieldValue(converter, 0, "VRD"), 1700u);
}

// The text holds 16 data lines, but the last one has an empty name and is not counted, which
// leaves 15.
TEST(CalibForcedDefaultsCsv, ListsPagesAndNamesOfItsLines) {
  const char* kText =
      "Mode ID,Name,Value,Unit\r\n"
      "0x5A00,297 PGA_GAIN_T,1.4,x\r\n"
      "0x5A00,124 PGA_GAIN_B,1.4,x\r\n"
      "0x5A00, 51 VRAMP_SLOPE,29,x\r\n"
      "0x5A00,VRD,1.500,V\r\n"
      "0x5A00,269 CNT_INT_T,-668,x\r\n"
      "0x5A00, 96 CNT_INT_B,-668,x\r\n"
      "0x5A00, 44 DIG_GAIN, 8,x\r\n"
      "0x5A00,VLDC,2.000,V\r\n"
      "0x5A00,158 V_CLIP_SIG_LG, 2,x\r\n"
      "0x5A00,152 V_CLIP_SIG_HG, 0,x\r\n"
      "0x5A00,139 V_CLIP_EN, 1,x\r\n"
      "0x5A00,VRF,1.300,V\r\n"
      "0x5A00,146 V_CLIP_RST_LG, 0,x\r\n"
      "0x5A00,140 V_CLIP_RST_HG,41,x\r\n"
      "0x5A00,134 I_DRIV_CLIP, 8,x\r\n"
      "0x5A1F,,1,x\r\n";
  const CalibForcedDefaults forced(kText);
  EXPECT_EQ(forced.size(), 15u);
  // Names match exactly, leading space included, and only on the page given by their mode ID. The
  // header's "Name" is no entry.
  EXPECT_TRUE(forced.Contains(0, "297 PGA_GAIN_T"));
  EXPECT_TRUE(forced.Contains(0, " 51 VRAMP_SLOPE"));
  EXPECT_FALSE(forced.Contains(0, "51 VRAMP_SLOPE"));
  EXPECT_FALSE(forced.Contains(1, "VRD"));
  EXPECT_FALSE(forced.Contains(0, "Name"));
  // Text without a header, or without a final line end, still lists its lines; null text lists
  // none.
  EXPECT_EQ(CalibForcedDefaults("0x5A03,VRD,1,V\n0x5A04,VRF,1,V").size(), 2u);
  EXPECT_TRUE(CalibForcedDefaults("0x5A03,VRD,1,V\n").Contains(3, "VRD"));
  EXPECT_EQ(CalibForcedDefaults(nullptr).size(), 0u);
}

}  // namespace
