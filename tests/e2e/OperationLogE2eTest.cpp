// Runs of the updater against benches with virtual API cameras: the log the
// runs leave in the camera (also in a USB3 camera, through the camera API),
// enciphered files made by the bench tool, and the camera API's count of
// cameras.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "E2e.h"
#include "tests/support/ZipReader.h"

namespace {

using e2e::ApiCameraLines;
using e2e::Failed;
using e2e::kBanner;
using e2e::ReadFile;
using e2e::WriteFile;
using testsupport::RunResult;

const std::string kUpdateRefused =
    Failed("Function UpdateFirmware is not implemented for this camera.");

// A model without calibration data steps, so the runs program their files.
const std::string kModel = "TV730YV-LN-HC-PW-ZMB";

// The log text held by a camera (`camera`: the ID, or "usb3" and the ID, as
// the bench tool's ffs-get takes them), read by Python's zipfile (libzip where
// Python does not run) from a copy taken with the bench tool; "" when the
// camera holds no log.
std::string LogTextOf(const e2e::Bench& bench, std::vector<std::string> camera) {
  const std::filesystem::path copy = bench.path() / "log_copy.zip";
  std::filesystem::remove(copy);
  camera.insert(camera.begin(), "ffs-get");
  camera.insert(camera.end(), {"FwOperationLog.zip", copy.string()});
  if (bench.Tool(camera).exit_code != 0) return "";
  if (!testsupport::kLinuxTools) {
    const auto entries = testsupport::ReadZip(copy);
    EXPECT_TRUE(entries && entries->size() == 1 && entries->front().name == "FwOperationLog.txt");
    if (!entries || entries->empty()) return "";
    const std::string& data = entries->front().data;
    EXPECT_TRUE(data.ends_with('\0')) << data;
    return data.substr(0, data.empty() ? 0 : data.size() - 1);
  }
  const RunResult unzip = testsupport::RunProgram("/usr/bin/unzip", {"-t", copy.string()});
  EXPECT_EQ(unzip.exit_code, 0) << unzip.out;
  const RunResult read = testsupport::RunProgram(
      "/usr/bin/python3", {"-c",
                           "import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "assert z.namelist() == ['FwOperationLog.txt'], z.namelist()\n"
                           "data = z.read('FwOperationLog.txt')\n"
                           "assert data.endswith(b'\\0'), data\n"
                           "sys.stdout.write(data[:-1].decode())\n",
                           copy.string()});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  return read.out;
}

class ApiCameraBench : public testing::Test {
 protected:
  void SetUp() override {
    const RunResult add = bench_.Tool({"add-api", "--model", kModel});
    ASSERT_EQ(add.exit_code, 0) << add.err;
    ASSERT_EQ(add.out, "0\n");
    WriteFile(bench_.path() / "devver.bin", "device version 1");
  }

  // The log text held by camera 0.
  std::string LogText() { return LogTextOf(bench_, {"0"}); }

  e2e::Bench bench_;
};

const std::vector<std::string> kProg = {"prog", "DEVVER", "devver.bin", "--plain_file", "--qzapi"};
// What a prog of DEVVER prints between "Programming" and its closing lines.
const std::string kProgHead =
    "Performing operation 1 on firmware type 302\nChecksum OK\nProgramming\n";
const std::string kProgBody =
    ApiCameraLines(0, kModel) +
    "HandleModelSpecificOperation_BeforeProgramming: No operation required.\n"
    "Writing FW\nErasing/Writing...\n60%\rErase/Write done OK  \n"
    "Verifying...\n100%\rRead done OK  \nCompare done OK  \n"
    "HandleModelSpecificOperation_AfterProgramming: No operation required.\n"
    "Operation done OK  \n";
const std::string kDone = "Done return 0\nAll OK\n";

const std::string kStamp = R"(\[\d{4}-\d\d-\d\d \d{6}\] )";
const std::regex kRunLines(kStamp + "Firmware Updater V3\\.78 started\n" + kStamp +
                           "FW prog of DEVVER started\n" + kStamp + "FW prog of DEVVER finished\n" +
                           kStamp + "Firmware Updater V3\\.78 finished");

TEST_F(ApiCameraBench, EveryProgRunLogsItsStartItsWriteAndItsEnd) {
  for (int run = 1; run <= 2; ++run) {
    const RunResult result = bench_.Updater(kProg);
    EXPECT_EQ(result.out, kBanner + kProgHead + kProgBody + kDone) << run;
    EXPECT_EQ(result.exit_code, 0);
    const std::string log = LogText();
    const size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) + 1;
    EXPECT_EQ(lines, 4u * run) << log;
    EXPECT_TRUE(std::regex_match(log.substr(log.size() - log.size() / run), kRunLines)) << log;
  }
}

