// qzbench: how fast the USB3 updater is against the time a real camera needs.
// It creates its own bench of virtual cameras and runs whole `prog` operations
// (erase, program and verify) through the updater's entry point, each in a
// process of its own (this program started again on one case):
//   - over the virtual camera, counting the vendor requests: the whole
//     process's CPU time, the modelled device time of the virtual clock and
//     the peak memory;
//   - once more recording what the camera answered, and again over a driver
//     double with one scripted camera that gives those answers at once: the
//     updater's own CPU time, without the emulation's work.
// Then fast programming: the same image programmed with --skip_unchanged on
// cameras that already hold it, hold it but for a tenth of its sectors, hold
// another image, or were cut at 90 % of a full programming, each against the
// full programming of the same image on the same controller. Every run is
// planned first with --dry_run, whose estimate is shown beside the figures.
// Last, the production line: eight USB3 cameras, then four API cameras, each
// set programmed one after another and at once (--parallel), the parallel
// run's modelled wall time against one camera's device time.
// Usage: qzbench [--keep DIR] [--line]   (DIR: where to build the bench; kept
// afterwards; --line: the production line alone)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "firmware/update/fw_update_lib/FrontEnd.h"
#include "platform/usb_driver.h"
#include "simulator/Bench.h"
#include "simulator/FirmwareCipher.h"
#include "simulator/HostFile.h"
#include "simulator/VirtualClock.h"
#include "simulator/api/ApiCamera.h"
#include "simulator/usb3/Usb3Bench.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/RecordingUsbDriver.h"
#include "tests/support/ScriptedUsbDriver.h"

namespace fs = std::filesystem;

namespace {

struct Case {
  const char* name;
  int kind;
  const char* controller_version;
  std::vector<std::string> args;  // after "qzcamupdater"
  const char* file;
  uint32_t size;
};

const Case kCases[] = {
    {"FPGA1 3 MiB, kind 1, controller 02.06 (generation A)",
     1,
     "02.06",
     {"prog", "FPGA1", "fpga1.bin", "--u3v_cam"},
     "fpga1.bin",
     3u << 20},
    {"FPGA1 3 MiB, kind 1, controller 04.22 (generation C)",
     1,
     "04.22",
     {"prog", "FPGA1", "fpga1.bin", "--u3v_cam"},
     "fpga1.bin",
     3u << 20},
    {"CPU2 512 KiB, kind 1, controller 04.22 (generation C)",
     1,
     "04.22",
     {"prog", "CPU2", "cpu2.bin", "--u3v_cam"},
     "cpu2.bin",
     512u << 10},
};

// What a camera's FPGA1 region holds before a fast-programming run.
enum class Holds {
  kImage,         // the image already
  kTenthChanged,  // the image, but other bytes in every tenth sector
  kOtherImage,    // another image: every sector changes
  kCutAt90,       // another image, then a full programming cut at 90 % of its requests
  // Another image, then a --skip_unchanged run cut at 90 % of its requests
  // (those of the kOtherImage case before it).
  kSkipCutAt90,
};

struct FastCase {
  const char* name;
  size_t reference;  // the row of kCases with the controller, the image and the full figures
  Holds holds;
  double target_pct;  // of the reference's device time
};

const FastCase kFastCases[] = {
    {"same image again", 1, Holds::kImage, 3.0},
    {"same image again", 0, Holds::kImage, 5.0},
    {"a tenth of the sectors changed", 1, Holds::kTenthChanged, 20.0},
    {"a tenth of the sectors changed", 0, Holds::kTenthChanged, 20.0},
    {"every sector changed (block verify)", 1, Holds::kOtherImage, 75.0},
    {"cut at 90 % of a full programming, resumed", 1, Holds::kCutAt90, 15.0},
    {"cut at 90 % of a --skip_unchanged run over another image, resumed", 1, Holds::kSkipCutAt90,
     15.0},
};

// Where FPGA1 lies on a camera of kind 1.
constexpr uint32_t kFpga1Start = 0x60000;
constexpr uint32_t kSectorSize = 0x10000;

// How a child runs the updater: the case's own command, with --skip_unchanged,
// or planned with --dry_run too.
enum class Mode { kDocumented, kSkipUnchanged, kDryRun, kDocumentedDryRun };

// What a child process reports about its run.
struct RunReport {
  int exit_code = -1;
  double cpu_s = 0;       // CPU time of the updater's run (user + system)
  double device_s = 0;    // the virtual clock at its end
  uint64_t requests = 0;  // command frames written
  char divergence[160] = {};
  // A dry run's estimate, from its transcript.
  uint64_t planned_requests = 0;
  double planned_s = 0;
};

struct ChildResult {
  RunReport report;
  long peak_kib = 0;
};

enum class Driver { kCounting, kRecording, kReplay };

// Where a dry run leaves its transcript, in its bench.
const char* const kDryRunFile = "dry_run.txt";

// The estimate line of a dry run's transcript.
void ReadEstimate(const fs::path& transcript, RunReport& report) {
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    unsigned long long requests = 0;
    double seconds = 0;
    if (std::sscanf(line.c_str(), "Dry run estimate: %llu vendor requests, %lf s", &requests,
                    &seconds) == 2) {
      report.planned_requests = requests;
      report.planned_s = seconds;
    }
  }
}

