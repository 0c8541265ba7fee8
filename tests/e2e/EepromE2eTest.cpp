// The EEPROM calibration data operations as processes: extract and insert of
// image and CSV files, diff and file_diff against the model's defaults, the
// version record (EEPROM1_VER), the version query and the dump's conversion.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ApiE2e.h"
#include "E2e.h"
#include "EepromImages.h"

namespace {

using e2e::ApiCameraLines;
using e2e::Failed;
using e2e::kBanner;
using e2e::kDone;
using e2e::ReadFile;
using e2e::ReadRecord;
using e2e::SameBytes;
using e2e::WriteFile;
using testsupport::RunResult;

namespace fs = std::filesystem;

// Model names passed both to the bench tool and as `--model`; the updater also puts the model into
// output file names, as in "camera.bin_TV450KT-LN-W_V02.01.csv".
const std::string kTv450 = "TV450KT-LN-W";
const std::string kTv620 = "TV620YV-LN-HC-PW-ZMB";
// QZ_E2E_GOLDEN_DIR comes from the build as a macro; it names the directory of reference outputs
// that were checked by eye.
const std::string kGoldenDir = QZ_E2E_GOLDEN_DIR;

// Reads the golden file whole, in binary mode. Through ReadFile, a file that cannot be opened
// reads as an empty string, so the comparison then fails rather than the test stopping.
std::string Golden(const std::string& name) {
  return ReadFile(fs::path(kGoldenDir) / name);
}

// The lines of `text` from the first that begins with `from` up to (without)
// the first after it that begins with `to`.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  // `start` is the first occurrence of `from` anywhere in `text`. If there is none, the returned
  // marker cannot equal a golden file, so the comparison fails with a readable message.
  const size_t start = text.find(from);
  if (start == std::string::npos) return "<no " + from + ">";
  // Searching for "\n" + `to` matches `to` only at a line start. The `end + 1` keeps the newline
  // of the last kept line. Example: in "a\nMode ID,x\nr\n0x5A01,y\n", start is 2 and end is 13, so
  // substr(2, 12) gives "Mode ID,x\nr\n". With no such later line, the rest of the text is
  // returned.
  const size_t end = text.find("\n" + to, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// Counts newline characters, so a last line without a trailing newline is not counted.
size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The fixture adds two helpers on top of ApiE2e. It uses that base's Run, Here, AddCamera, Ffs and
// bench_.
class EepromE2e : public e2e::ApiE2e {
 protected:
  // The EEPROM image of a camera of `model` at S.D made by the bench tool.
  std::string MadeImage(const std::string& model, const std::string& version, bool calibrated) {
    // The bench tool takes the data version in "S.D" form, such as "2.1", while the updater's
    // `--eeprom_ver` takes "02.01". `--calibrated` makes the tool write calibrated values instead
    // of the defaults.
    std::vector<std::string> options = {"--eeprom-version", version};
    if (calibrated) options.push_back("--calibrated");
    const int id = AddCamera(model, options);
    std::string image = Ffs(id, "File_EEPROM1");
    // Removing the camera's directory under "api" leaves the bench with no camera attached once
    // the image has been copied out. Later runs then see only the cameras the test adds itself.
    fs::remove_all(bench_.path() / "api" / std::to_string(id));
    return image;
  }
  RunResult Extract(const std::string& file, const std::string& version,
                    const std::string& model = kTv450, const std::string& cpu = "01.50") {
    // Extract needs all three of `--new_fw_ver`, `--model` and `--eeprom_ver`; the refusal test
    // shows the error for each one missing. The CPU version defaults to "01.50". The outputs are
    // named file + "_" + model + "_V" + version.
    return Run({"extract", "EEPROM1", file, "--qzapi", "--new_fw_ver", cpu, "--model", model,
                "--eeprom_ver", version});
  }
};

TEST_F(EepromE2e, ExtractWritesTextAndCsvAndABinaryOnlyWhereARecordWasMissing) {
  const std::string image = MadeImage(kTv450, "2.1", true);
  std::string erased = image;
  // Setting the 256 bytes at 0xFE00 to 0xFF removes the record's 0xCA 0x1B marker, so ReadRecord
  // would report it as not valid.
  std::fill(erased.begin() + e2e::kRecordOffset, erased.begin() + e2e::kRecordOffset + 256, '\xFF');
  struct Case {
    const char* name;
    std::string content;
    bool bin;  // a .bin with a record is written
  };
  // The sizes are 0x4000 (the modes table only), 0xFF00 (0xFE00 + 0x100, the table plus the
  // record) and the whole 0x10000 image, each with and without a record.
  const Case cases[] = {
      {"ModesTable", image.substr(0, 0x4000), false},
      {"ModesAndRecord", image.substr(0, 0xFF00), false},
      {"ModesWithoutRecord", erased.substr(0, 0xFF00), true},
      {"Whole", image, false},
      {"WholeWithoutRecord", erased, true},
  };
  // The first case's CSV becomes the reference, and every later size must decode to the same
  // pages. If that first CSV were empty, the next case's CSV would take its place.
  std::string reference_csv;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".bin";
    WriteFile(Here(file), c.content);
    const RunResult extract = Extract(file, "02.01");
    EXPECT_EQ(extract.out, kBanner +
                               "Performing operation 6 on firmware type 15\n"
                               "Extracting EEPROM data  \nReading EEPROM data\n"
                               "Extracting EEPROM data started\n"
                               "Extracting EEPROM data  OK\n" +
                               kDone);
    // The "_V02.01" part follows the `--eeprom_ver` value given to Extract, not the record in the
    // file.
    const std::string base = file + "_TV450KT-LN-W_V02.01";
    // Every size holds the same pages.
    const std::string csv = ReadFile(Here(base + ".csv"));
    if (reference_csv.empty()) reference_csv = csv;
    EXPECT_EQ(csv, reference_csv);
    EXPECT_TRUE(fs::exists(Here(base + ".txt")));
    // A .bin is written only for the inputs whose record was erased, and it completes that record.
    EXPECT_EQ(fs::exists(Here(base + ".bin")), c.bin);
    if (c.bin) {
      const std::string bin = ReadFile(Here(base + ".bin"));
      // The written binary keeps the input's size. It also keeps the input's bytes below the
      // record, and gains a valid record holding versions 2 and 1, matching the "02.01" passed.
      EXPECT_EQ(bin.size(), c.content.size());
      EXPECT_TRUE(
          SameBytes(bin.substr(0, e2e::kRecordOffset), c.content.substr(0, e2e::kRecordOffset)));
      const e2e::Record record = ReadRecord(bin);
      EXPECT_TRUE(record.valid);
      EXPECT_EQ(record.structure, 2);
      EXPECT_EQ(record.defaults, 1);
    }
  }
}

// Page 0 of a calibrated TV450 camera as text and CSV, checked by eye: the
// calibrated words (VRD 1.510 V, VRF, VPC, VLDC) among the factory values.
TEST_F(EepromE2e, ExtractOfACalibratedImageMatchesTheGoldenFiles) {
  WriteFile(Here("camera.bin"), MadeImage(kTv450, "2.1", true));
  ASSERT_EQ(Extract("camera.bin", "02.01").exit_code, 0);
  const std::string text = ReadFile(Here("camera.bin_TV450KT-LN-W_V02.01.txt"));
  const std::string csv = ReadFile(Here("camera.bin_TV450KT-LN-W_V02.01.csv"));
  // Only the text's leading part, as long as the golden page-0 file, is compared. The later pages
  // are checked just by line count below.
  EXPECT_EQ(text.substr(0, Golden("extract_tv450_v2_1_page0.txt").size()),
            Golden("extract_tv450_v2_1_page0.txt"));
  // The CSV rows from the header line up to the first row for mode 0x5A01 are page 0's rows.
  EXPECT_EQ(Between(csv, "Mode ID", "0x5A01"), Golden("extract_tv450_v2_1_page0.csv"));
  // 128 pages of 38 rows and three empty lines; a header and the 148 named
  // items of the 38 x 4 grid a page.
  EXPECT_EQ(Lines(text), 128u * (38 + 3));
  // Counted: the text has 128 × 41 = 5248 lines, and the CSV has 1 + 128 × 148 = 18945 lines.
  EXPECT_EQ(Lines(csv), 1 + 128u * 148);
}

TEST_F(EepromE2e, ExtractRefusalsEndTheRunWithItsError) {
  // A 1000-byte file opens but has the wrong size. A directory named like a .bin file cannot be
  // opened as a file.
  WriteFile(Here("short.bin"), std::string(1000, '\0'));
  fs::create_directory(Here("folder.bin"));
  // Each argument case leaves out one required option, or points at a bad file. The `started` flag
  // tells whether the run printed the extraction's opening line before its error.
  const std::string prefix = "FW_Updater_FAPI:ExtractData: ";
  struct Case {
    std::vector<std::string> args;
    std::string error;
    bool started;  // the extraction began
  };
  const Case cases[] = {
      {{"extract", "CPU1", "x.bin", "--qzapi"}, prefix + "Unsupported firmware type", false},
      {{"extract", "EEPROM1", "x.bin", "--qzapi", "--model", kTv450, "--eeprom_ver", "02.01"},
       prefix + "New firmware version is not set, use '--new_fw_ver' parameter with value",
       false},
      {{"extract", "EEPROM1", "x.bin", "--qzapi", "--new_fw_ver", "01.50", "--eeprom_ver", "02.01"},
       prefix + "Camera model name is not set, use '--model' parameter with value",
       false},
      {{"extract", "EEPROM1", "x.bin", "--qzapi", "--new_fw_ver", "01.50", "--model", kTv450},
       prefix + "EEPROM data version is not set, use '--eeprom_ver' parameter with value",
       false},
      {{"extract", "EEPROM1", "missing.bin", "--qzapi", "--new_fw_ver", "01.50", "--model", kTv450,
        "--eeprom_ver", "02.01"},
       prefix + "Can not open EEPROM file missing.bin",
       true},
      {{"extract", "EEPROM1", "folder.bin", "--qzapi", "--new_fw_ver", "01.50", "--model", kTv450,
        "--eeprom_ver", "02.01"},
       prefix + "Can not open EEPROM file folder.bin",
       true},
      {{"extract", "EEPROM1", "short.bin", "--qzapi", "--new_fw_ver", "01.50", "--model", kTv450,
        "--eeprom_ver", "02.01"},
       "Reading EEPROM data\n\n******** Error: " + prefix + "EEPROM file has unexpected size",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exit_code, 1);
    // An error text that starts with "Reading" (an rfind at position 0, that is, a starts-with
    // test) already contains its "******** Error:" line. Only "Done return 1" is appended to it,
    // instead of wrapping it in Failed.
    const std::string expected =
        (c.started ? "Extracting EEPROM data  \n" : "") +
        (c.error.rfind("Reading", 0) == 0 ? c.error + "\nDone return 1\n" : Failed(c.error));
    EXPECT_TRUE(run.out.ends_with(expected)) << run.out;
  }
  // The refused short file leaves no text output behind.
  EXPECT_FALSE(fs::exists(Here("short.bin_TV450KT-LN-W_V02.01.txt")));
}

// What an operator extracts, inserted again unchanged, gives back the camera's
// pages: every value the summary shows reads back as it was written, hexadecimal
// values below 16 included.
TEST_F(EepromE2e, InsertOfAnUneditedExtractGivesTheCameraDataBack) {
  struct Case {
    // A reference is enough here, because both model names live at namespace scope for the whole
    // run.
    const std::string& model;
    const char* version;
    const char* eeprom;
    const char* cpu;
  };
  // Data of the structure each CPU firmware reads, which is the one insert
  // builds its pages in.
  const Case cases[] = {
      {kTv450, "2.3", "02.03", "01.50"},
      {kTv620, "2.1", "02.01", "03.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string image = MadeImage(c.model, c.version, true);
    WriteFile(Here("camera.bin"), image);
    ASSERT_EQ(Extract("camera.bin", c.eeprom, c.model, c.cpu).exit_code, 0);
    const std::string csv = "camera.bin_" + c.model + "_V" + c.eeprom + ".csv";
    // Insert starts from the model's defaults ("defaults start" in the output) and applies every
    // CSV row. `--output_file_name` fixes the output's name.
    const RunResult insert = Run({"insert", "EEPROM1", csv, "--qzapi", "--cur_fw_ver", c.cpu,
                                  "--model", c.model, "--output_file_name", "inserted.bin"});
    EXPECT_EQ(insert.out, kBanner +
                              "Performing operation 7 on firmware type 15\n"
                              "Updating EEPROM data from CSV\n"
                              "Extracting EEPROM data defaults start\n"
                              "Inserting EEPROM data from CSV\n"
                              "Storing EEPROM data to packed binary data format\n"
                              "Packed EEPROM data file was created\n" +
                              kDone);
    const std::string inserted = ReadFile(Here("inserted.bin"));
    // The packed output is always a whole 0x10000-byte image here, even though the extract's input
    // was also whole.
    ASSERT_EQ(inserted.size(), e2e::kImageSize);
    // Everything below the record must be identical. The first 180 bytes of the record must be
    // identical too; these are the span ReadRecord requires to be present.
    EXPECT_TRUE(
        SameBytes(inserted.substr(0, e2e::kRecordOffset), image.substr(0, e2e::kRecordOffset)));
    // The record names the data's version, as the camera's did.
    EXPECT_TRUE(
        SameBytes(inserted.substr(e2e::kRecordOffset, 180), image.substr(e2e::kRecordOffset, 180)));
  }
}

TEST_F(EepromE2e, PatchChangesTheNamedValuesOfTheImageOnly) {
  const std::string image = MadeImage(kTv450, "2.1", true);
  WriteFile(Here("camera.bin"), image);
  // Mode 0x5A03 is page 3, as the expected change "3 VRD 1234" shows. The volt value 1.234 is
  // stored as 1234.
  WriteFile(Here("patch.csv"), "Mode ID,Name,Value,Unit\r\n0x5A03,VRD,1.234,V\r\n");
  const RunResult insert = Run({"insert", "EEPROM1", "camera.bin", "--qzapi", "--cur_fw_ver",
                                "01.50", "--model", kTv450, "--patch_file", "patch.csv"});
  EXPECT_EQ(insert.out, kBanner +
                            "Performing operation 7 on firmware type 15\n"
                            "Updating EEPROM data from CSV\n"
                            "Extracting EEPROM data from camera.bin\n"
                            "Applying EEPROM data patch from patch.csv\n"
                            "Storing EEPROM data to packed binary data format\n"
                            "Packed EEPROM data file was created\n" +
                            kDone);
  // Named after the data's versions, which come from the image's record.
  const std::string inserted = ReadFile(Here("camera.bin_TV450KT-LN-W_V02.01_inserted.bin"));
  const auto before = e2e::ImagePages(kTv450, 2, 1, image);
  const auto after = e2e::ImagePages(kTv450, 2, 1, inserted);
  std::vector<std::string> changed;
  // Every field of every page is compared, with both images decoded as version 2.1. Exactly one
  // difference, page 3's VRD, may appear.
  for (size_t p = 0; p < before.size(); ++p)
    for (size_t i = 0; i < before[p].size(); ++i)
      if (before[p][i] != after[p][i])
        changed.push_back(std::to_string(p) + " " + after[p][i].first + " " +
                          std::to_string(after[p][i].second));
  EXPECT_EQ(changed, std::vector<std::string>{"3 VRD 1234"});
  // The record and everything after it are carried over unchanged by a patch.
  EXPECT_TRUE(SameBytes(inserted.substr(e2e::kRecordOffset), image.substr(e2e::kRecordOffset)));

  // A value that is not a number stops the insertion: no image is written.
  WriteFile(Here("patch.csv"), "Mode ID,Name,Value,Unit\r\n0x5A03,VRD,one volt,V\r\n");
  const RunResult bad =
      Run({"insert", "EEPROM1", "camera.bin", "--qzapi", "--cur_fw_ver", "01.50", "--model", kTv450,
           "--patch_file", "patch.csv", "--output_file_name", "bad.bin"});
  EXPECT_TRUE(bad.out.ends_with(
      Failed("UpdatePagesFromCsv - Cell is not a number (patch.csv, line 2, cell 3 'one volt')")))
      << bad.out;
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_FALSE(fs::exists(Here("bad.bin")));
}

// Patches as a spreadsheet in a German locale saves them: with ";" and a
// decimal comma the value lands; a value its field cannot hold, or a file of
// which no line applies, ends the run with an error and writes no image.
TEST_F(EepromE2e, PatchesFromSpreadsheetsLandOrAreRefused) {
  const std::string image = MadeImage(kTv450, "2.1", true);
  WriteFile(Here("camera.bin"), image);
  const std::vector<std::string> insert = {
      "insert",  "EEPROM1", "camera.bin",   "--qzapi",   "--cur_fw_ver",       "01.50",
      "--model", kTv450,    "--patch_file", "patch.csv", "--output_file_name", "out.bin"};
  // A header written with ";" makes the file semicolon-separated, and "1,51" is then read with a
  // decimal comma as 1.51 V, stored as 1510.
  WriteFile(Here("patch.csv"), "Mode ID;Name;Value;Unit\n0x5A03;VRD;1,51;V\n");
  ASSERT_EQ(Run(insert).exit_code, 0);
  const auto before = e2e::ImagePages(kTv450, 2, 1, image);
  const auto after = e2e::ImagePages(kTv450, 2, 1, ReadFile(Here("out.bin")));
  // The expected page 3 is the old page with only VRD set to 1510; every other field must stay as
  // it was.
  EXPECT_EQ(after[3], [&] {
    auto expected = before[3];
    for (auto& [name, value] : expected)
      if (name == "VRD") value = 1510;
    return expected;
  }());
  // The output is removed so that each refusal below can prove it wrote no file.
  fs::remove(Here("out.bin"));

  struct Case {
    const char* patch;
    std::string error;
  };
  const Case cases[] = {
      // "1.510" of a comma file read by Calc in a German locale and saved as 1510.
      {"Mode ID,Name,Value,Unit\r\n0x5A03,VRD,1510,V\r\n",
       "UpdatePagesFromCsv - Value out of range (patch.csv, line 2, cell 3 '1510')"},
      // ";" without the header line that says so: no line names a field.
      {"0x5A03;HDR_GAIN;4000;x\r\n",
       "UpdateAllPagesFromCsv - No line of the file applies to the calibration data (patch.csv)"},
  };
  // The same command runs for each bad patch. Each must end with its own error, exit 1, and leave
  // out.bin absent.
  for (const Case& c : cases) {
    WriteFile(Here("patch.csv"), c.patch);
    const RunResult run = Run(insert);
    EXPECT_TRUE(run.out.ends_with(Failed(c.error))) << run.out;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(fs::exists(Here("out.bin")));
  }
}

TEST_F(EepromE2e, DiffOfTheDefaultsFindsNothingAndLeavesAnEmptyReport) {
  // No `--calibrated` option, so the camera's data equals the 2.3 defaults, and the diff must find
  // nothing.
  const int id = AddCamera(kTv450, {"--cpu-version", "01.50", "--eeprom-version", "2.3"});
  const RunResult diff = Run({"diff", "EEPROM1", "--qzapi"});
  // The report name encodes the CPU version and the data version, with 2.3 written as "02_03".
  EXPECT_EQ(e2e::WithoutProgress(diff.out),
            kBanner + "Performing operation 10 on firmware type 15\n" + ApiCameraLines(id, kTv450) +
                "Using camera TV450KT-LN-W current CPU firmware version 01.50 for diff operation.\n"
                "Reading EEPROM data from camera\nReading...\nRead done OK  \n"
                "Running diff operation for TV450KT-LN-W CPU 01.50 EEPROM version 02.03\n"
                "Extracting EEPROM data started\nLoading EEPROM defaults\n"
                "Storing EEPROM defaults diff to file "
                "TV450KT-LN-W_CPU_01.50_EEPROM_02_03_diff.txt\n"
                "Diff evaluation finished\nNo changes found\n" +
                kDone);
  // The report is still created when nothing differs, and it is empty.
  EXPECT_EQ(ReadFile(Here("TV450KT-LN-W_CPU_01.50_EEPROM_02_03_diff.txt")), "");
}

// A camera whose data differs from the defaults on two pages, in a decimal and
// a hexadecimal field; the report checked by eye: 20-character columns.
TEST_F(EepromE2e, DiffReportsEveryChangedFieldOfTheCameraOrOfAFile) {
  // An uncalibrated image holds the 2.3 defaults, so the three patched fields are the only
  // differences a diff can find.
  WriteFile(Here("factory.bin"), MadeImage(kTv450, "2.3", false));
  // Two changes on page 0 (0x5A00: VRD as a decimal, FFC_CTR as a hexadecimal) and one on page 5
  // give the counts 2, 1 and 3 expected below.
  WriteFile(Here("patch.csv"),
            "Mode ID,Name,Value,Unit\r\n0x5A00,VRD,1.234,V\r\n0x5A00,FFC_CTR,0x1f,\r\n"
            "0x5A05,HDR_GAIN,4000,x\r\n");
  ASSERT_EQ(Run({"insert", "EEPROM1", "factory.bin", "--qzapi", "--cur_fw_ver", "01.50", "--model",
                 kTv450, "--patch_file", "patch.csv", "--output_file_name", "patched.bin"})
                .exit_code,
            0);
  const std::string report = "TV450KT-LN-W_CPU_01.50_EEPROM_02_03_diff.txt";
  const std::string found =
      "Found 2 changes on calibration page 0\nFound 1 changes on calibration page 5\n"
      "Diff evaluation finished\nDiff Found 3 changes\n" +
      kDone;

  // The camera's data.
  const int id = AddCamera(kTv450, {"--cpu-version", "01.50", "--eeprom-version", "2.3"});
  // The patched image replaces the camera's EEPROM file, so `diff` reads the changes from the
  // camera.
  PutFfs(id, "File_EEPROM1", ReadFile(Here("patched.bin")));
  const RunResult diff = Run({"diff", "EEPROM1", "--qzapi"});
  EXPECT_TRUE(diff.out.ends_with(found)) << diff.out;
  // Text mode: the platform's line ends.
  std::string text = ReadFile(Here(report));
  // Carriage returns are dropped before comparing with the golden file, which uses "\n" only.
  std::erase(text, '\r');
  EXPECT_EQ(text, Golden("diff_tv450_cpu_01.50_eeprom_02_03.txt"));

  // The same data from a file, with no camera attached: model and version from
  // the options.
  fs::remove_all(bench_.path() / "api");
  fs::remove(Here(report));
  const RunResult file_diff = Run({"file_diff", "EEPROM1", "patched.bin", "--qzapi", "--model",
                                   kTv450, "--cur_fw_ver", "01.50"});
  EXPECT_EQ(file_diff.out,
            kBanner +
                "Performing operation 11 on firmware type 15\n"
                "Reading EEPROM data from file: patched.bin\n"
                "Loading EEPROM data from patched.bin\n"
                "Running diff operation for TV450KT-LN-W CPU 01.50 EEPROM version 02.03\n"
                "Extracting EEPROM data started\nLoading EEPROM defaults\n"
                "Storing EEPROM defaults diff to file " +
                report + "\n" + found);
  text = ReadFile(Here(report));
  std::erase(text, '\r');
  EXPECT_EQ(text, Golden("diff_tv450_cpu_01.50_eeprom_02_03.txt"));
}

TEST_F(EepromE2e, DiffRefusalsEndTheRunWithItsError) {
  // A 1000-byte file has the wrong size for `file_diff`.
  WriteFile(Here("k.bin"), std::string(1000, '\0'));
  const std::string prefix = "FW_Updater_FAPI:DiffFirmwareContent: ";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Among the `diff` cases, the model is checked first, then `--cur_fw_ver`. An unsupported CPU
  // version (09.00) is refused while a supported one reaches the check for a connected camera.
  // That error ends in "\n", so a blank line precedes "Done return 1".
  const Case cases[] = {
      {{"diff", "CPU1", "--qzapi"},
       "DiffFirmwareContent ERROR: Operation supported only for EEEPROM1 firmware type"},
      {{"diff", "EEPROM1", "--qzapi"},
       prefix + "camera model name not defined, please use '--model' command line parameter"},
      {{"diff", "EEPROM1", "--qzapi", "--model", kTv450},
       prefix + "firmware version not defined, please use '--cur_fw_ver' command line parameter"},
      {{"diff", "EEPROM1", "--qzapi", "--model", kTv450, "--cur_fw_ver", "01.50"},
       prefix + "No camera connected, cannot run 'diff' operation"},
      {{"diff", "EEPROM1", "--qzapi", "--model", kTv450, "--cur_fw_ver", "09.00"},
       "DiffFirmwareContent ERROR: EEPROM diff for TV450KT-LN-W, CPU firmware 09.00 is not "
       "supported\n"},
      {{"file_diff", "EEPROM1", "k.bin", "--qzapi", "--model", kTv450, "--cur_fw_ver", "01.50"},
       prefix + "EEPROM file has unexpected size"},
      {{"file_diff", "EEPROM1", "none.bin", "--qzapi", "--model", kTv450, "--cur_fw_ver", "01.50"},
       prefix + "failed to read EEPROM binary file"},
  };
  for (const Case& c : cases) {
    const RunResult run = Run(c.args);
    EXPECT_TRUE(run.out.ends_with(Failed(c.error))) << run.out;
    EXPECT_EQ(run.exit_code, 1);
  }
}

TEST_F(EepromE2e, VersionRecordIsRewrittenAndItsVersionsChecked) {
  const int id =
      AddCamera(kTv450, {"--cpu-version", "01.50", "--eeprom-version", "2.1", "--calibrated"});
  // The untouched image is kept so that each case can be checked for changing nothing but the two
  // version bytes.
  const std::string image = Ffs(id, "File_EEPROM1");
  // No file to check, nor a model to check it against.
  const std::string head = kBanner + "Performing operation 1 on firmware type 16\nChecksum OK\n" +
                           "Programming\n" + ApiCameraLines(id, kTv450) +
                           "Reading EEPROM data...\nReading...\nRead done OK  \n";
  struct Case {
    std::vector<std::string> options;
    std::string printed;  // after reading the data
    int structure;
    int defaults;
  };
  // The cases run in order on one camera, so each starts from the record the last one left. The
  // two refusals therefore expect 2 and 3, left by the associate case. "2.300" is refused like the
  // unknown 09.09.
  const Case cases[] = {
      {{"--eeprom_ver", "02.02"},
       "Erasing/Writing...\nErase/Write done OK  \n"
       "TV450KT-LN-W (CPU 01.50) EEPROM version was successfully updated to 02.02\n"
       "Operation done OK  \n" +
           kDone,
       2,
       2},
      {{"--eeprom_ver_associate_from_cpu_ver"},
       "Erasing/Writing...\nErase/Write done OK  \n"
       "TV450KT-LN-W (CPU 01.50) EEPROM version was successfully updated to 2.3\n"
       "Operation done OK  \n" +
           kDone,
       2,
       3},
      {{"--eeprom_ver", "09.09"},
       Failed("OperationEEPROMVersionUpdate ERROR: Provided EEPROM structure version is not "
              "supported by camera"),
       2,
       3},
      {{"--eeprom_ver", "2.300"},
       Failed("OperationEEPROMVersionUpdate ERROR: Provided EEPROM structure version is not "
              "supported by camera"),
       2,
       3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"prog", "EEPROM1_VER", "--qzapi"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult prog = Run(args);
    EXPECT_EQ(e2e::WithoutProgress(prog.out), head + c.printed) << c.options[0];
    const std::string stored = Ffs(id, "File_EEPROM1");
    // Record byte 116 holds the structure version and byte 117 the defaults version.
    EXPECT_EQ(ReadRecord(stored).structure, c.structure);
    EXPECT_EQ(ReadRecord(stored).defaults, c.defaults);
    // Nothing but the two version bytes changes.
    EXPECT_TRUE(SameBytes(stored.substr(0, e2e::kRecordOffset + 116),
                          image.substr(0, e2e::kRecordOffset + 116)));
    EXPECT_TRUE(
        SameBytes(stored.substr(e2e::kRecordOffset + 118), image.substr(e2e::kRecordOffset + 118)));
  }
  // After the refusals, `info` still reports the 02.03 written by the second case.
  EXPECT_NE(Run({"info", "EEPROM1", "--qzapi"}).out.find("Detected version V02.03\n"),
            std::string::npos);
}

TEST_F(EepromE2e, VersionCheckNeedsItsThreeOptions) {
  const std::string prefix = "OperationVerifyEEPROMVersions ERROR: ";
  struct Case {
    std::vector<std::string> options;
    std::string error;
  };
  // The checks run in this order: CPU version, model, EEPROM version, then whether the CPU version
  // is supported, then whether the pair is. Each case adds the option the one before lacked.
  const Case cases[] = {
      {{}, prefix + "CPU firmware version was not provided, please use '--cur_fw_ver' parameter"},
      {{"--cur_fw_ver", "01.50"},
       prefix + "Camera model name was not provided, please use '--model' parameter"},
      {{"--cur_fw_ver", "01.50", "--model", kTv450},
       prefix + "EEPROM version wasnot provided, please use '--eeprom_ver' parameter"},
      {{"--cur_fw_ver", "09.50", "--model", kTv450, "--eeprom_ver", "02.03"},
       prefix + "EEPROM update for TV450KT-LN-W, CPU firmware 09.50 is not supported\n"},
      {{"--cur_fw_ver", "01.50", "--model", kTv450, "--eeprom_ver", "02.04"},
       prefix + "EEPROM update for TV450KT-LN-W, CPU firmware 01.50 and EEPROM version 02.04 is "
                "not supported\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"verify", "EEPROM1_VER", "--qzapi"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Run(args).out,
              kBanner + "Performing operation 2 on firmware type 16\nChecksum OK\nVerify\n" +
                  Failed(c.error));
  }
}

TEST_F(EepromE2e, DumpOfTheEepromIsConvertedBesideIt) {
  const int id =
      AddCamera(kTv450, {"--cpu-version", "01.50", "--eeprom-version", "2.1", "--calibrated"});
  // A dump writes the raw image, and beside it a CSV and a text conversion, named
  // eeprom.bin_CalibData.csv and eeprom.bin_VemraFormat.txt.
  const RunResult dump = Run({"dump", "EEPROM1", "eeprom.bin", "--qzapi"});
  EXPECT_EQ(e2e::WithoutProgress(dump.out),
            kBanner + "Performing operation 5 on firmware type 15\n" + ApiCameraLines(id, kTv450) +
                "Reading...\nRead done OK\nConverting EEPROM data\nConverting EEPROM data  \n"
                "Converting EEPROM data  OK\nOperation done OK  \nDump done OK  \n" +
                kDone);
  EXPECT_TRUE(SameBytes(ReadFile(Here("eeprom.bin")), Ffs(id, "File_EEPROM1")));
  // Extracting the dumped image as 02.01 must give the same files, so the dump converts with the
  // 2.1 versions read from the image's record.
  ASSERT_EQ(Extract("eeprom.bin", "02.01").exit_code, 0);
  EXPECT_EQ(ReadFile(Here("eeprom.bin_CalibData.csv")),
            ReadFile(Here("eeprom.bin_TV450KT-LN-W_V02.01.csv")));
  EXPECT_EQ(ReadFile(Here("eeprom.bin_VemraFormat.txt")),
            ReadFile(Here("eeprom.bin_TV450KT-LN-W_V02.01.txt")));

  // A record without versions of a known layout: the conversion fails, the
  // dump stands.
  std::string image = Ffs(id, "File_EEPROM1");
  // Structure version 7 has no known layout, so the converter finds no definition for it.
  image[e2e::kRecordOffset + 116] = 7;
  PutFfs(id, "File_EEPROM1", image);
  const RunResult unknown = Run({"dump", "EEPROM1", "eeprom7.bin", "--qzapi"});
  EXPECT_NE(unknown.out.find("Converting EEPROM data  \n"
                             "LoadSensorModes CDS definition not available for model and "
                             "eeprom_version\n"
                             "Failed to convert EEPROM calibration file.\n"
                             "Operation done OK  \nDump done OK  \n"),
            std::string::npos)
      << unknown.out;
  // A failed conversion does not fail the dump. The raw image is still written, and the run exits
  // 0.
  EXPECT_EQ(unknown.exit_code, 0);
}

}  // namespace
