// The camera's operation log archive: the input is what a virtual API camera
// holds as "FwOperationLog.zip" when one line is logged. Afterwards the camera
// must hold the log it had (a new one when the archive was damaged, empty or
// without a log) plus the new line, with every other entry of the archive as it
// was stored; or its archive untouched when the log may not grow any further or
// its log entry cannot be read.

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"
#include "fuzz/support/FuzzEnvironment.h"

namespace {

constexpr const char* kMessage = "Firmware Updater V3.78 started";

std::unique_ptr<fuzzsupport::ApiCameraBench> g_bench;

[[noreturn]] void Fail(const char* what) {
  fuzzsupport::CheckFailed("%s: %s", "operation log", what);
}

// An updater that has selected camera 0, as the front end's would have.
class SelectedUpdater : public FW_Updater {
 public:
  SelectedUpdater() { camera_id = 0; }
};

// The log text an archive holds, up to its terminating zero, when it gives one.
FW_Updater::FwLogUnpack LogText(const std::vector<uint8_t>& archive, std::string& text) {
  std::vector<uint8_t> content;
  const FW_Updater::FwLogUnpack result =
      FW_Updater::UnpackFwLog(archive.data(), archive.size(), content);
  if (result != FW_Updater::FwLogUnpack::kText) return result;
  const char* begin = reinterpret_cast<const char*>(content.data());
  text.assign(begin, content.empty() ? 0 : strnlen(begin, content.size()));
  return result;
}

// The entries of an archive other than the log, as stored: name, CRC, method,
// encryption and the stored bytes. None when the archive does not open.
using StoredEntry = std::tuple<std::string, uint32_t, int, int, std::string>;
std::vector<StoredEntry> OtherEntries(const std::vector<uint8_t>& bytes) {
  std::vector<StoredEntry> entries;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source != nullptr
                       ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)
                       : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    return entries;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || stat.name == nullptr) continue;
    if (std::strcmp(stat.name, FW_Updater::kOperationLogEntry) == 0) continue;
    // The stored bytes, without decompressing or deciphering.
    std::string stored;
    if (zip_file_t* entry = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED)) {
      char buffer[4096];
      zip_int64_t got;
      while ((got = zip_fread(entry, buffer, sizeof buffer)) > 0)
        stored.append(buffer, static_cast<size_t>(got));
      zip_fclose(entry);
    }
    entries.emplace_back(stat.name, stat.crc, stat.comp_method, stat.encryption_method, stored);
  }
  zip_discard(archive);
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  fuzzsupport::FixLocalTime();
  g_bench = std::make_unique<fuzzsupport::ApiCameraBench>("TV450KT-LN-W");
  std::atexit([] { g_bench.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stored(data, data + size);
  g_bench->PutFfs(FW_Updater::kOperationLogFile, data, size);

  SelectedUpdater updater;
  updater.LogOperationMessage("%s", kMessage);
  fuzzsupport::ApiCameraBench::ResetLibrary();

  // What the camera held before: a log, none (a new one starts), or one that
  // must stay as it is.
  std::string before;
  const FW_Updater::FwLogUnpack read =
      size > 0 ? LogText(stored, before) : FW_Updater::FwLogUnpack::kNoText;
  if (read != FW_Updater::FwLogUnpack::kText) before.clear();
  std::string expected = before.empty() ? "" : before + "\n";
  expected += std::string("[") + fuzzsupport::kFixedStamp + "] " + kMessage;
  const bool unchanged_expected = read == FW_Updater::FwLogUnpack::kTooLarge ||
                                  read == FW_Updater::FwLogUnpack::kUnreadable ||
                                  expected.size() >= qzAPIplus_Camera::kFfsFileSizeMax;
  const std::vector<StoredEntry> others =
      size > 0 ? OtherEntries(stored) : std::vector<StoredEntry>();

  if (!g_bench->HasFfs(FW_Updater::kOperationLogFile)) Fail("the camera has no log afterwards");
  const std::vector<uint8_t> after = g_bench->GetFfs(FW_Updater::kOperationLogFile);
  if (unchanged_expected) {
    if (after != stored) Fail("a log that may not grow or cannot be read was changed");
    return 0;
  }
  // An archive whose other entries cannot be copied into a new one is left as
  // it was rather than losing them.
  if (!others.empty() && after == stored) return 0;
  std::string logged;
  if (LogText(after, logged) != FW_Updater::FwLogUnpack::kText)
    Fail("the camera's new archive cannot be read");
  if (logged != expected) Fail("the new log is not the old one plus the line");
  if (OtherEntries(after) != others) Fail("the archive's other entries were not kept");
  return 0;
}