// Counts the command frames written to the cameras.
class CountingDriver : public platform::UsbDriverWrapper {
 public:
  using UsbDriverWrapper::UsbDriverWrapper;
  uint32_t DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                           uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned,
                           platform::Overlapped* overlapped) override {
    constexpr uint32_t kDescriptorSize = 38;
    constexpr uint8_t kCommandEndpoint = 0x02;
    if (code == platform::kIoctlBulkTransfer && in != nullptr && in_size >= kDescriptorSize &&
        static_cast<const uint8_t*>(in)[13] == kCommandEndpoint)
      ++frames;
    return UsbDriverWrapper::DeviceIoControl(device, code, in, in_size, out, out_size, returned,
                                             overlapped);
  }
  uint64_t frames = 0;
};

// What the recording run leaves for the replay: the number of command frames
// written, then the camera's answers as a script of the scripted driver.
struct Record {
  uint64_t frames = 0;
  std::vector<uint8_t> script;
};

bool SaveRecord(const fs::path& file, const Record& record) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&record.frames), sizeof record.frames);
  out.write(reinterpret_cast<const char*>(record.script.data()),
            static_cast<std::streamsize>(record.script.size()));
  return static_cast<bool>(out);
}

Record LoadRecord(const fs::path& file) {
  Record record;
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(&record.frames), sizeof record.frames);
  record.script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return record;
}

// In the child: one run of the updater over the chosen driver.
RunReport RunUpdater(const fs::path& bench, const Case& c, Driver driver, Mode mode) {
  RunReport report;
  const fs::path record_file = bench / "acks.rec";
  platform::UsbDriver& platform_driver = platform::GetUsbDriver();
  CountingDriver counting(platform_driver);
  testsupport::RecordingUsbDriver recording(platform_driver);
  Record record;
  if (driver == Driver::kReplay) record = LoadRecord(record_file);
  // The bench's camera as the scripted driver presents it: the first driver's
  // interface class, at USB 3 speed, with location paths.
  testsupport::ScriptedUsbDriver replay({}, std::move(record.script),
                                        testsupport::ScriptEnd::kGone);
  platform::UsbDriver* installed = &counting;
  if (driver == Driver::kRecording) installed = &recording;
  if (driver == Driver::kReplay) installed = &replay;
  platform::SetUsbDriver(installed);

  std::vector<std::string> args = {"qzcamupdater"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  if (mode == Mode::kSkipUnchanged || mode == Mode::kDryRun) args.emplace_back("--skip_unchanged");
  const bool dry_run = mode == Mode::kDryRun || mode == Mode::kDocumentedDryRun;
  if (dry_run) {
    args.emplace_back("--dry_run");
    if (std::freopen(kDryRunFile, "w", stdout) == nullptr) return report;
  }
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) argv.push_back(a.data());
  const double cpu_start = testsupport::ProcessCpuSeconds();
  const uint64_t clock_start = sim::VirtualNowMs();
  report.exit_code = UpdaterMain(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  report.cpu_s = testsupport::ProcessCpuSeconds() - cpu_start;
  report.device_s = static_cast<double>(sim::VirtualNowMs() - clock_start) / 1000.0;
  report.requests = counting.frames;
  platform::SetUsbDriver(nullptr);
  if (driver == Driver::kRecording &&
      !SaveRecord(record_file, {recording.request_codes().size(), recording.script()}))
    report.exit_code = -2;
  // The replay must have asked exactly what the record answers.
  if (driver == Driver::kReplay &&
      (replay.frames_written() != record.frames || !replay.script_used_up()))
    std::snprintf(report.divergence, sizeof report.divergence,
                  "the run wrote %llu of the record's %llu command frames%s",
                  static_cast<unsigned long long>(replay.frames_written()),
                  static_cast<unsigned long long>(record.frames),
                  replay.script_used_up() ? "" : " and left answers unasked");
  if (dry_run) ReadEstimate(bench / kDryRunFile, report);
  return report;
}

// Where a child leaves its report, in its bench.
const char* const kReportFile = "report.bin";

// The child: one run in the bench it was started in, its report left in a file.
int RunCase(const char* case_index, const char* driver, const char* mode) {
  const size_t index = std::strtoul(case_index, nullptr, 10);
  const int chosen = std::atoi(driver);
  const int how = std::atoi(mode);
  if (index >= std::size(kCases) || chosen < 0 || chosen > static_cast<int>(Driver::kReplay) ||
      how < 0 || how > static_cast<int>(Mode::kDocumentedDryRun))
    return 2;
  const fs::path bench = fs::current_path();
  testsupport::SetEnv("QZCAM_BENCH", bench.string());
  const RunReport report =
      RunUpdater(bench, kCases[index], static_cast<Driver>(chosen), static_cast<Mode>(how));
  std::ofstream out(bench / kReportFile, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&report), sizeof report);
  return out.good() ? 0 : 4;
}

