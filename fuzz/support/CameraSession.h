#pragma once
// A run of CameraFW operations on the one camera of the installed USB driver,
// as the USB3 harnesses read it from their input and the seed maker writes it:
//
//   flags byte   bit 0 USB 2.0, bit 1 on the camera driver's interface class,
//                bit 2 no location paths (ScriptedCameraSetup), bit 3 CCD mode,
//                bit 4 after the script the camera accepts every request
//                (else it is gone; a gone camera makes every retry budget
//                run out, which is slow)
//   lock byte    which wait for the device lock fails, and how
//   count byte   number of operations, at most kMaxOperations
//   operations   count × (operation byte, 8 parameter bytes)
//   script       the rest: the camera's answers (ScriptedUsbDriver)

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/update/fw_update_lib/usb3/CameraFW.h"
#include "tests/support/ByteReader.h"
#include "tests/support/ScriptedUsbDriver.h"

namespace fuzzsupport {

using testsupport::ByteReader;
using testsupport::ScriptEnd;

// One operation a session can run: its name (for seeds) and its body, which
// reads its parameters from 8 bytes.
struct CameraOperation {
  const char* name;
  void (*run)(CameraFW& camera, ByteReader& parameters);
};

struct CameraCall {
  uint8_t operation = 0;  // index into the table, taken modulo its size
  std::array<uint8_t, 8> parameters{};
};

struct CameraSession {
  static constexpr size_t kMaxOperations = 8;
  static constexpr uint8_t kCcdFlag = 0x08;
  static constexpr uint8_t kAcceptAllFlag = 0x10;

  uint8_t flags = 0;
  uint8_t lock = 0;
  std::vector<CameraCall> calls;

  // Reads the head of an input; the reader is left at the script.
  static CameraSession Read(ByteReader& input);
  // The head as Read takes it.
  std::vector<uint8_t> Bytes() const;
  // What the camera does once the script is used up.
  ScriptEnd End() const;

  // Opens the camera and runs the calls, each on its own: a failed operation
  // does not end the session. The camera is closed at the end.
  void Run(const std::vector<CameraOperation>& table) const;
};

// One input of a USB3 harness: the session at its head, run against a camera
// that answers with the script after it (ScriptedUsbDriver); aborts when the
// transport leaves a handle open or the lock held.
void RunScriptedSession(const uint8_t* data, size_t size,
                        const std::vector<CameraOperation>& table);

// The operations of the transport, the controller, the serial flash and the
// FPGA registers; and those of the microcontroller channels.
const std::vector<CameraOperation>& TransportOperations();
const std::vector<CameraOperation>& McuOperations();

// Index of the operation `name` in `table`; aborts when there is none.
uint8_t OperationIndex(const std::vector<CameraOperation>& table, const char* name);

}  // namespace fuzzsupport
