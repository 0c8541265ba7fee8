/*
 * Reads text answers from an open camera into 260-byte buffers, putting a terminator in the last
 * byte. The associated-CPU version comes from the camera's name: the converter maps the name to a
 * version selector, and the version is then read under it.
 */
#include "firmware/update/fw_update_lib/api/CameraQueries.h"

#include <cstdio>

#include "common/text_exception.h"
#include "data_updaters/CalibDataStructureConverter.h"

namespace {
constexpr int32_t kTextSize = 260;
}  // namespace

std::string ReadCameraName(qzAPIplus_Camera& camera) {
  char name[kTextSize] = {};
  camera.GetCameraName(name, sizeof name);
  name[sizeof name - 1] = '\0';
  return name;
}

std::string ReadSerialNumber(qzAPIplus_Camera& camera) {
  char serial[kTextSize] = {};
  camera.GetSerialNumber(serial, sizeof serial);
  serial[sizeof serial - 1] = '\0';
  return serial;
}

bool GetAssociatedCpuFirmwareVersion(qzAPIplus_Camera& camera, char* buffer, int32_t size) {
  char name[kTextSize] = {};
  camera.GetCameraName(name, sizeof name);
  uint32_t selector = 0;
  try {
    CalibDataStructureConverter::GetAssocQzFwType(name, &selector);
  } catch (const TextException& e) {
    std::printf("%s\n", e.what());
    return false;
  }
  // The selector must be set before GetVersion, which reads the version the selector names.
  camera.SetVersionSelector(static_cast<int>(selector));
  camera.GetVersion(buffer, size);
  return true;
}

std::string AssociatedCpuVersion(qzAPIplus_Camera& camera, const char* unknown_model) {
  char version[kTextSize] = {};
  if (!GetAssociatedCpuFirmwareVersion(camera, version, sizeof version))
    throw TextException(unknown_model);
  version[sizeof version - 1] = '\0';
  return version;
}
