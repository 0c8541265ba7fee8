// Acknowledge frames of the USB3 transport: vendor requests, bidirectional
// requests and the controller, serial flash and FPGA register sequences of
// CameraFW, against a camera whose answers are the input (CameraSession and
// ScriptedUsbDriver describe the layout). The driver double aborts on a broken
// driver rule; at the end nothing may be left open or locked.

#include "fuzz/support/CameraSession.h"
#include "fuzz/support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::RunScriptedSession(data, size, fuzzsupport::TransportOperations());
  return 0;
}
