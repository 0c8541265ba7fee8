// File names in Greek, German and Chinese on the command line, as an operator
// types them: the firmware file that is programmed, the files a dump and an
// insert write, and the working folder the run starts in. Under Wine this runs
// the Windows program, whose ANSI code page spells none of the Greek or
// Chinese names.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ApiE2e.h"
#include "E2e.h"

namespace {

using e2e::ApiCameraLines;
using e2e::CpuImage;
using e2e::kBanner;
using e2e::kDone;
using e2e::ReadFile;
using e2e::SameBytes;
using e2e::WriteFile;
using testsupport::RunResult;

namespace fs = std::filesystem;

const std::string kTv730 = "TV730YV-LN-HC-PW-ZMB";
const std::string kTv450 = "TV450KT-LN-W";

struct Script {
  const char* language;
  std::string word;
};

// Test names show the language, not the bytes.
void PrintTo(const Script& script, std::ostream* out) {
  *out << script.language;
}

fs::path Utf8Path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class UnicodeNamesE2e : public e2e::ApiE2e, public testing::WithParamInterface<Script> {
 protected:
  void SetUp() override {
    folder_ = bench_.path() / Utf8Path(GetParam().word + " Arbeitsordner");
    fs::create_directory(folder_);
  }

  // A file of the working folder, by its UTF-8 name.
  fs::path There(const std::string& name) const { return folder_ / Utf8Path(name); }

  // The updater run in the working folder.
  RunResult RunThere(const std::vector<std::string>& args) const {
    testsupport::RunOptions options;
    options.env = {{"QZCAM_BENCH", bench_.path().string()}};
    options.cwd = folder_;
    return testsupport::RunProgram(e2e::kUpdater, args, options);
  }

  fs::path folder_;
};

TEST_P(UnicodeNamesE2e, FirmwareIsProgrammedFromTheNamedFileAndDumpedToOne) {
  const std::string& word = GetParam().word;
  const int id = AddCamera(kTv730);
  const std::string image = CpuImage(8192, 7);
  Encipher(image, "cpu1.bin");
  const std::string firmware = "TV730_" + word + ".bin";
  fs::rename(Here("cpu1.bin"), There(firmware));

  const RunResult prog = RunThere({"prog", "CPU1", firmware, "--qzapi"});
  EXPECT_EQ(prog.exit_code, 0) << prog.out;
  EXPECT_NE(prog.out.find(kBanner + "Performing operation 1 on firmware type 1\nChecksum OK\n" +
                          ApiCameraLines(id, kTv730) + "Checking if Filename:" + firmware +
                          " contains short model name:TV730\n"),
            std::string::npos)
      << "the name shows as given:\n"
      << prog.out;
  EXPECT_TRUE(prog.out.ends_with(kDone)) << prog.out;
  EXPECT_TRUE(SameBytes(Ffs(id, "File_FW_CPU1"), image));

  const std::string dumped = word + " Abzug.bin";
  const RunResult dump = RunThere({"dump", "CPU1", dumped, "--qzapi"});
  EXPECT_EQ(dump.exit_code, 0) << dump.out;
  EXPECT_TRUE(SameBytes(ReadFile(There(dumped)), image + std::string(64512 - 8192, '\xFF')));
}

TEST_P(UnicodeNamesE2e, InsertReadsTheNamedFilesAndWritesTheOutputFileNamed) {
  const std::string& word = GetParam().word;
  const int id = AddCamera(kTv450, {"--eeprom-version", "2.1", "--calibrated"});
  const std::string eeprom = Ffs(id, "File_EEPROM1");
  const std::string patch = "Mode ID,Name,Value,Unit\r\n0x5A03,VRD,1.234,V\r\n";
  // The same insert with ASCII names in the bench folder gives the image to expect.
  WriteFile(Here("camera.bin"), eeprom);
  WriteFile(Here("patch.csv"), patch);
  ASSERT_EQ(Run({"insert", "EEPROM1", "camera.bin", "--qzapi", "--cur_fw_ver", "01.50", "--model",
                 kTv450, "--patch_file", "patch.csv", "--output_file_name", "expected.bin"})
                .exit_code,
            0);
  const std::string expected = ReadFile(Here("expected.bin"));
  ASSERT_EQ(expected.size(), eeprom.size());
  ASSERT_NE(expected, eeprom);

  WriteFile(There(word + ".bin"), eeprom);
  WriteFile(There(word + ".csv"), patch);
  // An output name with its folder, as "C:\Ausgabe Ω.bin" names one.
  const std::string output = Utf8Text(There(word + " Ausgabe.bin"));
  const RunResult insert =
      RunThere({"insert", "EEPROM1", word + ".bin", "--qzapi", "--cur_fw_ver", "01.50", "--model",
                kTv450, "--patch_file", word + ".csv", "--output_file_name", output});
  EXPECT_EQ(insert.out, kBanner +
                            "Performing operation 7 on firmware type 15\n"
                            "Updating EEPROM data from CSV\n"
                            "Extracting EEPROM data from " +
                            word +
                            ".bin\n"
                            "Applying EEPROM data patch from " +
                            word +
                            ".csv\n"
                            "Storing EEPROM data to packed binary data format\n"
                            "Packed EEPROM data file was created\n" +
                            kDone);
  EXPECT_TRUE(SameBytes(ReadFile(There(word + " Ausgabe.bin")), expected));
}

INSTANTIATE_TEST_SUITE_P(Scripts, UnicodeNamesE2e,
                         testing::Values(Script{"Greek", "Ωμέγα"},
                                         Script{"German", "Größenänderung"},
                                         Script{"Chinese", "固件更新"}),
                         [](const testing::TestParamInfo<Script>& info) {
                           return std::string(info.param.language);
                         });

}  // namespace
