// Replies of the microcontroller channels: the C2 and STM32 channels behind
// the controller's generic MCU requests, the STM32 command replies, and the
// two-piece TR transfers of the C51 MCU with their retry budgets, against a
// camera whose answers are the input (CameraSession and ScriptedUsbDriver
// describe the layout; flag bit 3 selects CCD mode). The driver double aborts
// on a broken driver rule; at the end nothing may be left open or locked.

#include "fuzz/support/CameraSession.h"
#include "fuzz/support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RunScriptedSession(data, size, fuzzsupport::McuOperations());
  return 0;
}
