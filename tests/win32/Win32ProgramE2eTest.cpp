// The shipped Windows program end to end: qzcamupdater.exe of the Windows
// platform loads qzapi64.dll (here the simulator's camera API library) and
// works on the virtual API cameras of a bench. Each run is compared with the
// same run of the simulated-platform program on a twin bench: the same
// transcript, exit code and camera files, the log's time stamps aside.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/ProcessRunner.h"
#include "tests/support/ZipReader.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;

const std::string kUpdater = QZCAMUPDATER_PATH;
const std::string kReferenceUpdater = QZ_REFERENCE_UPDATER;
const std::string kBenchTool = QZCAMSIM_PATH;
const std::string kStarted = "Firmware Updater V3\\.78 started";  // a pattern
// Two models programmed without calibration steps.
const std::string kTv730 = "TV730YV-LN-HC-PW-ZMB";
const std::string kOtherTv730 = "TV730KT-DQ-N8J5-RR-K2W";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of the camera's operation log, read from its archive.
std::string LogText(const fs::path& archive) {
  const auto entries = testsupport::ReadZip(archive);
  if (!entries) return "<no archive>";
  for (const testsupport::ZipEntry& entry : *entries)
    if (entry.name == "FwOperationLog.txt") return entry.data;
  return "";
}

// A bench for one program: the Windows one sees qzapi64.dll on its PATH.
class Bench {
 public:
  RunResult Tool(const std::vector<std::string>& args) const { return Run(kBenchTool, args, {}); }
  // Runs `program` in the bench folder, or in `cwd` when one is given.
  RunResult Updater(const std::string& program, const std::vector<std::string>& args,
                    bool with_library = true, const fs::path& cwd = {}) const {
    std::vector<std::pair<std::string, std::string>> env;
    if (with_library) {
      const char* path = std::getenv("PATH");
      env.emplace_back("PATH", fs::absolute(QZAPI_DLL_DIR).string() + ";" + (path ? path : ""));
    }
    return Run(program, args, env, cwd);
  }
  const fs::path& path() const { return dir_.path(); }

  // The flash files of API camera `id`; the operation log as its text, with
  // every time stamp replaced.
  std::map<std::string, std::string> CameraFiles(int id) const {
    static const std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d{6}\])");
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry :
         fs::directory_iterator(path() / "api" / std::to_string(id) / "ffs", ec)) {
      const std::string name = entry.path().filename().string();
      files[name] = name == "FwOperationLog.zip"
                        ? std::regex_replace(LogText(entry.path()), stamp, "[stamp]")
                        : ReadFile(entry.path());
    }
    return files;
  }

 private:
  RunResult Run(const std::string& program, const std::vector<std::string>& args,
                std::vector<std::pair<std::string, std::string>> env,
                const fs::path& cwd = {}) const {
    testsupport::RunOptions options;
    env.emplace_back("QZCAM_BENCH", dir_.path().string());
    options.env = env;
    options.cwd = cwd.empty() ? dir_.path() : cwd;
    return testsupport::RunProgram(program, args, options);
  }

  testsupport::TempDir dir_;
};

// A CPU image of 6000 bytes with its version (major, minor) in bytes 6 and 5
// of its header and its firmware-ok mark erased.
std::string CpuImage(char major, char minor, int seed) {
  std::string image(6000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * seed + i / 97);
  image[5] = minor;
  image[6] = major;
  image[0x22] = static_cast<char>(0xFF);
  return image;
}

// Two cameras: a TV730 holding CPU firmware 02.04 in its flash file system and
// another TV730 model; firmware files to program (CPU1 02.05 and a device version).
void Populate(const Bench& bench) {
  std::ofstream(bench.path() / "old.bin", std::ios::binary) << CpuImage(2, 4, 7);
  std::ofstream(bench.path() / "plain.bin", std::ios::binary) << CpuImage(2, 5, 13);
  std::ofstream(bench.path() / "devver.bin", std::ios::binary) << "device version 1";
  ASSERT_EQ(bench.Tool({"encrypt", "plain.bin", "TV730_cpu1.bin"}).exit_code, 0);
  ASSERT_EQ(bench.Tool({"add-api", "--model", kTv730, "--ffs", "File_FW_CPU1=old.bin"}).exit_code,
            0);
  ASSERT_EQ(bench.Tool({"add-api", "--model", kOtherTv730}).exit_code, 0);
}

class WindowsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kReferenceUpdater.empty() || !fs::exists(kReferenceUpdater))
      GTEST_SKIP() << "the simulated-platform program to compare with is not built";
    Populate(windows_);
    Populate(reference_);
  }

  Bench windows_;
  Bench reference_;
};

// Every run succeeds on both: prog writes the new CPU1 firmware, which verify,
// info and dump then find.
TEST_F(WindowsProgram, RunsEveryOperationAsTheSimulatedPlatformDoes) {
  const std::vector<std::vector<std::string>> runs = {
      {"prog", "CPU1", "TV730_cpu1.bin", "--qzapi"},
      {"verify", "CPU1", "TV730_cpu1.bin", "--qzapi"},
      {"info", "CPU1", "--qzapi"},
      {"dump", "CPU1", "dumped.bin", "--qzapi"},
      {"prog", "DEVVER", "devver.bin", "--plain_file", "--qzapi", "--camid", "1"},
      {"info", "CPU1", "--qzapi", "--allcameras"},
      {"listdevpaths", "--qzapi"},
  };
  for (const std::vector<std::string>& args : runs) {
    const RunResult windows = windows_.Updater(kUpdater, args);
    const RunResult reference = reference_.Updater(kReferenceUpdater, args);
    const std::string run = args[0] + " " + args[1];
    EXPECT_EQ(windows.out, reference.out) << run;
    EXPECT_EQ(windows.exit_code, 0) << run << "\n" << windows.out;
    EXPECT_TRUE(windows.out.ends_with("Done return 0\nAll OK\n")) << run;
    EXPECT_EQ(reference.exit_code, 0) << run;
    EXPECT_EQ(ReadFile(windows_.path() / "dumped.bin"), ReadFile(reference_.path() / "dumped.bin"))
        << run;
    for (int id : {0, 1}) EXPECT_EQ(windows_.CameraFiles(id), reference_.CameraFiles(id)) << run;
  }
  const std::string image = ReadFile(windows_.path() / "plain.bin");
  EXPECT_EQ(windows_.CameraFiles(0)["File_FW_CPU1"], image);
  EXPECT_EQ(ReadFile(windows_.path() / "dumped.bin").substr(0, image.size()), image);
  EXPECT_NE(windows_.Updater(kUpdater, {"info", "CPU1", "--qzapi"}).out.find("V02.05"),
            std::string::npos);
}

