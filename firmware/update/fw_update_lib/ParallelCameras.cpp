#include "ParallelCameras.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FrontEnd.h"
#include "HostJournal.h"
#include "RunReport.h"
#include "TracePrint.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

struct Worker {
  int32_t index = 0;
  FW_Updater::CameraIdentity identity;  // as the parent found the camera
  std::string prefix;                   // "[2 QZCAM2401ABC] "
  std::string report_path;
  std::string time_started;
  std::unique_ptr<platform::ChildProcess> child;
  int percent = -1;  // last progress shown; -1 none yet
  std::thread reader;
};

// The console is shared by the reader threads and the console control
// handler: a line is printed whole under this lock.
std::mutex g_console_mutex;
std::vector<std::unique_ptr<Worker>>* g_workers = nullptr;  // while workers run
size_t g_progress_width = 0;                                // of the progress line shown

void ClearProgressLocked() {
  if (g_progress_width == 0) return;
  std::printf("\r%*s\r", static_cast<int>(g_progress_width), "");
  g_progress_width = 0;
}

void ShowProgressLocked() {
  std::string line = "progress:";
  for (const std::unique_ptr<Worker>& w : *g_workers)
    if (w->percent >= 0)
      line += " [" + std::to_string(w->index) + "] " + std::to_string(w->percent) + "%";
  const size_t width = line.size();
  if (width < g_progress_width) line.append(g_progress_width - width, ' ');
  std::printf("%s\r", line.c_str());
  std::fflush(stdout);
  g_progress_width = width;
}

void PrintWorkerLine(const Worker& w, const std::string& line) {
  std::lock_guard<std::mutex> lock(g_console_mutex);
  ClearProgressLocked();
  std::printf("%s%s\n", w.prefix.c_str(), line.c_str());
  std::fflush(stdout);
}

// A progress report of the single-camera path: "%d%%" before its '\r'.
bool IsProgress(const std::string& text, size_t begin, size_t end, int& percent) {
  if (end <= begin + 1 || end - begin > 4 || text[end - 1] != '%') return false;
  percent = 0;
  for (size_t i = begin; i + 1 < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    percent = percent * 10 + (text[i] - '0');
  }
  return true;
}

// Passes a console event to every worker, after printing what the
// single-camera path prints for it; the workers finish what they do.
bool ParallelControlHandler(uint32_t event) {
  std::lock_guard<std::mutex> lock(g_console_mutex);
  ClearProgressLocked();
  ConsoleControlHandler(event);
  if (g_workers != nullptr)
    for (const std::unique_ptr<Worker>& w : *g_workers)
      if (w->child) w->child->SendControlEvent(event);
  return true;
}

// The camera record the worker left in its report, if any.
bool ReadWorkerRecord(const std::string& path, CameraRecord& record) {
  // A worker writes a few records of a few hundred bytes each.
  constexpr size_t kReportSizeMax = 1 << 20;
  std::vector<uint8_t> bytes;
  if (!host_journal::ReadFileWhole(path, bytes, kReportSizeMax)) return false;
  const std::string text(bytes.begin(), bytes.end());
  bool found = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    found = RunReport::ReadCamera(text.substr(start, end - start), record) || found;
    start = end + 1;
  }
  return found;
}

void FinishWorker(Worker& w) {
  const platform::ProcessEnd end = w.child->Wait();
  CameraRecord record;
  const bool reported = ReadWorkerRecord(w.report_path, record);
  platform::RemoveFile(w.report_path);
  if (!reported) {
    record.time_started = w.time_started;
    record.time_ended = ReportTime();
  }
  record.camera_index = w.index;
  if (record.serial.empty()) record.serial = w.identity.serial;
  if (record.model.empty()) record.model = w.identity.model;
  if (record.device_path.empty()) record.device_path = w.identity.device_path;
  if (!end.exited) {
    record.ok = false;
    record.error = "Worker process " + end.description;
  } else if (!reported || (end.exit_code != 0 && record.ok)) {
    record.ok = false;
    record.error = "Worker process ended with exit code " + std::to_string(end.exit_code) +
                   (reported ? "" : " and no report");
  }
  // What each worker cost, for whoever measures the parallel run.
  TracePrint("Worker of camera %d: process %u, %s %d, cpu %.3f s, peak %llu KiB\n", w.index,
             w.child->Id(), end.exited ? "exit code" : "died", end.exited ? end.exit_code : -1,
             end.cpu_seconds, static_cast<unsigned long long>(end.peak_kib));
  {
    std::lock_guard<std::mutex> lock(g_console_mutex);
    if (!record.ok && !end.exited) {
      ClearProgressLocked();
      std::printf("%s%s\n", w.prefix.c_str(), record.error.c_str());
      std::fflush(stdout);
    }
    g_run.longest_ms = std::max(g_run.longest_ms, record.duration_ms);
  }
  g_run.Add(record);
}