ChildResult RunInChild(const fs::path& bench, size_t case_index, Driver driver,
                       Mode mode = Mode::kDocumented) {
  fs::remove(bench / kReportFile);
  std::fflush(stdout);
  ChildResult result;
  testsupport::RunOptions options;
  options.cwd = bench;
  const testsupport::RunResult run = testsupport::RunProgram(
      testsupport::ThisProgram(),
      {"--case", std::to_string(case_index), std::to_string(static_cast<int>(driver)),
       std::to_string(static_cast<int>(mode))},
      options);
  result.peak_kib = run.peak_kib;
  std::ifstream in(bench / kReportFile, std::ios::binary);
  in.read(reinterpret_cast<char*>(&result.report), sizeof result.report);
  if (run.exit_code != 0 || !in) result.report.exit_code = -3;
  return result;
}

std::vector<uint8_t> Image(uint32_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> image(size);
  for (uint8_t& byte : image) byte = static_cast<uint8_t>(random());
  return image;
}

const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

// A camera of the case with the case's firmware file.
void MakeBench(const fs::path& bench, const Case& c, uint32_t seed) {
  fs::create_directories(bench);
  sim::Usb3CameraOptions options;
  options.kind = c.kind;
  options.controller_version = c.controller_version;
  sim::AddUsb3Camera(bench, options);
  sim::WriteBinaryFile(bench / c.file, sim::EncipherFirmware(Image(c.size, seed)));
}

// Puts what a fast case's camera holds into its FPGA1 region; a cut run is
// cut after 90 % of `cut_requests`.
void PrepareRegion(const fs::path& bench, const FastCase& f, uint32_t seed, uint64_t cut_requests) {
  const Case& c = kCases[f.reference];
  const fs::path flash_file = bench / "usb3" / "0" / "spi_flash.bin";
  std::vector<uint8_t> flash = sim::ReadBinaryFile(flash_file);
  const std::vector<uint8_t> image = Image(c.size, seed);
  const std::vector<uint8_t> other = Image(c.size, seed + 100);
  const bool holds_image = f.holds == Holds::kImage || f.holds == Holds::kTenthChanged;
  std::copy(holds_image ? image.begin() : other.begin(), holds_image ? image.end() : other.end(),
            flash.begin() + kFpga1Start);
  if (f.holds == Holds::kTenthChanged)
    for (uint32_t k = 0; k < c.size / kSectorSize; k += 10)
      std::copy_n(other.begin() + k * kSectorSize, kSectorSize,
                  flash.begin() + kFpga1Start + k * kSectorSize);
  sim::WriteBinaryFile(flash_file, flash);
  if (f.holds != Holds::kCutAt90 && f.holds != Holds::kSkipCutAt90) return;
  sim::SetUsb3Camera(bench, 0, {"power_cut_after=" + std::to_string(cut_requests * 9 / 10)});
  RunInChild(bench, f.reference, Driver::kCounting,
             f.holds == Holds::kCutAt90 ? Mode::kDocumented : Mode::kSkipUnchanged);
  sim::SetUsb3Camera(bench, 0, {"powered=true"});
}

