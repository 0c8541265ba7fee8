#include "firmware/update/fw_update_lib/api/FfsTransfer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "firmware/update/fw_update_lib/api/ModelFamilies.h"
#include "firmware/update/fw_update_lib/api/qzAPIplus_Exception.h"
#include "platform/files.h"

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
// A dump of a file that holds nothing reads this much, to show what is there.
constexpr uint32_t kEmptyFileDumpSize = 65536;

constexpr const char* kProgressKey = "api_progress_callback";

std::vector<uint8_t> AllocateZeroed(size_t size, const char* message) {
  try {
    return std::vector<uint8_t>(size, 0);
  } catch (const std::bad_alloc&) {
    throw TextException(message);
  } catch (const std::length_error&) {
    throw TextException(message);
  }
}

// The traits of the open camera's model family.
ModelTraits CameraTraits(qzAPIplus_Camera& camera) {
  char name[kCameraNameSize] = {};
  camera.GetCameraName(name, sizeof name);
  return FindModelTraits(std::string_view(name, strnlen(name, sizeof name)));
}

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

void FfsTransfer::Write(const uint8_t* data, const FfsFile& file, uint32_t length,
                        uint32_t offset) {
  std::printf("Erasing/Writing...\n");
  camera_.SetFFSAccessKey(file.eeprom_key ? kEepromAccessKey : access_key_);
  camera_.SetFFSFileName(file.name);
  if (!file.written_whole) camera_.SetFFSFileOffset(offset);
  camera_.SetQZAPIParamStr("write_file_ffs", data, length);
  std::printf("Erase/Write done OK  \n");
}

void FfsTransfer::Read(uint8_t* buffer, const FfsFile& file, uint32_t length, uint32_t offset) {
  std::printf("Reading...\n");
  ReadQuietly(buffer, file, length, offset);
  std::printf("Read done OK  \n");
}

void FfsTransfer::ReadQuietly(uint8_t* buffer, const FfsFile& file, uint32_t length,
                              uint32_t offset) {
  camera_.SetFFSAccessKey(access_key_);
  camera_.SetFFSFileName(file.name);
  camera_.SetFFSFileOffset(offset);
  camera_.GetReadFileFFS(buffer, length);
}

bool FfsTransfer::Holds(const uint8_t* expected, const FfsFile& file, uint32_t length,
                        uint32_t offset) {
  // Only a shortcut: whatever the comparison cannot tell (a file not there
  // yet, a failed read), the write settles.
  std::vector<uint8_t> read;
  try {
    camera_.SetFFSAccessKey(access_key_);
    camera_.SetFFSFileName(file.name);
    const int stored = camera_.GetFFSFileSize();
    // A write from the file's start replaces the whole file, so the file must
    // end where the image ends; further on it overwrites a range inside it.
    const uint64_t end = uint64_t{offset} + length;
    const bool replaced = offset == 0 || file.written_whole;
    if (stored < 0 ||
        (replaced ? static_cast<uint64_t>(stored) != end : static_cast<uint64_t>(stored) < end))
      return false;
    read = AllocateZeroed(size_t{length} + kSpareBytes, "Memory allocation error - verify buffer");
    ReadQuietly(read.data(), file, length, offset);
  } catch (const qzAPIplus_Exception&) {
    return false;
  } catch (const TextException&) {
    return false;
  }
  const bool mark_applies = file.boot_cpu != 0 && CameraTraits(camera_).boot_cpu == file.boot_cpu;
  for (uint32_t k = 0; k < length; ++k) {
    if (mark_applies && uint64_t{offset} + k == kFirmwareOkMarkPosition) {
      if (read[k] != kFirmwareConfirmed && read[k] != kFirmwareNotConfirmed) return false;
    } else if (expected[k] != read[k]) {
      return false;
    }
  }
  return true;
}

void FfsTransfer::Verify(uint8_t* expected, const FfsFile& file, uint32_t length, uint32_t offset) {
  std::printf("Verifying...\n");
  std::vector<uint8_t> read =
      AllocateZeroed(size_t{length} + kSpareBytes, "Memory allocation error - verify buffer");
  ReadQuietly(read.data(), file, length, offset);
  std::printf("Read done OK  \n");

  // The boot CPU's firmware marks itself once it has run.
  const bool mark_applies = file.boot_cpu != 0 && CameraTraits(camera_).boot_cpu == file.boot_cpu;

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

std::vector<uint8_t> FfsTransfer::Dump(const FfsFile& file, const char* out_name,
                                       uint32_t& length) {
  std::printf("Reading...\n");
  camera_.SetFFSAccessKey(access_key_);
  camera_.SetFFSFileName(file.name);
  const int stored = camera_.GetFFSFileSize();
  // A size no flash file can have is the camera's fault, not a reason to
  // allocate gigabytes.
  if (stored < 0 || static_cast<uint32_t>(stored) > qzAPIplus_Camera::kFfsFileSizeMax)
    throw TextException("Memory allocation error - dump buffer");
  length = static_cast<uint32_t>(stored);
  if (length == 0) {
    std::printf("Required file size is zero. Using %u instead to get some data.",
                kEmptyFileDumpSize);
    length = kEmptyFileDumpSize;
  }
  if (file.dump_size == FfsDumpSize::kFamilyCpu1Image) {
    const ModelTraits traits = CameraTraits(camera_);
    if (traits.cpu1_image_size) length = *traits.cpu1_image_size;
  }
  std::vector<uint8_t> buffer =
      AllocateZeroed(size_t{length} + kSpareBytes, "Memory allocation error - dump buffer");
  camera_.GetReadFileFFS(buffer.data(), length);

  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(
      out_name != nullptr ? platform::OpenFile(out_name, "wb") : nullptr, std::fclose);
  if (!out) throw TextException("WriteFile - Can not open output file");
  // A short write (a full disk) must not pass for a dump.
  if (std::fwrite(buffer.data(), 1, length, out.get()) != length || std::fflush(out.get()) != 0)
    throw TextException("WriteFile - Can not write output file");
  std::printf("Read done OK\n");
  return buffer;
}

void FfsTransfer::StartProgress(FW_Updater& updater) {
  RouteProgress(updater, 0.0f, 1.0f);
  camera_.SetQZAPIParamStr(kProgressKey, reinterpret_cast<const void*>(&ApiProgressFunction), 0);
}

void FfsTransfer::RouteProgress(FW_Updater& updater, float offset, float scale) {
  SetProgressRouting({&updater, offset, scale});
}

void FfsTransfer::EndProgress() {
  ClearProgressRouting();
  camera_.SetQZAPIParamStr(kProgressKey, nullptr, 0);
}

void FfsTransfer::AbandonProgress() {
  ClearProgressRouting();
  if (!camera_.IsOpen()) return;
  try {
    camera_.SetQZAPIParamStr(kProgressKey, nullptr, 0);
  } catch (...) {
    // The failure that ended the transfer is the one to report.
  }
}