// Prints a worker's lines as they come, then records how it ended.
void PumpWorker(Worker& w) {
  std::string pending;
  char buffer[4096];
  for (size_t n; (n = w.child->ReadOutput(buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, n);
    size_t begin = 0;
    for (size_t i = 0; i < pending.size(); ++i) {
      int percent = 0;
      if (pending[i] == '\n') {
        size_t end = i;
        if (end > begin && pending[end - 1] == '\r') --end;  // a CR LF line end
        PrintWorkerLine(w, pending.substr(begin, end - begin));
        begin = i + 1;
      } else if (pending[i] == '\r' && IsProgress(pending, begin, i, percent)) {
        std::lock_guard<std::mutex> lock(g_console_mutex);
        w.percent = percent;
        ShowProgressLocked();
        begin = i + 1;
      }
    }
    pending.erase(0, begin);
  }
  if (!pending.empty()) PrintWorkerLine(w, pending);
  FinishWorker(w);
}

// The worker's command line: this one without the options of the loop and the
// report, with a selector of its camera and a report of the worker's own. The
// selector is the camera's device path: indices shift while a camera is off
// the bus (a restart, a power loss), and a worker must never program another
// camera than its own. On the USB3 back-end --campath also selects on driver
// 1, as the loop does. The index is the selector where no path is known, and
// with --forced_model_sne, which the camera API takes by index only.
std::vector<std::string> WorkerArgs(const Worker& w, const std::string& report) {
  const FrontEndState& s = g_front_end;
  std::vector<std::string> args(s.argv + 1, s.argv + s.first_option);
  for (int i = s.first_option; i < s.argc; ++i) {
    const char* a = s.argv[i];
    if (std::strcmp(a, "--allcameras") == 0 || std::strcmp(a, "--parallel") == 0 ||
        std::strcmp(a, "--keep_going") == 0)
      continue;
    if (std::strcmp(a, "--json_report") == 0 || std::strcmp(a, "--camid") == 0) {
      if (i + 1 < s.argc && std::strncmp(s.argv[i + 1], "--", 2) != 0) ++i;
      continue;
    }
    args.emplace_back(a);
  }
  if (!w.identity.device_path.empty() && w.identity.device_path.size() < 200 &&
      s.options.forced_model_sne.empty())
    args.insert(args.end(), {"--campath", w.identity.device_path});
  else
    args.insert(args.end(), {"--camid", std::to_string(w.index)});
  args.insert(args.end(), {"--json_report", report});
  return args;
}

std::string PrivateReportPath(int32_t index) {
  std::random_device random;
  std::string name =
      "qzcamupdater-worker-" + std::to_string(random()) + "-" + std::to_string(index) + ".jsonl";
  const std::string folder = platform::TempDirectory();
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// The cameras in the order of the sequential loop, named as well as the
// parent can see them without running an operation.
std::vector<std::unique_ptr<Worker>> FindCameras() {
  const CommandLineOptions& o = g_front_end.options;
  const UpdaterFactory& factory = GetUpdaterFactory();
  std::vector<std::unique_ptr<Worker>> workers;
  const auto add = [&](int32_t index, FW_Updater& updater) {
    auto w = std::make_unique<Worker>();
    w->index = index;
    try {
      w->identity = updater.ReadCameraIdentity();
    } catch (...) {
      // The worker's own operation reports what is wrong with the camera.
    }
    if (!o.use_camera_api) w->identity.model = Usb3KindName(o.usb3_camera_kind);
    w->prefix = "[" + std::to_string(index) + " " +
                (w->identity.serial.empty() ? std::string("?") : w->identity.serial) + "] ";
    workers.push_back(std::move(w));
  };
  if (o.use_camera_api) {
    const int32_t count = factory.make_fapi()->GetNumberOfCameras();
    for (int32_t index = 0; index < count; ++index) {
      std::unique_ptr<FW_Updater_FAPI> updater = factory.make_fapi();
      updater->SetAccessKey(o.access_key != 0 ? o.access_key : kDefaultAccessKey);
      updater->SelectCameraOnBus(index);
      add(index, *updater);
    }
  } else {
    std::unique_ptr<FW_Updater_USB30> counter = factory.make_usb30();
    counter->SetBulkRequests(1);
    counter->SetUsb3Driver(1);
    const int32_t count = counter->GetCameraOnBusCount();
    for (int32_t index = count - 1; index >= 0; --index) {
      std::unique_ptr<FW_Updater_USB30> updater = factory.make_usb30();
      updater->SetBulkRequests(1);
      updater->SetUsb3Driver(1);
      updater->SelectCameraOnBus(index);
      add(index, *updater);
    }
  }
  return workers;
}

}  // namespace

void DoOperationOnAllCamerasInParallel() {
  std::vector<std::unique_ptr<Worker>> workers = FindCameras();
  if (workers.empty()) throw TextException("No camera connected");
  platform::Processes& processes = platform::GetProcesses();
  const std::string program = processes.SelfPath();
  if (program.empty()) throw TextException("Cannot find the program file to start the workers");

  const int total = static_cast<int>(workers.size());
  std::printf("Parallel run: %d cameras, one worker process each\n", total);
  std::fflush(stdout);
  if (!platform::GetConsole().AddControlHandler(ParallelControlHandler))
    LogPrint("Failed to register console control handler function");
  {
    std::lock_guard<std::mutex> lock(g_console_mutex);
    g_workers = &workers;
  }
  for (const std::unique_ptr<Worker>& w : workers) {
    w->report_path = PrivateReportPath(w->index);
    w->time_started = ReportTime();
    std::unique_ptr<platform::ChildProcess> child =
        processes.Start(program, WorkerArgs(*w, w->report_path));
    std::lock_guard<std::mutex> lock(g_console_mutex);
    ClearProgressLocked();
    if (!child) {
      std::printf("%sThe worker process could not be started\n", w->prefix.c_str());
      continue;
    }
    std::printf("Selected camera id:%d (total %d) - worker process %u\n", w->index, total,
                child->Id());
    std::fflush(stdout);
    w->child = std::move(child);
    w->reader = std::thread(PumpWorker, std::ref(*w));
  }
  for (const std::unique_ptr<Worker>& w : workers) {
    if (w->reader.joinable()) w->reader.join();
    if (w->child) continue;
    CameraRecord record;
    record.time_started = record.time_ended = w->time_started;
    record.camera_index = w->index;
    record.serial = w->identity.serial;
    record.model = w->identity.model;
    record.device_path = w->identity.device_path;
    record.error = "The worker process could not be started";
    g_run.Add(record);
  }
  {
    std::lock_guard<std::mutex> lock(g_console_mutex);
    ClearProgressLocked();
    g_workers = nullptr;
  }

  // The table lists the cameras in the loop's order, not in the order they ended.
  std::vector<CameraRecord> records;
  {
    std::lock_guard<std::mutex> lock(g_run.mutex);
    records = g_run.cameras;
  }
  std::vector<CameraRecord> ordered;
  for (const std::unique_ptr<Worker>& w : workers)
    for (const CameraRecord& r : records)
      if (r.camera_index == w->index) ordered.push_back(r);
  PrintSummary(ordered);
  if (g_run.Failed() != 0) g_front_end.exit_code = 1;
}