// The production line: all cameras of a bench programmed one after another
// (--allcameras) and at once (--allcameras --parallel), each run in a process
// of its own, reported with --json_report.
struct LineRun {
  int exit_code = -1;
  double cpu_s = 0;        // the run and the workers it waited for
  double longest_s = 0;    // the longest camera's device time
  double total_s = 0;      // every camera's device time added up
  double workers_mib = 0;  // peak memory of the workers added up, and the run's own
  size_t cameras = 0;
};

LineRun RunLine(const fs::path& bench, std::vector<std::string> args, bool parallel) {
  fs::remove(bench / "line.jsonl");
  fs::remove(bench / "trace.log");
  args.insert(args.end(), {"--allcameras", "--json_report", "line.jsonl"});
  if (parallel) args.emplace_back("--parallel");
  testsupport::SetEnv("QZCAM_BENCH", bench.string());
  LineRun run;
  testsupport::RunOptions options;
  options.cwd = bench;
  const testsupport::RunResult child =
      testsupport::RunProgram(testsupport::ThisProgram(), args, options);
  run.exit_code = child.exit_code;
  run.cpu_s = child.cpu_s;
  std::ifstream report(bench / "line.jsonl");
  for (std::string line; std::getline(report, line);) {
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object() || record.value("record", "") != "camera") continue;
    const double s = record.value("duration_ms", 0.0) / 1000.0;
    run.longest_s = std::max(run.longest_s, s);
    run.total_s += s;
    ++run.cameras;
  }
  // Each worker's peak, from the run's trace.
  double workers_kib = static_cast<double>(child.peak_kib);
  std::ifstream trace(bench / "trace.log");
  for (std::string line; std::getline(trace, line);) {
    const size_t at = line.find(", peak ");
    if (line.starts_with("Worker of camera") && at != std::string::npos)
      workers_kib += std::strtod(line.c_str() + at + 7, nullptr);
  }
  run.workers_mib = workers_kib / 1024.0;
  return run;
}

struct LineCase {
  const char* name;
  bool api;
  int cameras;
};

bool RunLineCaseOnce(const fs::path& work, const LineCase& c);

// Runs a line case; false when a target is missed or the bench cannot be made.
bool RunLineCase(const fs::path& work, const LineCase& c) {
  try {
    return RunLineCaseOnce(work, c);
  } catch (const std::exception& e) {
    std::printf("%s\n  FAILED: %s\n\n", c.name, e.what());
    return false;
  }
}

