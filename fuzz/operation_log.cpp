// The camera's operation log archive: the input is what a virtual API camera
// holds as "FwOperationLog.zip" when one line is logged. Afterwards the camera
// must hold the log it had (as far as it could be read) plus the new line, or
// its archive untouched when the log may not grow any further.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FW_Updater.h"
#include "api/qzAPIplus_Camera.h"
#include "support/FuzzEnvironment.h"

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

// The log text an archive holds, up to its terminating zero; false when the
// archive gives none.
bool LogText(const std::vector<uint8_t>& archive, std::string& text, bool& too_large) {
  std::vector<uint8_t> content;
  const FW_Updater::FwLogUnpack result =
      FW_Updater::UnpackFwLog(archive.data(), archive.size(), content);
  too_large = result == FW_Updater::FwLogUnpack::kTooLarge;
  if (result != FW_Updater::FwLogUnpack::kText) return false;
  const char* begin = reinterpret_cast<const char*>(content.data());
  text.assign(begin, content.empty() ? 0 : strnlen(begin, content.size()));
  return true;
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

  // What the camera held before: a log, no readable log (a new one starts), or
  // one too large to grow.
  std::string before;
  bool too_large = false;
  if (size > 0 && !LogText(stored, before, too_large)) before.clear();
  std::string expected = before.empty() ? "" : before + "\n";
  expected += std::string("[") + fuzzsupport::kFixedStamp + "] " + kMessage;
  const bool unchanged_expected = too_large || expected.size() >= qzAPIplus_Camera::kFfsFileSizeMax;

  if (!g_bench->HasFfs(FW_Updater::kOperationLogFile)) Fail("the camera has no log afterwards");
  const std::vector<uint8_t> after = g_bench->GetFfs(FW_Updater::kOperationLogFile);
  if (unchanged_expected) {
    if (after != stored) Fail("a log that may not grow was changed");
    return 0;
  }
  std::string logged;
  bool after_too_large = false;
  if (!LogText(after, logged, after_too_large)) Fail("the camera's new archive cannot be read");
  if (logged != expected) Fail("the new log is not the old one plus the line");
  return 0;
}
