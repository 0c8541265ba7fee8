// Writing, reading and verifying files of the camera's flash file system, and
// the routing of the camera API's progress reports.

#include "api/FfsTransfer.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "api/FW_Updater_FAPI.h"
#include "api/FfsFileMap.h"
#include "api/ModelFamilies.h"
#include "common/text_exception.h"

namespace {

std::mutex g_routing_mutex;
ProgressRouting g_routing;

// Where the boot CPU's firmware keeps its "confirmed to run" mark, and its values.
constexpr uint32_t kFirmwareOkMarkPosition = 0x22;
constexpr uint8_t kFirmwareConfirmed = 0xA5;
constexpr uint8_t kFirmwareNotConfirmed = 0xFF;
// The byte-by-byte report stops after this many differences.
constexpr uint32_t kMismatchesReported = 16;
constexpr uint32_t kSpareBytes = 1024;
constexpr int32_t kCameraNameSize = 260;

}  // namespace

void SetProgressRouting(const ProgressRouting& routing) {
  const std::lock_guard lock(g_routing_mutex);
  g_routing = routing;
}

void ClearProgressRouting() {
  SetProgressRouting(ProgressRouting{});
}

ProgressRouting GetProgressRouting() {
  const std::lock_guard lock(g_routing_mutex);
  return g_routing;
}

void ApiProgressFunction(int percent) {
  const std::lock_guard lock(g_routing_mutex);
  if (g_routing.updater == nullptr) return;
  g_routing.updater->ReportProgress(
      static_cast<int32_t>(static_cast<float>(percent) * g_routing.scale + g_routing.offset));
}

void FW_Updater_FAPI::WriteFfsFile(const uint8_t* data, const char* name, uint32_t length,
                                   uint32_t offset) {
  qzAPIplus_Camera& camera = camera_.camera;
  std::printf("Erasing/Writing...\n");
  camera.SetFFSAccessKey(std::strcmp(name, kFfsFileEeprom) == 0 ? kEepromAccessKey : access_key);
  camera.SetFFSFileName(name);
  // The partition file is always written whole.
  if (std::strcmp(name, kFfsFilePartition) != 0) camera.SetFFSFileOffset(offset);
  camera.SetQZAPIParamStr("write_file_ffs", data, length);
  std::printf("Erase/Write done OK  \n");
}

void FW_Updater_FAPI::ReadFfsFile(uint8_t* buffer, const char* name, uint32_t length,
                                  uint32_t offset) {
  qzAPIplus_Camera& camera = camera_.camera;
  std::printf("Reading...\n");
  camera.SetFFSAccessKey(access_key);
  camera.SetFFSFileName(name);
  camera.SetFFSFileOffset(offset);
  camera.GetReadFileFFS(buffer, length);
  std::printf("Read done OK  \n");
}

void FW_Updater_FAPI::VerifyFfsFile(uint8_t* expected, const char* name, uint32_t length,
                                    uint32_t offset) {
  qzAPIplus_Camera& camera = camera_.camera;
  std::printf("Verifying...\n");
  std::vector<uint8_t> read;
  try {
    read.assign(size_t{length} + kSpareBytes, 0);
  } catch (const std::bad_alloc&) {
    throw TextException("Memory allocation error - verify buffer");
  }
  camera.SetFFSAccessKey(access_key);
  camera.SetFFSFileName(name);
  camera.SetFFSFileOffset(offset);
  camera.GetReadFileFFS(read.data(), length);
  std::printf("Read done OK  \n");

  // The boot CPU's firmware marks itself once it has run.
  bool mark_applies = false;
  if (firmware_type == FW_TYPE_CPU1 || firmware_type == FW_TYPE_CPU2) {
    char camera_name[kCameraNameSize] = {};
    camera.GetCameraName(camera_name, sizeof camera_name);
    const ModelTraits traits =
        FindModelTraits(std::string_view(camera_name, strnlen(camera_name, sizeof camera_name)));
    mark_applies = traits.boot_cpu == firmware_type;
  }

  uint32_t mismatches = 0;
  for (uint32_t k = 0; k < length && mismatches <= kMismatchesReported; ++k) {
    // The mark sits at its place in the file, wherever the compared range starts.
    if (mark_applies && uint64_t{offset} + k == kFirmwareOkMarkPosition) {
      std::printf("Firmware_ok_mark on position 0x%04x read:x%02X\n", offset + k, read[k]);
      if (read[k] == kFirmwareConfirmed)
        std::printf("Firmware_ok_mark shows, that firmware is confirmed to run\n");
      else if (read[k] == kFirmwareNotConfirmed)
        std::printf("Firmware_ok_mark shows, that firmware is not yet confirmed to run\n");
      else
        throw TextException("Firmware_ok_mark unexpected value");
      expected[k] = read[k];
    } else if (expected[k] != read[k]) {
      std::printf("Compare error: at position:%u expected:x%02X read:x%02X \n", k, expected[k],
                  read[k]);
      ++mismatches;
    }
  }
  if (length > 0 && std::memcmp(expected, read.data(), length) != 0)
    throw TextException("Verifying of written file failed (different content).");
  std::printf("Compare done OK  \n");
}