bool RunLineCaseOnce(const fs::path& work, const LineCase& c) {
  const fs::path bench = work / (c.api ? "line-api" : "line-usb3");
  fs::create_directories(bench);
  std::vector<std::string> args;
  if (c.api) {
    for (int i = 0; i < c.cameras; ++i) {
      const int id = sim::CreateCameraDir(bench, "api");
      const fs::path dir = sim::CameraDir(bench, "api", id);
      fs::create_directories(dir / "ffs");
      sim::SaveJson(dir / "camera.json", sim::api::DefaultApiCameraSettings(id, "TV450KT-LN-W"));
    }
    sim::WriteBinaryFile(bench / "TV450_fpga1.bin", Image(3u << 20, 11));
    args = {"prog", "FPGA1", "TV450_fpga1.bin", "--qzapi", "--plain_file"};
  } else {
    for (int i = 0; i < c.cameras; ++i) {
      sim::Usb3CameraOptions options;
      options.kind = 1;
      options.controller_version = "04.22";
      options.sn = "QZCAM24" + std::to_string(10 + i) + "ABC";
      sim::AddUsb3Camera(bench, options);
    }
    sim::WriteBinaryFile(bench / "fpga1.bin", Image(3u << 20, 12));
    args = {"prog", "FPGA1", "fpga1.bin", "--u3v_cam", "--plain_file"};
  }
  const LineRun sequential = RunLine(bench, args, false);
  const LineRun parallel = RunLine(bench, args, true);
  std::printf("%s\n", c.name);
  if (sequential.exit_code != 0 || parallel.exit_code != 0 ||
      sequential.cameras != static_cast<size_t>(c.cameras) ||
      parallel.cameras != static_cast<size_t>(c.cameras)) {
    std::printf("  FAILED: exit codes %d %d, %zu and %zu records\n\n", sequential.exit_code,
                parallel.exit_code, sequential.cameras, parallel.cameras);
    return false;
  }
  const double one = sequential.total_s / c.cameras;
  const double ratio = parallel.longest_s / one;
  std::printf("  sequential            %.1f s of device time, %.1f s a camera, %.2f s CPU\n",
              sequential.total_s, one, sequential.cpu_s);
  std::printf("  parallel              %.1f s modelled wall time (the longest camera)\n",
              parallel.longest_s);
  std::printf("  parallel / one camera %.3f  (target <= 1.25: %s)\n", ratio,
              Verdict(ratio <= 1.25));
  std::printf("  sequential / parallel %.2f x faster\n", sequential.total_s / parallel.longest_s);
  std::printf("  host CPU, parallel    %.2f s for the run and its %d workers\n", parallel.cpu_s,
              c.cameras);
  std::printf("  peak memory, parallel %.1f MiB, the workers added up  (target < 256 MiB: %s)\n\n",
              parallel.workers_mib, Verdict(parallel.workers_mib < 256.0));
  return ratio <= 1.25 && parallel.workers_mib < 256.0;
}

