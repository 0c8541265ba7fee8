// The steps around programming that depend on the camera's model.

#include <cstdio>

#include "CalibDataStructureConverter.h"
#include "api/FW_Updater_FAPI.h"
#include "common/text_exception.h"

namespace {

constexpr int32_t kCameraNameSize = 260;

// A model whose calibration data the converter knows needs its EEPROM upgrade
// and its CPU reset around programming; until those steps exist such a camera
// is not programmed at all.
void RefuseKnownModel(qzAPIplus_Camera& camera, const char* no_operation_line) {
  char name[kCameraNameSize] = {};
  camera.GetCameraName(name, sizeof name);
  if (!CalibDataStructureConverter::IsCameraModelSupported(name)) {
    std::printf("%s", no_operation_line);
    return;
  }
  throw TextException("Model-specific programming steps are not available yet");
}

}  // namespace

void FW_Updater_FAPI::HandleModelSpecificOperation_BeforeProgramming() {
  RefuseKnownModel(camera_.camera,
                   "HandleModelSpecificOperation_BeforeProgramming: No operation required.\n");
}

void FW_Updater_FAPI::HandleModelSpecificOperation_AfterProgramming() {
  RefuseKnownModel(camera_.camera,
                   "HandleModelSpecificOperation_AfterProgramming: No operation required.\n");
}
