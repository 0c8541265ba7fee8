#pragma once
// Records what a camera answers to the USB3 transport as a ScriptedUsbDriver
// script: wrapped around the driver of a bench of virtual cameras, it turns a
// real-shaped conversation into a seed that replays it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/usb_driver.h"

namespace testsupport {

class RecordingUsbDriver : public platform::UsbDriverWrapper {
 public:
  using UsbDriverWrapper::UsbDriverWrapper;

  // The answers so far.
  const std::vector<uint8_t>& script() const { return script_; }
  // The request code of every command frame written.
  const std::vector<uint8_t>& request_codes() const { return request_codes_; }

  uint32_t DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                           uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned,
                           platform::Overlapped* overlapped) override;
  platform::WaitResult WaitForObject(platform::UsbHandle object, uint32_t timeout_ms) override;
  uint32_t GetOverlappedResult(platform::UsbHandle device, platform::Overlapped* overlapped,
                               uint32_t* transferred, bool wait) override;

 private:
  struct Posted {
    const uint8_t* out = nullptr;
    platform::UsbHandle event = platform::kNoHandle;
    bool recorded = false;
  };

  void Answer(uint8_t kind);
  void RecordFrame(const uint8_t* frame, uint32_t size);

  std::vector<uint8_t> script_;
  std::vector<uint8_t> request_codes_;
  std::map<platform::Overlapped*, Posted> posted_;
  uint16_t last_request_id_ = 0;
  size_t last_answer_ = SIZE_MAX;  // where the kind byte of the last answer is
};

}  // namespace testsupport
