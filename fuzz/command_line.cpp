// The command line: argument vectors (the input split at its zero bytes) into
// the entry point, through the operation word, the type, the file name and the
// option parser, up to where the back-end would be created. There the run
// stops: the options must then be complete and within their widths.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "firmware/update/fw_update_lib/FrontEnd.h"
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"
#include "fuzz/support/FuzzEnvironment.h"

namespace {

constexpr size_t kMaxArguments = 64;

[[noreturn]] void Fail(const char* what) {
  fuzzsupport::CheckFailed("%s: %s", "command line", what);
}

void CheckWidth(const std::string& text, size_t width, const char* field) {
  if (text.size() > width) Fail(field);
}

// The run as it stands when a back-end is to be created: a known operation, a
// type of the table (none for reset and listdevpaths), no parse error, and
// every text within the width of its field.
void CheckRunState() {
  const FrontEndState& s = g_front_end;
  if (s.operation < OPERATION_PROG || s.operation > OPERATION_FILE_DIFF) Fail("unknown operation");
  const bool typeless = s.operation == OPERATION_RESET || s.operation == OPERATION_LISTDEVPATHS;
  if (typeless != (s.firmware_type == FW_TYPE_NONE)) Fail("type read or skipped wrongly");
  if (!typeless && FW_Updater::FindFirmwareTypeById(s.firmware_type).id != s.firmware_type)
    Fail("type not in the table");
  if (strnlen(s.file_name, sizeof s.file_name) >= sizeof s.file_name)
    Fail("file name unterminated");
  const CommandLineOptions& o = s.options;
  if (o.parse_error != 0) Fail("back-end created after a parse error");
  CheckWidth(o.camera_path, 199, "camera_path too long");
  CheckWidth(o.camera_location, 299, "camera_location too long");
  CheckWidth(o.camera_sn, 199, "camera_sn too long");
  CheckWidth(o.new_fw_ver, 199, "new_fw_ver too long");
  CheckWidth(o.cur_fw_ver, 199, "cur_fw_ver too long");
  CheckWidth(o.model, 199, "model too long");
  CheckWidth(o.eeprom_ver, 9, "eeprom_ver too long");
  CheckWidth(o.patch_file, 199, "patch_file too long");
  CheckWidth(o.output_file_name, 199, "output_file_name too long");
  CheckWidth(o.forced_model_sne, 19, "forced_model_sne too long");
  if (o.usb3_camera_kind < 0 || o.usb3_camera_kind > 4) Fail("camera kind out of range");
}

template <typename Updater>
std::unique_ptr<Updater> StopAtBackEnd() {
  CheckRunState();
  throw TextException("back-end not created by the fuzzer");
}

const UpdaterFactory kStopFactory{StopAtBackEnd<FW_Updater_USB30>, StopAtBackEnd<FW_Updater_FAPI>};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  SetUpdaterFactory(&kStopFactory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The arguments, each its own heap block so that a read past one is seen.
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<char*> argv;
  auto add = [&](const char* begin, size_t length) {
    texts.push_back(std::make_unique<char[]>(length + 1));
    std::memcpy(texts.back().get(), begin, length);
    texts.back()[length] = '\0';
    argv.push_back(texts.back().get());
  };
  add("qzcamupdater", 12);
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i <= size && argv.size() < kMaxArguments; ++i) {
    if (i == size || data[i] == 0) {
      if (i > start || i < size) add(text + start, i - start);
      start = i + 1;
    }
  }
  argv.push_back(nullptr);

  g_front_end = FrontEndState{};
  const int exit_code = UpdaterMain(static_cast<int>(argv.size() - 1), argv.data());
  if (exit_code != 0 && exit_code != 1) Fail("exit code neither 0 nor 1");
  // Without a back-end only the self-tests and the option list end well.
  if (exit_code == 0) {
    const char* word = argv.size() > 2 ? argv[1] : "";
    if (std::strcmp(word, "internal_tests") != 0 && std::strcmp(word, "help") != 0 &&
        std::strcmp(word, "--help") != 0 && std::strcmp(word, "-h") != 0)
      Fail("success reported for a run that did nothing");
  }
  return 0;
}