// UTF-8 text as a path, whatever the ANSI code page.
fs::path Utf8Path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Names that the ANSI code page spells as look-alikes or not at all: the
// firmware programmed, the files written and the working folder of the run.
TEST_F(WindowsProgram, NamesInAnyScriptReachTheFilesTheyName) {
  for (Bench* bench : {&windows_, &reference_})
    ASSERT_EQ(bench
                  ->Tool({"add-api", "--model", "TV450KT-LN-W", "--eeprom-version", "2.1",
                          "--calibrated"})
                  .exit_code,
              0);
  const std::string eeprom = ReadFile(windows_.path() / "api/2/ffs/File_EEPROM1");
  ASSERT_EQ(eeprom.size(), 65536u);
  const std::string patch = "Mode ID,Name,Value,Unit\r\n0x5A03,VRD,1.234,V\r\n";
  for (const std::string word : {"Ωμέγα", "Größenänderung", "固件更新"}) {
    std::map<std::string, std::string> written[2];
    RunResult runs[2][3];
    int side = 0;
    for (Bench* bench : {&windows_, &reference_}) {
      const fs::path folder = bench->path() / Utf8Path(word + " Arbeitsordner");
      fs::create_directory(folder);
      fs::copy_file(bench->path() / "TV730_cpu1.bin", folder / Utf8Path("TV730_" + word + ".bin"));
      std::ofstream(folder / Utf8Path(word + ".bin"), std::ios::binary) << eeprom;
      std::ofstream(folder / Utf8Path(word + ".csv"), std::ios::binary) << patch;
      const std::string program = side == 0 ? kUpdater : kReferenceUpdater;
      runs[side][0] = bench->Updater(program, {"prog", "CPU1", "TV730_" + word + ".bin", "--qzapi"},
                                     true, folder);
      runs[side][1] =
          bench->Updater(program, {"dump", "CPU1", word + " Abzug.bin", "--qzapi"}, true, folder);
      runs[side][2] =
          bench->Updater(program,
                         {"insert", "EEPROM1", word + ".bin", "--qzapi", "--cur_fw_ver", "01.50",
                          "--model", "TV450KT-LN-W", "--patch_file", word + ".csv",
                          "--output_file_name", Utf8Text(folder / Utf8Path(word + " Ausgabe.bin"))},
                         true, folder);
      written[side]["dump"] = ReadFile(folder / Utf8Path(word + " Abzug.bin"));
      written[side]["insert"] = ReadFile(folder / Utf8Path(word + " Ausgabe.bin"));
      written[side]["camera"] = bench->CameraFiles(0)["File_FW_CPU1"];
      ++side;
    }
    for (int run = 0; run < 3; ++run) {
      EXPECT_EQ(runs[0][run].out, runs[1][run].out) << word << " run " << run;
      EXPECT_EQ(runs[0][run].exit_code, 0) << word << " run " << run << "\n" << runs[0][run].out;
    }
    EXPECT_NE(runs[0][0].out.find("Checking if Filename:TV730_" + word + ".bin contains"),
              std::string::npos)
        << runs[0][0].out;
    const std::string image = ReadFile(windows_.path() / "plain.bin");
    EXPECT_EQ(written[0]["camera"], image) << word;
    EXPECT_EQ(written[0]["dump"].substr(0, image.size()), image) << word;
    EXPECT_EQ(written[0]["insert"].size(), eeprom.size()) << word;
    EXPECT_NE(written[0]["insert"], eeprom) << word << ": the patch is in";
    EXPECT_EQ(written[0], written[1]) << word;
  }
}

TEST_F(WindowsProgram, ProgLogsItsRunInTheCameraThroughTheLibrary) {
  windows_.Updater(kUpdater, {"prog", "DEVVER", "devver.bin", "--plain_file", "--qzapi"});
  const std::string log = LogText(windows_.path() / "api/0/ffs/FwOperationLog.zip");
  const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d{6}\] )";
  EXPECT_TRUE(std::regex_match(
      log,
      std::regex(stamp + kStarted + "\n" + stamp + "FW prog of DEVVER started\n" + stamp +
                 "FW prog of DEVVER finished\n" + stamp + "Firmware Updater V3\\.78 finished\\0")))
      << log;
}

TEST(WindowsProgramWithoutLibrary, ReportsTheMissingLibraryAndChangesNothing) {
  Bench bench;
  Populate(bench);
  const std::map<std::string, std::string> before = bench.CameraFiles(0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", "CPU1", "--qzapi", "--allcameras"},
        std::vector<std::string>{"prog", "DEVVER", "devver.bin", "--plain_file", "--qzapi"}}) {
    const RunResult run = bench.Updater(kUpdater, args, false);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Couldn't load library (qzAPIplus_Camera::"), std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("Done return 1\n")) << run.out;
  }
  EXPECT_EQ(bench.CameraFiles(0), before);
}

// A qzapi64.dll in the working folder (a firmware folder, a download folder)
// is not the maker's library: it is not loaded.
TEST(WindowsProgramWithoutLibrary, LeavesALibraryInTheWorkingFolderAlone) {
  Bench bench;
  Populate(bench);
  fs::copy_file(fs::path(QZAPI_DLL_DIR) / "qzapi64.dll", bench.path() / "qzapi64.dll");
  const RunResult run = bench.Updater(kUpdater, {"info", "CPU1", "--qzapi"}, false);
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Couldn't load library (qzAPIplus_Camera::"), std::string::npos)
      << run.out;
}

}  // namespace
