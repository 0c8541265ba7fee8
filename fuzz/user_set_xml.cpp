// User-set XML as a camera keeps it: the version query of `info FACTORYSETS`
// and `info USETS` on a virtual API camera that holds the input as its file,
// then a walk of XMLBrowser over the same bytes.
//
// Input: a selector byte (bit 0: which file; bits 1-7: the caller's buffer
// size, 0 meaning the 100 bytes the front end passes), then the XML.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "XML/parse/browser/XMLBrowser.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "fuzz/support/FuzzEnvironment.h"
#include "tests/support/ByteReader.h"

namespace {

std::unique_ptr<fuzzsupport::ApiCameraBench> g_bench;

[[noreturn]] void Fail(const char* what) {
  fuzzsupport::CheckFailed("%s: %s", "user set XML", what);
}

void VersionQuery(bool user_sets, int32_t size, const std::vector<uint8_t>& xml) {
  g_bench->PutFfs(user_sets ? "UserSets" : "UserSetFactory", xml.data(), xml.size());
  // Exactly the caller's size, so that a version written past it is seen.
  std::vector<char> buffer(static_cast<size_t>(size), '\0');
  bool answered = false;
  {
    FW_Updater_FAPI updater;
    updater.SelectCameraOnBus(0);
    updater.SetFirmwareType(user_sets ? FW_TYPE_USETS : FW_TYPE_FACTORYSETS);
    try {
      updater.GetCurrentFirmwareVersion(buffer.data(), size);
      answered = true;
    } catch (const TextException&) {
    }
  }
  fuzzsupport::ApiCameraBench::ResetLibrary();
  if (answered) {
    const size_t length = strnlen(buffer.data(), buffer.size());
    if (length == 0 || length == buffer.size()) Fail("an empty or unterminated version answered");
  }
}

// Down the first children as far as they go, saving each position, asking for
// the version on the way; then back up through the saved positions.
void Walk(const std::vector<uint8_t>& xml) {
  XMLBrowser browser;
  try {
    browser.OpenFromMemory(xml.data(), xml.size());
  } catch (const TextException&) {
    return;
  }
  if (!browser.GoRoot()) Fail("a loaded document without a document node");
  size_t saved = 0;
  for (size_t depth = 0; depth < XMLBrowser::kSavedNodesMax + 2; ++depth) {
    std::string text;
    try {
      browser.GetNodeData("content_version", text);
    } catch (const TextException&) {
    }
    if (browser.SaveNode()) {
      ++saved;
    } else if (saved != XMLBrowser::kSavedNodesMax) {
      Fail("a position not saved below the limit");
    }
    if (!browser.GoFirstChild()) break;
  }
  for (; saved > 0; --saved)
    if (!browser.RestoreNode()) Fail("a saved position lost");
  if (browser.RestoreNode()) Fail("more positions restored than saved");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  g_bench = std::make_unique<fuzzsupport::ApiCameraBench>("TV450KT-LN-W");
  std::atexit([] { g_bench.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::ByteReader input(data, size);
  const uint8_t selector = input.U8();
  const int32_t buffer_size = (selector >> 1) == 0 ? 100 : selector >> 1;
  const std::vector<uint8_t> xml = input.Rest();
  VersionQuery((selector & 1) != 0, buffer_size, xml);
  Walk(xml);
  return 0;
}
