/*
 * Writes and reads the JSON Lines report and keeps the run's list of camera records.
 * RunAccount::Add appends a record under its own mutex, then hands it to RunReport::WriteCamera.
 * WriteCamera builds an ordered object from the record plus the request fields that AddRequest and
 * FileMd5 take from g_front_end. WriteLine appends and flushes each line under the report's mutex
 * and notes any failure for Close to return. ReadCamera turns such a line back into a record, and
 * PrintSummary prints records as the closing table.
 */
#include "RunReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "FrontEnd.h"
#include "HostJournal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/md5.h"

// The run's single account, filled from worker threads under --parallel, which is why both it and
// its report carry mutexes.
RunAccount g_run;

namespace {

using Json = nlohmann::ordered_json;

// An empty text is written as null rather than "", and TextField reads null back as empty, so an
// unknown serial or error survives a write and read unchanged.
Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// A negative count is written as null, and CountField reads null back as -1, so "not counted"
// stays distinct from a real zero.
Json CountOrNull(int64_t count) {
  return count < 0 ? Json(nullptr) : Json(count);
}

// The MD5 of the file named on the command line, as it is now; none when the
// name is a value (--hexfilename, --snsnefilename) or names no readable file.
Json FileMd5() {
  const FrontEndState& s = g_front_end;
  // An empty name, or a name that carries data instead of a path, has no file to digest.
  if (s.file_name[0] == '\0' || s.options.file_name_is_hex || s.options.file_name_is_sn_sne)
    return nullptr;
  // Files larger than a camera could take are not read for a digest.
  constexpr size_t kDigestSizeMax = size_t{1} << 30;
  std::vector<uint8_t> bytes;
  // Any failure to read the file, including the size cap, leaves the field null instead of failing
  // the record.
  if (!host_journal::ReadFileWhole(s.file_name, bytes, kDigestSizeMax)) return nullptr;
  // The file is read again for every record, so each camera record carries the file's digest at
  // the moment that record is written.
  const std::optional<platform::Md5Digest> digest = platform::Md5(bytes.data(), bytes.size());
  if (!digest) return nullptr;
  std::string hex;
  for (const uint8_t byte : *digest) {
    static const char kDigits[] = "0123456789abcdef";
    // The high nibble comes first in lowercase, so byte 0xA7 appends "a7", and a 16-byte digest
    // gives 32 characters.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The fields every record shares: what the run was asked to do.
void AddRequest(Json& json) {
  const FrontEndState& s = g_front_end;
  // The back-end is named by the option alone, as "api" or "usb3".
  json["backend"] = s.options.use_camera_api ? "api" : "usb3";
  json["operation"] = OperationWord(s.operation);
  // Firmware type 0 means none was given, and it is written as null.
  json["firmware_type"] =
      s.firmware_type == 0 ? Json(nullptr) : Json(FW_Updater::GetFirmwareTypeName(s.firmware_type));
  json["file"] = TextOrNull(s.file_name);
}

// Returns -1 when the key is missing, null or not an integer, matching what CountOrNull writes for
// an unknown count.
int64_t CountField(const Json& json, const char* key) {
  const auto it = json.find(key);
  return it != json.end() && it->is_number_integer() ? it->get<int64_t>() : -1;
}

// Returns an empty text when the key is missing, null or not a string.
std::string TextField(const Json& json, const char* key) {
  const auto it = json.find(key);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string ReportTime() {
  const std::tm now = platform::GetLocalTime();
  char text[32];
  // This gives 19 characters without a time zone, which fits the 32-byte buffer with its
  // terminator.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &now);
  return text;
}

RunReport::~RunReport() {
  Close();
}

bool RunReport::Open(const std::string& path) {
  // Whether a previously open file closed cleanly is discarded here. failed_ is reset, so Close
  // later reports on the new file alone.
  Close();
  // "ab" keeps the records of earlier runs and adds this run's after them.
  file_ = platform::OpenFile(path, "ab");
  failed_ = false;
  return file_ != nullptr;
}

bool RunReport::Close() {
  // A failed fclose counts like a failed write, because buffered data may not have reached the
  // disk.
  if (file_ != nullptr && std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

void RunReport::WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no report open this does nothing, so records can be added when only --keep_going or
  // --parallel asked for accounting.
  if (file_ == nullptr) return;
  // A record lost to a full disk must not pass for a whole report.
  if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF ||
      std::fflush(file_) != 0)
    failed_ = true;
}

void RunReport::WriteCamera(const CameraRecord& record) {
  // With ordered_json the keys come out in the order they are set below, so every camera line
  // lists its fields in the same order.
  Json json;
  json["record"] = "camera";
  json["time_started"] = record.time_started;
  json["time_ended"] = record.time_ended;
  AddRequest(json);
  json["file_md5"] = FileMd5();
  // Index -1, which means the camera was chosen by path, location or serial, is written as null.
  json["camera_index"] = record.camera_index < 0 ? Json(nullptr) : Json(record.camera_index);
  json["serial"] = TextOrNull(record.serial);
  json["model"] = TextOrNull(record.model);
  json["device_path"] = TextOrNull(record.device_path);
  json["result"] = record.ok ? "ok" : "failed";
  json["error"] = TextOrNull(record.error);
  json["duration_ms"] = record.duration_ms;
  const FW_Updater::TransferCounts& c = record.counts;
  json["bytes_written"] = CountOrNull(c.bytes_written);
  json["bytes_skipped"] = CountOrNull(c.bytes_skipped);
  json["bytes_verified"] = CountOrNull(c.bytes_verified);
  json["sectors_written"] = CountOrNull(c.sectors_written);
  json["sectors_skipped"] = CountOrNull(c.sectors_skipped);
  json["sectors_verified"] = CountOrNull(c.sectors_verified);
  // Camera texts are not always UTF-8; a byte that is not becomes U+FFFD.
  WriteLine(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void RunReport::WriteRun(const std::string& time_started, uint64_t duration_ms, int32_t cameras,
                         int32_t failed, int32_t exit_code) {
  Json json;
  json["record"] = "run";
  json["time_started"] = time_started;
  // The end time is taken now, while the start and duration come from the caller.
  json["time_ended"] = ReportTime();
  AddRequest(json);
  json["cameras"] = cameras;
  json["cameras_failed"] = failed;
  json["exit_code"] = exit_code;
  json["duration_ms"] = duration_ms;
  WriteLine(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool RunReport::ReadCamera(const std::string& line, CameraRecord& record) {
  // With exceptions off, text that is not JSON gives a discarded value, so the is_object check
  // rejects it.
  const Json json = Json::parse(line, nullptr, false);
  // Run records and any other kind of line are rejected here, so a whole report can be scanned
  // line by line.
  if (!json.is_object() || TextField(json, "record") != "camera") return false;
  record.time_started = TextField(json, "time_started");
  record.time_ended = TextField(json, "time_ended");
  record.camera_index = static_cast<int32_t>(CountField(json, "camera_index"));
  record.serial = TextField(json, "serial");
  record.model = TextField(json, "model");
  record.device_path = TextField(json, "device_path");
  // Any result other than "ok", including a missing one, reads as failed.
  record.ok = TextField(json, "result") == "ok";
  record.error = TextField(json, "error");
  // A missing or negative duration becomes 0 instead of wrapping to a huge unsigned value.
  record.duration_ms = static_cast<uint64_t>(std::max<int64_t>(0, CountField(json, "duration_ms")));
  FW_Updater::TransferCounts& c = record.counts;
  c.bytes_written = CountField(json, "bytes_written");
  c.bytes_skipped = CountField(json, "bytes_skipped");
  c.bytes_verified = CountField(json, "bytes_verified");
  c.sectors_written = CountField(json, "sectors_written");
  c.sectors_skipped = CountField(json, "sectors_skipped");
  c.sectors_verified = CountField(json, "sectors_verified");
  return true;
}

void RunAccount::Add(const CameraRecord& record) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the push is locked. WriteCamera below takes the report's own mutex, so a slow disk
    // write does not block Failed.
    cameras.push_back(record);
  }
  report.WriteCamera(record);
}

int32_t RunAccount::Failed() {
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<int32_t>(
      std::count_if(cameras.begin(), cameras.end(), [](const CameraRecord& r) { return !r.ok; }));
}

// Column widths start at the header widths (6 for "Serial", 5 for "Model") and grow to the longest
// value. A 12-character serial widens that column to 12.
void PrintSummary(const std::vector<CameraRecord>& records) {
  size_t serial_width = 6;
  size_t model_width = 5;
  for (const CameraRecord& r : records) {
    serial_width = std::max(serial_width, r.serial.size());
    model_width = std::max(model_width, r.model.size());
  }
  const int sw = static_cast<int>(serial_width);
  const int mw = static_cast<int>(model_width);
  std::printf("----------------------------------\n");
  std::printf("Summary\n");
  std::printf("Camera  %-*s  %-*s  Result  Duration  Error\n", sw, "Serial", mw, "Model");
  int failed = 0;
  for (const CameraRecord& r : records) {
    if (!r.ok) ++failed;
    // Index -1 prints as "-1" right-aligned, an empty serial as "?", and 1234 ms as "1.2 s".
    std::printf("%6d  %-*s  %-*s  %-6s  %6.1f s  %s\n", static_cast<int>(r.camera_index), sw,
                r.serial.empty() ? "?" : r.serial.c_str(), mw, r.model.c_str(),
                r.ok ? "ok" : "failed", static_cast<double>(r.duration_ms) / 1000.0,
                r.error.c_str());
  }
  // The ok count is the number of records minus failed. Three records with one failure print "3
  // cameras: 2 ok, 1 failed".
  std::printf("%d cameras: %d ok, %d failed\n", static_cast<int>(records.size()),
              static_cast<int>(records.size()) - failed, failed);
  std::fflush(stdout);
}

const char* Usb3KindName(int32_t kind) {
  // Named as the camera kind options name them.
  static const char* const kNames[] = {"USB3 1st generation", "USB3 2nd generation", "TR USB3",
                                       "TS290 USB3", "TS305 USB3"};
  // Kinds 0 to 4 index the table, and any other value, negative ones included, gets the plain
  // "USB3".
  return kind >= 0 && kind < 5 ? kNames[kind] : "USB3";
}
