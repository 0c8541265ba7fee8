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
// Usage: qzbench [--keep DIR]   (DIR: where to build the bench; kept afterwards)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/FrontEnd.h"
#include "platform/usb_driver.h"
#include "simulator/Bench.h"
#include "simulator/FirmwareCipher.h"
#include "simulator/HostFile.h"
#include "simulator/VirtualClock.h"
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

// What a child process reports about its run.
struct RunReport {
  int exit_code = -1;
  double cpu_s = 0;       // CPU time of the updater's run (user + system)
  double device_s = 0;    // the virtual clock at its end
  uint64_t requests = 0;  // command frames written
  char divergence[160] = {};
};

struct ChildResult {
  RunReport report;
  long peak_kib = 0;
};

enum class Driver { kCounting, kRecording, kReplay };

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
RunReport RunUpdater(const fs::path& bench, const Case& c, Driver driver) {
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
  return report;
}

// Where a child leaves its report, in its bench.
const char* const kReportFile = "report.bin";

// The child: one run in the bench it was started in, its report left in a file.
int RunCase(const char* case_index, const char* driver) {
  const size_t index = std::strtoul(case_index, nullptr, 10);
  const int chosen = std::atoi(driver);
  if (index >= std::size(kCases) || chosen < 0 || chosen > static_cast<int>(Driver::kReplay))
    return 2;
  const fs::path bench = fs::current_path();
  testsupport::SetEnv("QZCAM_BENCH", bench.string());
  const RunReport report = RunUpdater(bench, kCases[index], static_cast<Driver>(chosen));
  std::ofstream out(bench / kReportFile, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&report), sizeof report);
  return out.good() ? 0 : 4;
}

ChildResult RunInChild(const fs::path& bench, size_t case_index, Driver driver) {
  fs::remove(bench / kReportFile);
  std::fflush(stdout);
  ChildResult result;
  testsupport::RunOptions options;
  options.cwd = bench;
  const testsupport::RunResult run = testsupport::RunProgram(
      testsupport::ThisProgram(),
      {"--case", std::to_string(case_index), std::to_string(static_cast<int>(driver))}, options);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--case") == 0) return RunCase(argv[2], argv[3]);
  fs::path work;
  bool keep = false;
  if (argc == 3 && std::strcmp(argv[1], "--keep") == 0) {
    work = fs::absolute(argv[2]);
    keep = true;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: qzbench [--keep DIR]\n");
    return 2;
  } else {
    work = fs::temp_directory_path() / ("qzbench-" + std::to_string(sim::HostProcessId()));
  }
  fs::remove_all(work);
  fs::create_directories(work);

  std::printf("qzbench: whole prog runs (erase, program, verify) of the USB3 updater\n");
  std::printf(
      "targets: updater alone <= 1 %% and whole process <= 3 %% of the device time; "
      "peak memory < 64 MiB\n\n");
  bool all_met = true;
  uint32_t seed = 1;
  for (size_t index = 0; index < std::size(kCases); ++index) {
    const Case& c = kCases[index];
    const fs::path bench = work / ("case" + std::to_string(seed));
    fs::create_directories(bench);
    sim::Usb3CameraOptions options;
    options.kind = c.kind;
    options.controller_version = c.controller_version;
    sim::AddUsb3Camera(bench, options);
    sim::WriteBinaryFile(bench / c.file, sim::EncipherFirmware(Image(c.size, seed++)));

    const ChildResult whole = RunInChild(bench, index, Driver::kCounting);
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
    std::printf("  peak memory           %.1f MiB  (%s)\n\n", peak_mib, Verdict(peak_mib < 64.0));
    all_met = all_met && whole_pct <= 3.0 && own_pct <= 1.0 && peak_mib < 64.0;
  }
  if (!keep) fs::remove_all(work);
  std::printf("%s\n", all_met ? "all targets met" : "some targets MISSED");
  return all_met ? 0 : 1;
}
