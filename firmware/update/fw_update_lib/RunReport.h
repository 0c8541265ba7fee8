#pragma once
// What a run keeps of its camera operations when it is asked to account for
// them: the JSON Lines report of --json_report (one object per camera
// operation, one for the whole run), and the summary table that ends the
// loops of --keep_going and --parallel.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "FW_Updater.h"

// One camera operation.
struct CameraRecord {
  std::string time_started;  // local time, "2024-03-05T07:08:09"
  std::string time_ended;
  int32_t camera_index = -1;  // -1: selected by path, location or serial number
  std::string serial;
  std::string model;
  std::string device_path;
  bool ok = false;
  std::string error;  // the text of the run's error line, without its line end
  uint64_t duration_ms = 0;
  FW_Updater::TransferCounts counts;
};

// Local time now as the report writes it.
std::string ReportTime();

// The JSON Lines file. Records are appended whole, one line each, and flushed
// at once, so a run that dies keeps every record written before.
class RunReport {
 public:
  RunReport() = default;
  ~RunReport();
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // Opens `path` for appending, creating it; false when it cannot be written.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // False when a record could not be written whole since the file was opened.
  bool Close();

  // The record of one camera operation of this run's operation word, type and file.
  void WriteCamera(const CameraRecord& record);
  // The last record: the whole run.
  void WriteRun(const std::string& time_started, uint64_t duration_ms, int32_t cameras,
                int32_t failed, int32_t exit_code);

  // The camera record in one line of a report; false when the line holds none.
  static bool ReadCamera(const std::string& line, CameraRecord& record);

 private:
  void WriteLine(const std::string& line);

  std::FILE* file_ = nullptr;
  bool failed_ = false;  // a record was not written whole
  std::mutex mutex_;     // parallel workers end on threads of their own
};

// What the run accounts for, when it does (any of --json_report, --keep_going,
// --parallel): the report and every camera record in the order they ended.
struct RunAccount {
  bool recording = false;
  std::string time_started;
  uint64_t start_ms = 0;
  // The longest camera's duration where cameras ran beside the run's own
  // clock (--parallel).
  uint64_t longest_ms = 0;
  RunReport report;
  std::mutex mutex;  // guards cameras
  std::vector<CameraRecord> cameras;

  void Add(const CameraRecord& record);
  int32_t Failed();
};

extern RunAccount g_run;

// The table that ends --keep_going and --parallel, records in the given order.
void PrintSummary(const std::vector<CameraRecord>& records);

// The model name a USB3 camera's record carries: the camera kind the updater
// worked with.
const char* Usb3KindName(int32_t kind);
