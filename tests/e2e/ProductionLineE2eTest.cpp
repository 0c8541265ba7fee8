// A production station: every camera programmed at once (--parallel), the
// loops going on past a bad camera (--keep_going), and the JSON Lines report
// (--json_report) read by Python's json module.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ApiE2e.h"
#include "E2e.h"

namespace {

using testsupport::RunResult;

// Fpga1 reads the programmed image back from this offset of each USB3 camera's spi_flash.bin.
constexpr uint32_t kFpga1Start = 0x60000;  // FPGA1 of a kind 1 camera
// The image spans parts of three 64 KiB sectors: (150000 + 0xFFFF) / 0x10000 = 215535 / 65536,
// which truncates to 3. This is the sectors_verified the report must give.
constexpr size_t kImageSize = 150000;
const char* const kModel = "TV450KT-LN-W";

// A fixed seed gives the same bytes on every run, so a failure can be reproduced. Each 32-bit draw
// of mt19937 is cast to char, keeping only its low byte.
std::string Random(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The transcript's lines as a terminal leaves them: what a line shows after
// its last carriage return (progress lines overwrite each other).
std::vector<std::string> ScreenLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // getline has already split on '\n'. Dropping everything up to and including the last '\r'
    // keeps what the terminal finally shows: "10%\r20%\rDone" becomes "Done", and a line ending in
    // "\r" becomes empty.
    const size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line.erase(0, cr + 1);
    lines.push_back(line);
  }
  return lines;
}

// Each worker's lines by its prefix ("[2 QZCAM2401ABC] "), without the prefix.
std::map<std::string, std::vector<std::string>> WorkerLines(const std::string& out) {
  std::map<std::string, std::vector<std::string>> by_prefix;
  for (const std::string& line : ScreenLines(out)) {
    // Lines that start with anything but '[', or that have no "] ", belong to no worker, such as
    // the summary table and the banner.
    if (line.empty() || line[0] != '[') continue;
    const size_t end = line.find("] ");
    if (end == std::string::npos) continue;
    // The key keeps the trailing "] ", so callers must pass prefixes with it. For example, "[2
    // QZCAM24012AB] Done return 0" files "Done return 0" under "[2 QZCAM24012AB] ".
    by_prefix[line.substr(0, end + 2)].push_back(line.substr(end + 2));
  }
  return by_prefix;
}