const LineCase kLineCases[] = {
    {"production line: 8 USB3 cameras (generation C), FPGA1 3 MiB each", false, 8},
    {"production line: 4 API cameras (TV450), FPGA1 3 MiB each", true, 4},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--case") == 0) return RunCase(argv[2], argv[3], argv[4]);
  // The production line's runs and their workers: this program is the updater.
  if (argc >= 2 && argv[1][0] != '-') return UpdaterMain(argc, argv);
  const bool line_only = argc >= 2 && std::strcmp(argv[argc - 1], "--line") == 0;
  if (line_only) --argc;
  fs::path work;
  bool keep = false;
  if (argc == 3 && std::strcmp(argv[1], "--keep") == 0) {
    work = fs::absolute(argv[2]);
    keep = true;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: qzbench [--keep DIR] [--line]\n");
    return 2;
  } else {
    work = fs::temp_directory_path() / ("qzbench-" + std::to_string(sim::HostProcessId()));
  }
  fs::remove_all(work);
  fs::create_directories(work);

  if (line_only) {
    bool met = true;
    for (const LineCase& c : kLineCases) met = RunLineCase(work, c) && met;
    if (!keep) fs::remove_all(work);
    std::printf("%s\n", met ? "all targets met" : "some targets MISSED");
    return met ? 0 : 1;
  }
  std::printf("qzbench: whole prog runs (erase, program, verify) of the USB3 updater\n");
  std::printf(
      "targets: updater alone <= 1 %% and whole process <= 3 %% of the device time; "
      "peak memory < 64 MiB\n\n");
  bool all_met = true;
  std::vector<RunReport> full(std::size(kCases));
  for (size_t index = 0; index < std::size(kCases); ++index) {
    const Case& c = kCases[index];
    const uint32_t seed = static_cast<uint32_t>(index + 1);
    const fs::path bench = work / ("case" + std::to_string(seed));
    MakeBench(bench, c, seed);

    const ChildResult planned =
        RunInChild(bench, index, Driver::kCounting, Mode::kDocumentedDryRun);
    const ChildResult whole = RunInChild(bench, index, Driver::kCounting);
    full[index] = whole.report;
    const ChildResult recorded = RunInChild(bench, index, Driver::kRecording);
    const ChildResult own = RunInChild(bench, index, Driver::kReplay);
    std::printf("%s\n", c.name);
    if (whole.report.exit_code != 0 || recorded.report.exit_code != 0 ||
        own.report.exit_code != 0 || own.report.divergence[0] != '\0') {
      std::printf("  FAILED: exit codes %d %d %d %s\n\n", whole.report.exit_code,
                  recorded.report.exit_code, own.report.exit_code, own.report.divergence);
      all_met = false;
      continue;
    }
    const double device = whole.report.device_s;
    const double whole_pct = 100.0 * whole.report.cpu_s / device;
    const double own_pct = 100.0 * own.report.cpu_s / device;
    const double peak_mib = static_cast<double>(whole.peak_kib) / 1024.0;
    std::printf("  vendor requests       %llu\n",
                static_cast<unsigned long long>(whole.report.requests));
    std::printf("  modelled device time  %.1f s\n", device);
    std::printf("  whole process         %.3f s CPU  %5.2f %% of device time  (%s)\n",
                whole.report.cpu_s, whole_pct, Verdict(whole_pct <= 3.0));
    std::printf("  updater alone         %.3f s CPU  %5.2f %% of device time  (%s)\n",
                own.report.cpu_s, own_pct, Verdict(own_pct <= 1.0));
    std::printf("  per vendor request    %.2f us whole, %.2f us updater\n",
                1e6 * whole.report.cpu_s / static_cast<double>(whole.report.requests),
                1e6 * own.report.cpu_s / static_cast<double>(whole.report.requests));
    std::printf("  peak memory           %.1f MiB  (%s)\n", peak_mib, Verdict(peak_mib < 64.0));
    if (planned.report.planned_requests == 0)
      std::printf("  dry run estimate      not modelled (microcontroller)\n\n");
    else
      std::printf("  dry run estimate      %llu requests, %.1f s\n\n",
                  static_cast<unsigned long long>(planned.report.planned_requests),
                  planned.report.planned_s);
    all_met = all_met && whole_pct <= 3.0 && own_pct <= 1.0 && peak_mib < 64.0;
  }

  std::printf(
      "fast programming: prog of the same image with --skip_unchanged, its device time\n"
      "against the full programming above on the same controller\n\n");
  uint64_t other_image_requests = 0;  // of the kOtherImage case, for the cut after it
  for (size_t index = 0; index < std::size(kFastCases); ++index) {
    const FastCase& f = kFastCases[index];
    const Case& c = kCases[f.reference];
    const uint32_t seed = static_cast<uint32_t>(f.reference + 1);
    const fs::path bench = work / ("fast" + std::to_string(index));
    MakeBench(bench, c, seed);
    PrepareRegion(
        bench, f, seed,
        f.holds == Holds::kSkipCutAt90 ? other_image_requests : full[f.reference].requests);
    const ChildResult planned = RunInChild(bench, f.reference, Driver::kCounting, Mode::kDryRun);
    const ChildResult run = RunInChild(bench, f.reference, Driver::kCounting, Mode::kSkipUnchanged);
    std::printf("%s: %s\n", c.name, f.name);
    if (run.report.exit_code != 0 || planned.report.exit_code != 0 ||
        full[f.reference].device_s <= 0) {
      std::printf("  FAILED: exit codes %d %d\n\n", planned.report.exit_code, run.report.exit_code);
      all_met = false;
      continue;
    }
    if (f.holds == Holds::kOtherImage) other_image_requests = run.report.requests;
    const double pct = 100.0 * run.report.device_s / full[f.reference].device_s;
    std::printf("  vendor requests       %llu\n",
                static_cast<unsigned long long>(run.report.requests));
    std::printf(
        "  modelled device time  %.2f s  %5.1f %% of the full programming's %.1f s  "
        "(target <= %.0f %%: %s)\n",
        run.report.device_s, pct, full[f.reference].device_s, f.target_pct,
        Verdict(pct <= f.target_pct));
    std::printf("  whole process         %.3f s CPU\n", run.report.cpu_s);
    std::printf("  dry run estimate      %llu requests, %.1f s\n\n",
                static_cast<unsigned long long>(planned.report.planned_requests),
                planned.report.planned_s);
    all_met = all_met && pct <= f.target_pct;
  }
  std::printf(
      "production line: every camera programmed one after another (--allcameras) and at once\n"
      "(--parallel), over the bench's shared bus\n\n");
  for (const LineCase& c : kLineCases) all_met = RunLineCase(work, c) && all_met;
  if (!keep) fs::remove_all(work);
  std::printf("%s\n", all_met ? "all targets met" : "some targets MISSED");
  return all_met ? 0 : 1;
}