// A power cut in the first run's last write leaves half an archive; the next
// run reports it and starts a new log.
TEST_F(ApiCameraBench, HalfWrittenArchiveIsReportedAndReplaced) {
  // Two log lines, the file, two log lines: the fifth write is the last line.
  ASSERT_EQ(bench_.Tool({"set", "api", "0", "faults.cut_write=5"}).exit_code, 0);
  EXPECT_EQ(bench_.Updater(kProg).out,
            kBanner + kProgHead + kProgBody +
                "qzAPIplus-Error 8:Write block error (qzAPIplus_Camera::SetQZAPIParamStr - "
                "write_file_ffs)\n" +
                kDone);
  EXPECT_EQ(bench_.Updater(kProg).out,
            kBanner + kProgHead +
                "FW_Updater::UnpackFwLog ERROR: Failed to open firmware logs archive file." +
                kProgBody + kDone);
  const std::string log = LogText();
  EXPECT_TRUE(std::regex_match(log, kRunLines)) << log;
}

// An archive whose log entry this program cannot read (here encrypted by
// Info-ZIP's zip) is the camera's history all the same: every line of the run
// says why it was not logged, the run ends well and the archive is untouched.
// An archive with another entry beside the log keeps it through the run's
// four rewrites.
TEST_F(ApiCameraBench, UnreadableLogIsKeptAndOtherEntriesSurviveARun) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const std::filesystem::path dir = bench_.path() / "zip_input";
  std::filesystem::create_directories(dir);
  WriteFile(dir / "FwOperationLog.txt", std::string("[2024-03-04 101010] history") + '\0');
  WriteFile(dir / "notes.txt", "kept notes");
  testsupport::RunOptions in_dir;
  in_dir.cwd = dir;
  ASSERT_EQ(testsupport::RunProgram("/usr/bin/zip",
                                    {"-q", "-P", "pw", "secret.zip", "FwOperationLog.txt"}, in_dir)
                .exit_code,
            0);
  ASSERT_EQ(testsupport::RunProgram("/usr/bin/zip",
                                    {"-q", "two.zip", "FwOperationLog.txt", "notes.txt"}, in_dir)
                .exit_code,
            0);

  const std::string secret = ReadFile(dir / "secret.zip");
  ASSERT_EQ(
      bench_.Tool({"ffs-put", "0", "FwOperationLog.zip", (dir / "secret.zip").string()}).exit_code,
      0);
  const std::string kept =
      "FW_Updater::UnpackFwLog ERROR: Failed to load log text file from archive.\n"
      "Firmware operation log not updated: the log in the camera cannot be read (entry "
      "FwOperationLog.txt is encrypted) and is kept as it is.\n";
  const RunResult run = bench_.Updater(kProg);
  EXPECT_EQ(run.out, kBanner + kProgHead + kept + kept + kProgBody + kept + kept + kDone);
  EXPECT_EQ(run.exit_code, 0);
  const std::filesystem::path copy = bench_.path() / "after.zip";
  ASSERT_EQ(bench_.Tool({"ffs-get", "0", "FwOperationLog.zip", copy.string()}).exit_code, 0);
  EXPECT_EQ(ReadFile(copy), secret);

  ASSERT_EQ(
      bench_.Tool({"ffs-put", "0", "FwOperationLog.zip", (dir / "two.zip").string()}).exit_code, 0);
  EXPECT_EQ(bench_.Updater(kProg).exit_code, 0);
  ASSERT_EQ(bench_.Tool({"ffs-get", "0", "FwOperationLog.zip", copy.string()}).exit_code, 0);
  const RunResult read = testsupport::RunProgram(
      "/usr/bin/python3", {"-c",
                           "import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "assert z.namelist() == ['FwOperationLog.txt', 'notes.txt']\n"
                           "assert z.read('notes.txt') == b'kept notes'\n"
                           "sys.stdout.write(z.read('FwOperationLog.txt')[:-1].decode())\n",
                           copy.string()});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_TRUE(read.out.starts_with("[2024-03-04 101010] history\n")) << read.out;
  EXPECT_TRUE(std::regex_match(read.out.substr(read.out.find('\n') + 1), kRunLines)) << read.out;
}