// The summary table's rows: camera index -> the row.
std::map<int, std::string> SummaryRows(const std::string& out) {
  std::map<int, std::string> rows;
  bool in_table = false;
  for (const std::string& line : ScreenLines(out)) {
    // Rows count only after the header line. The header itself is skipped.
    if (line.starts_with("Camera  Serial")) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    // The totals line, such as "3 cameras: 3 ok, 0 failed", ends the table and is not a row.
    if (line.find(" cameras: ") != std::string::npos) break;
    // stoi reads the leading camera index of the row and skips leading blanks. A row that does not
    // start with a number throws std::invalid_argument.
    const int index = std::stoi(line);
    // A repeated index fails the test, and the later row then replaces the earlier one in the map.
    EXPECT_EQ(rows.count(index), 0u) << "camera " << index << " listed twice";
    rows[index] = line;
  }
  return rows;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count: Count("aaa",
  // "aa") is 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The report's records as Python's json module reads them, one JSON value per
// line printed back; the C++ side compares them.
std::vector<nlohmann::ordered_json> PythonReadsReport(const std::filesystem::path& report) {
  // Python's assert fails on a last line without its newline and on any line that is not a JSON
  // object. Each record is printed back through json.dumps, which keeps the file's key order.
  const RunResult read = testsupport::RunProgram(
      "/usr/bin/python3", {"-c",
                           "import json, sys\n"
                           "for line in open(sys.argv[1], encoding='utf-8'):\n"
                           "    assert line.endswith('\\n'), line\n"
                           "    record = json.loads(line)\n"
                           "    assert isinstance(record, dict), record\n"
                           "    print(json.dumps(record))\n",
                           report.string()});
  // A nonzero exit fails the test, but the records Python printed before failing are still parsed
  // and returned.
  EXPECT_EQ(read.exit_code, 0) << read.err;
  std::vector<nlohmann::ordered_json> records;
  std::istringstream in(read.out);
  for (std::string line; std::getline(in, line);)
    records.push_back(nlohmann::ordered_json::parse(line));
  return records;
}

// The exact keys, in order, of every camera record. The test compares this list against the keys
// of each ordered_json record.
const std::vector<std::string> kCameraFields = {
    "record",          "time_started",  "time_ended",     "backend",         "operation",
    "firmware_type",   "file",          "file_md5",       "camera_index",    "serial",
    "model",           "device_path",   "result",         "error",           "duration_ms",
    "bytes_written",   "bytes_skipped", "bytes_verified", "sectors_written", "sectors_skipped",
    "sectors_verified"};

class ProductionLine : public e2e::ApiE2e {
 protected:
  // USB3 cameras of kind 1 with serial numbers QZCAM24010AB, QZCAM24011AB, ...
  void AddUsb3Cameras(int count) {
    // The serial is "QZCAM2401" + i + "AB", so camera 0 is QZCAM24010AB. The tests use the same
    // formula to find each camera's prefix and row.
    for (int i = 0; i < count; ++i) {
      const RunResult add =
          bench_.Tool({"add-usb3", "--kind", "1", "--sn", "QZCAM2401" + std::to_string(i) + "AB"});
      ASSERT_EQ(add.exit_code, 0) << add.err;
    }
    // Every USB3 camera is programmed from this one file, so each camera's Fpga1 must equal
    // image_.
    e2e::WriteFile(Here("fpga1.bin"), image_);
  }
  void SetUsb3(int id, const std::string& setting) {
    ASSERT_EQ(bench_.Tool({"set", "usb3", std::to_string(id), setting}).exit_code, 0);
  }
  // The slice is image_.size() bytes long, so the comparison covers exactly the range the run
  // writes.
  std::string Fpga1(int id) const {
    return e2e::ReadFile(bench_.path() / "usb3" / std::to_string(id) / "spi_flash.bin")
        .substr(kFpga1Start, image_.size());
  }
  RunResult ProgUsb3(std::vector<std::string> more) {
    // Every call programs all cameras. The caller's options in `more` are appended after these.
    std::vector<std::string> args = {"prog",      "FPGA1",        "fpga1.bin",
                                     "--u3v_cam", "--plain_file", "--allcameras"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }
  void AddApiCameras(int count) {
    // The ids must come back as 0, 1, 2 in order. The tests rely on this for the serials
    // QZSIM1234000 onward and for the worker prefixes.
    for (int i = 0; i < count; ++i) ASSERT_EQ(AddCamera(kModel), i);
    e2e::WriteFile(Here("TV450_fpga1.bin"), fpga1_);
  }
  RunResult ProgApi(std::vector<std::string> more) {
    std::vector<std::string> args = {"prog",    "FPGA1",        "TV450_fpga1.bin",
                                     "--qzapi", "--plain_file", "--allcameras"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }
  // Python unzips FwOperationLog.txt from the camera's FwOperationLog.zip and strips trailing NUL
  // bytes before decoding it.
  std::string LogOf(int id) const {
    const RunResult read = testsupport::RunProgram(
        "/usr/bin/python3", {"-c",
                             "import sys, zipfile\n"
                             "data = zipfile.ZipFile(sys.argv[1]).read('FwOperationLog.txt')\n"
                             "sys.stdout.write(data.rstrip(b'\\0').decode())\n",
                             FfsPath(id, "FwOperationLog.zip").string()});
    EXPECT_EQ(read.exit_code, 0) << read.err;
    return read.out;
  }

  // The USB3 image and the API image have different sizes and seeds, so each test checks bytes
  // that belong only to its own backend.
  const std::string image_ = Random(kImageSize, 7);
  const std::string fpga1_ = Random(40000, 3);
};

// Every worker's lines form one whole run of the single-camera path on its own
// camera, and the table lists each camera once.
void ExpectWholeWorkerRuns(const std::string& out, const std::vector<std::string>& prefixes) {
  const auto workers = WorkerLines(out);
  // The set of worker prefixes in the transcript must equal the expected set exactly: no worker
  // may be missing and none may be extra.
  ASSERT_EQ(workers.size(), prefixes.size()) << out;
  for (const std::string& prefix : prefixes) {
    ASSERT_EQ(workers.count(prefix), 1u) << prefix << " in\n" << out;
    const std::vector<std::string>& lines = workers.at(prefix);
    // If one worker's lines held two runs, or only part of a run, this count would be 2 or 0
    // instead of 1.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Performing operation 1 on firmware type 10"),
              1)
        << prefix;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Done return 0"), 1) << prefix;
  }
}

TEST_F(ProductionLine, ParallelProgramsEveryUsb3CameraAtOnce) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  AddUsb3Cameras(3);
  const RunResult run = ProgUsb3({"--parallel", "--json_report", "report.jsonl"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  for (int id = 0; id < 3; ++id) EXPECT_TRUE(e2e::SameBytes(Fpga1(id), image_)) << id;
  // The prefixes are the camera index and its serial in brackets, as printed by each worker.
  ExpectWholeWorkerRuns(run.out, {"[0 QZCAM24010AB] ", "[1 QZCAM24011AB] ", "[2 QZCAM24012AB] "});
  // Workers start in the loop's order, highest index first.
  const std::vector<std::string> lines = ScreenLines(run.out);
  // This returns the iterator to the first line where the worker for camera `id` starts. A worker
  // that never started gives lines.end(), which compares after every found line.
  const auto started = [&](int id) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("Selected camera id:" + std::to_string(id) + " (total 3) - worker");
    });
  };
  // An earlier iterator means an earlier line in the transcript, so camera 2 must start before
  // camera 1, and camera 1 before camera 0.
  EXPECT_LT(started(2), started(1));
  EXPECT_LT(started(1), started(0));
  const auto rows = SummaryRows(run.out);
  ASSERT_EQ(rows.size(), 3u) << run.out;
  for (const auto& [index, row] : rows) {
    EXPECT_NE(row.find("QZCAM2401" + std::to_string(index) + "AB"), std::string::npos) << row;
    EXPECT_NE(row.find(" ok "), std::string::npos) << row;
  }
  // This pins the last three lines: the totals, the return code and the final verdict.
  EXPECT_TRUE(run.out.ends_with("3 cameras: 3 ok, 0 failed\nDone return 0\nAll OK\n")) << run.out;

  const std::vector<nlohmann::ordered_json> records = PythonReadsReport(Here("report.jsonl"));
  // Three camera records come first, then one run record.
  ASSERT_EQ(records.size(), 4u);
  std::vector<int> indices;
  // Parallel workers may write their camera records in any order. The indices are therefore
  // collected here and checked as a set after sorting.
  for (size_t i = 0; i < 3; ++i) {
    const nlohmann::ordered_json& r = records[i];
    std::vector<std::string> keys;
    for (const auto& item : r.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, kCameraFields);
    EXPECT_EQ(r["record"], "camera");
    EXPECT_EQ(r["backend"], "usb3");
    EXPECT_EQ(r["operation"], "prog");
    EXPECT_EQ(r["firmware_type"], "FPGA1");
    EXPECT_EQ(r["result"], "ok");
    EXPECT_TRUE(r["error"].is_null());
    EXPECT_EQ(r["bytes_written"], kImageSize);
    EXPECT_EQ(r["bytes_skipped"], 0);
    EXPECT_EQ(r["bytes_verified"], kImageSize);
    EXPECT_EQ(r["sectors_verified"], (kImageSize + 0xFFFF) / 0x10000);
    // The serial must match the index in the same record, which ties each record to one camera.
    EXPECT_EQ(r["serial"], "QZCAM2401" + std::to_string(r["camera_index"].get<int>()) + "AB");
    EXPECT_GT(r["duration_ms"].get<int>(), 0);
    indices.push_back(r["camera_index"]);
  }
  std::sort(indices.begin(), indices.end());
  EXPECT_EQ(indices, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(records[3]["record"], "run");
  EXPECT_EQ(records[3]["cameras"], 3);
  EXPECT_EQ(records[3]["cameras_failed"], 0);
  EXPECT_EQ(records[3]["exit_code"], 0);
  // md5sum prints the 32-hex-digit digest first. This digest of the input file must equal the
  // report's file_md5.
  const RunResult md5 = testsupport::RunProgram("/usr/bin/md5sum", {Here("fpga1.bin").string()});
  EXPECT_EQ(md5.out.substr(0, 32), records[0]["file_md5"]);
}

TEST_F(ProductionLine, ParallelProgramsEveryApiCameraAtOnce) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  AddApiCameras(3);
  const RunResult run = ProgApi({"--parallel"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ExpectWholeWorkerRuns(run.out, {"[0 QZSIM1234000] ", "[1 QZSIM1234001] ", "[2 QZSIM1234002] "});
  const auto workers = WorkerLines(run.out);
  for (int id = 0; id < 3; ++id) {
    EXPECT_TRUE(e2e::SameBytes(Ffs(id, "File_FW_FPGA1"), fpga1_)) << id;
    // Each camera's log holds the lines of its own run, once.
    const std::string log = LogOf(id);
    EXPECT_EQ(Count(log, "Firmware Updater V3.78 started"), 1u) << log;
    EXPECT_EQ(Count(log, "Firmware Updater V3.78 finished"), 1u) << log;
    // The worker opened its own camera and no other.
    const std::string prefix =
        "[" + std::to_string(id) + " QZSIM123400" + std::to_string(id) + "] ";
    const std::vector<std::string>& lines = workers.at(prefix);
    // The camera-info line shows the serial and model the worker opened. It must be this camera's
    // own serial.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Camera SN:QZSIM123400" + std::to_string(id) + ", Model:" + kModel +
                            ", FPGA1:V01.00"),
              lines.end())
        << prefix;
  }
  EXPECT_EQ(SummaryRows(run.out).size(), 3u);
}

// One bad camera of three, in parallel and with --keep_going: the others are
// programmed, the table names the failure, the run ends with exit code 1. A
// USB3 camera whose power is cut leaves the bus; it is the highest index, as
// the cameras after it would be opened at shifted indices.
struct FailingCase {
  const char* name;
  bool api;
  bool parallel;
  // The index of the camera that fails.
  int bad;
  const char* setting;  // of the bad camera
  const char* error;    // in its row
};

// Cases are named by their name, not their bytes.
void PrintTo(const FailingCase& c, std::ostream* out) {
  *out << c.name;
}

// This fixture is run once for each FailingCase listed below.
class OneCameraFails : public ProductionLine, public testing::WithParamInterface<FailingCase> {};

TEST_P(OneCameraFails, OthersAreProgrammedAndTheRunFails) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const FailingCase& c = GetParam();
  RunResult run;
  // Parallel cases pass --parallel, and sequential cases pass --keep_going instead. Both write
  // report.jsonl.
  const std::vector<std::string> mode = {c.parallel ? "--parallel" : "--keep_going",
                                         "--json_report", "report.jsonl"};
  if (c.api) {
    AddApiCameras(3);
    // Only the bad camera gets the fault setting. The other two must still be programmed.
    Set(c.bad, {c.setting});
    run = ProgApi(mode);
  } else {
    AddUsb3Cameras(3);
    SetUsb3(c.bad, c.setting);
    run = ProgUsb3(mode);
  }
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // A failed camera ends the run with "Done return 1". No "All OK" line follows it.
  EXPECT_TRUE(run.out.ends_with("3 cameras: 2 ok, 1 failed\nDone return 1\n")) << run.out;
  for (int id = 0; id < 3; ++id) {
    if (id == c.bad) continue;
    if (c.api) {
      EXPECT_TRUE(e2e::SameBytes(Ffs(id, "File_FW_FPGA1"), fpga1_)) << id;
    } else {
      EXPECT_TRUE(e2e::SameBytes(Fpga1(id), image_)) << id;
    }
  }
  const auto rows = SummaryRows(run.out);
  ASSERT_EQ(rows.size(), 3u) << run.out;
  // The table keeps the loop's order: USB3 from the highest index down.
  std::vector<int> order;
  // The indices of the rows marked ok are collected in the order printed. Exactly the two good
  // cameras must appear.
  for (const std::string& line : ScreenLines(run.out))
    if (!line.empty() && line.find(" ok ") != std::string::npos) order.push_back(std::stoi(line));
  EXPECT_EQ(order.size(), 2u);
  if (!c.api) {
    // The USB3 loop runs from the highest index down, so the first ok row has the larger index.
    EXPECT_GT(order.front(), order.back());
  }
  // at() throws if the bad camera has no row in the table.
  const std::string& bad_row = rows.at(c.bad);
  EXPECT_NE(bad_row.find(" failed "), std::string::npos) << bad_row;
  EXPECT_NE(bad_row.find(c.error), std::string::npos) << bad_row;

  const std::vector<nlohmann::ordered_json> records = PythonReadsReport(Here("report.jsonl"));
  ASSERT_EQ(records.size(), 4u);
  int failed = 0;
  for (size_t i = 0; i < 3; ++i) {
    // Exactly one camera record may be marked failed. It must name the bad camera and contain the
    // expected error text.
    if (records[i]["result"] == "failed") {
      ++failed;
      EXPECT_EQ(records[i]["camera_index"], c.bad);
      EXPECT_NE(records[i]["error"].get<std::string>().find(c.error), std::string::npos);
    }
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(records[3]["exit_code"], 1);
  EXPECT_EQ(records[3]["cameras_failed"], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneCameraFails,
    testing::Values(FailingCase{"Usb3PowerCutParallel", false, true, 2, "power_cut_after=3000",
                                "SectorErase does not respond"},
                    FailingCase{"Usb3PowerCutKeepGoing", false, false, 2, "power_cut_after=3000",
                                "SectorErase does not respond"},
                    FailingCase{"Usb3WorkerKilled", false, true, 1, "kill_host_after=400",
                                "Worker process killed by signal"},
                    FailingCase{"ApiOpenRefusedParallel", true, true, 2, "faults.fail_opens=50",
                                "Device not ready to operate (qzAPIplus_Camera::OpenBy"},
                    FailingCase{"ApiOpenRefusedKeepGoing", true, false, 0, "faults.fail_opens=50",
                                "Device not ready to operate (qzAPIplus_Camera::OpenBy"}),
    [](const testing::TestParamInfo<FailingCase>& info) { return std::string(info.param.name); });

// Without --keep_going the documented loop still stops at the first failure.
TEST_F(ProductionLine, LoopWithoutKeepGoingStopsAtTheFirstFailure) {
  AddUsb3Cameras(3);
  // With neither loop option set, the run must stop at its first failure. Camera 2 comes first in
  // the loop, so failing it stops the run before camera 1 is selected, and no summary is printed.
  SetUsb3(2, "power_cut_after=300");
  const RunResult run = ProgUsb3({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.find("Selected camera id:1"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Summary"), std::string::npos);
}

TEST_F(ProductionLine, SingleCameraReportHasItsRecordAndTheRunsForSuccessAndFailure) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  // Both runs append to the same r.jsonl. Records 0 and 1 come from the successful run, and
  // records 2 and 3 from the failed one.
  AddApiCameras(1);
  ASSERT_EQ(Run({"prog", "FPGA1", "TV450_fpga1.bin", "--plain_file", "--qzapi", "--json_report",
                 "r.jsonl"})
                .exit_code,
            0);
  // After this fault is set, the second run fails to open the camera and writes a failed record.
  Set(0, {"faults.fail_opens=20"});
  ASSERT_EQ(Run({"prog", "FPGA1", "TV450_fpga1.bin", "--plain_file", "--qzapi", "--json_report",
                 "r.jsonl"})
                .exit_code,
            1);
  const std::vector<nlohmann::ordered_json> records = PythonReadsReport(Here("r.jsonl"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]["result"], "ok");
  EXPECT_EQ(records[0]["backend"], "api");
  EXPECT_EQ(records[0]["camera_index"], 0);
  EXPECT_EQ(records[0]["serial"], "QZSIM1234000");
  EXPECT_EQ(records[0]["model"], kModel);
  EXPECT_EQ(records[0]["bytes_written"], fpga1_.size());
  EXPECT_EQ(records[0]["bytes_verified"], fpga1_.size());
  // API cameras report no sector counts, so sectors_written is null rather than a number.
  EXPECT_TRUE(records[0]["sectors_written"].is_null());
  EXPECT_EQ(records[1]["record"], "run");
  EXPECT_EQ(records[1]["exit_code"], 0);
  EXPECT_EQ(records[2]["result"], "failed");
  EXPECT_NE(records[2]["error"].get<std::string>().find("Device not ready to operate"),
            std::string::npos);
  EXPECT_EQ(records[3]["exit_code"], 1);
  EXPECT_EQ(records[3]["cameras_failed"], 1);
}

// A report that cannot be written fails the run before any camera is touched.
TEST_F(ProductionLine, UnwritableReportFailsBeforeAnyCameraIsTouched) {
  AddUsb3Cameras(1);
  // With request logging on, any request that reached the camera would leave a requests.log. Its
  // absence shows the run touched nothing.
  SetUsb3(0, "request_log=true");
  const RunResult run =
      Run({"prog", "FPGA1", "fpga1.bin", "--u3v_cam", "--plain_file", "--json_report",
           (bench_.path() / "no such folder" / "r.jsonl").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("\n******** Error: Cannot write the JSON report file "), std::string::npos)
      << run.out;
  EXPECT_FALSE(std::filesystem::exists(bench_.path() / "usb3" / "0" / "requests.log"));
}

// A report that opens but loses its records (a full disk) fails the run, even
// though the camera was programmed.
TEST_F(ProductionLine, ReportThatLosesItsRecordsFailsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "no full device to write to";
#else
  AddUsb3Cameras(1);
  // Writes to /dev/full fail with a full-device error. The file opens, but its records are lost.
  const RunResult run = Run(
      {"prog", "FPGA1", "fpga1.bin", "--u3v_cam", "--plain_file", "--json_report", "/dev/full"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  // The camera was still programmed and verified before the report error was printed.
  EXPECT_NE(run.out.find("FW flash verifying"), std::string::npos) << run.out;
  // The report error comes right before the final "Done return 1", so it is the last thing the run
  // reports.
  EXPECT_NE(run.out.find("\n******** Error: Cannot write the JSON report file /dev/full\nDone "
                         "return 1\n"),
            std::string::npos)
      << run.out;
#endif
}

TEST_F(ProductionLine, LoopOptionsNeedAllCameras) {
  // Each loop option given without --allcameras must give the same command-line error.
  for (const char* option : {"--parallel", "--keep_going"}) {
    const RunResult run = Run({"info", "CPU1", option});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.ends_with(
        e2e::CommandLineError("--parallel and --keep_going serve --allcameras only")))
        << run.out;
  }
}

}  // namespace