// A USB3 camera on the maker's camera driver keeps its log where the camera
// API serves it, and a prog finds it there by the operator's selection: the
// serial number, or the index, which is the camera's in the API as well when
// it is the only camera. A failed update leaves "failed" as its last line. A
// camera on the FX3 generic driver is out of the API's sight: every line of
// the run says so, and the camera holds no log.
TEST(Usb3OperationLogE2e, ProgLogsItsLinesInTheUsb3CameraThroughTheCameraApi) {
  const std::string kDigest = R"(\[[0-9a-f]{10}\] )";
  const std::string started = kStamp + "Firmware Updater V3\\.78 started\n" + kStamp +
                              "FW prog of CPU1 " + kDigest + "started\n";
  const std::string not_found =
      "qzAPIplus-Error 56:No Devices Found (qzAPIplus_Camera::OpenBySN)\n";
  struct Case {
    const char* name;
    const char* interface_class;
    std::vector<std::string> options;
    std::vector<std::string> faults;
    int exit_code;
    std::string log;  // a regular expression; "" when the camera holds no log
    int not_found_lines;
  };
  const Case cases[] = {
      {"BySerialNumber",
       "2",
       {"--camsn", "QZCAM2401ABC"},
       {},
       0,
       started + kStamp + "FW prog of CPU1 " + kDigest + "finished\n" + kStamp +
           "Firmware Updater V3\\.78 finished",
       0},
      {"ByIndex",
       "2",
       {},
       {},
       0,
       started + kStamp + "FW prog of CPU1 " + kDigest + "finished\n" + kStamp +
           "Firmware Updater V3\\.78 finished",
       0},
      {"FailedUpdate",
       "2",
       {"--camsn", "QZCAM2401ABC"},
       {"refuse_code=0xE8"},
       1,
       // The failed line digests the same file as the started line, although
       // the run failed while the image's first bytes were held back.
       kStamp + "Firmware Updater V3\\.78 started\n" + kStamp +
           R"(FW prog of CPU1 \[([0-9a-f]{10})\] started\n)" + kStamp +
           R"(FW prog of CPU1 \[\1\] failed)",
       0},
      {"OnTheGenericDriver", "1", {"--camsn", "QZCAM2401ABC"}, {}, 0, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Bench bench;
    ASSERT_EQ(
        bench.Tool({"add-usb3", "--interface-class", c.interface_class, "--sn", "QZCAM2401ABC"})
            .out,
        "0\n");
    if (!c.faults.empty()) {
      std::vector<std::string> set = {"set", "usb3", "0"};
      set.insert(set.end(), c.faults.begin(), c.faults.end());
      ASSERT_EQ(bench.Tool(set).exit_code, 0);
    }
    std::string image(20000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 29 + i / 512);
    WriteFile(bench.path() / "cpu1.bin", image);
    std::vector<std::string> args = {"prog", "CPU1", "cpu1.bin", "--plain_file"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = bench.Updater(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;

    size_t not_found_lines = 0;
    for (size_t at = run.out.find(not_found); at != std::string::npos;
         at = run.out.find(not_found, at + 1))
      ++not_found_lines;
    EXPECT_EQ(not_found_lines, static_cast<size_t>(c.not_found_lines)) << run.out;
    if (c.not_found_lines == 0) {
      EXPECT_EQ(run.out.find("qzAPIplus-Error"), std::string::npos) << run.out;
    }
    const std::string log = LogTextOf(bench, {"usb3", "0"});
    if (c.log.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_TRUE(std::regex_match(log, std::regex(c.log))) << log;
    }
  }
}

TEST(EncipheredFileE2e, BenchToolMakesFilesThePreCheckAccepts) {
  e2e::Bench bench;
  std::string plain(5000, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + i / 256);
  WriteFile(bench.path() / "plain.bin", plain);
  ASSERT_EQ(bench.Tool({"encrypt", "plain.bin", "fw.bin"}).exit_code, 0);
  const std::string enciphered = ReadFile(bench.path() / "fw.bin");
  ASSERT_EQ(enciphered.size(), plain.size() + 4);
  EXPECT_NE(enciphered.substr(0, plain.size()), plain);

  const std::string no_camera_log =
      "qzAPIplus-Error 56:No Devices Found (qzAPIplus_Camera::OpenByID)\n";
  // The pre-check passes; the run then finds no camera to program (its start
  // is logged twice and its failure once, none of them reaching a camera).
  const std::string no_usb3_camera = Failed("Can not open USB3 device using zelvix driver");
  EXPECT_EQ(bench.Updater({"prog", "CPU1", "fw.bin"}).out,
            kBanner + "Performing operation 1 on firmware type 1\nChecksum OK\nProgramming\n" +
                no_camera_log + no_camera_log + no_camera_log + no_usb3_camera);
  EXPECT_EQ(bench.Updater({"verify", "CPU1", "fw.bin"}).out,
            kBanner + "Performing operation 2 on firmware type 1\nChecksum OK\nVerify\n" +
                no_usb3_camera);

  std::string damaged = enciphered;
  damaged[100] ^= 1;
  WriteFile(bench.path() / "damaged.bin", damaged);
  EXPECT_EQ(
      bench.Updater({"prog", "CPU1", "damaged.bin"}).out,
      kBanner + "Performing operation 1 on firmware type 1\n" + Failed("Error checksum file"));
  EXPECT_EQ(
      bench.Updater({"prog", "CPU1", "plain.bin", "--hexfileformat"}).out,
      kBanner + "Performing operation 1 on firmware type 1\n" + Failed("Error checksum file"));
}

}  // namespace
