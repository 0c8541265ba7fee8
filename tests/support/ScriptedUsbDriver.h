#pragma once
// A USB3 camera driver with one camera whose acknowledge frames come from a
// script of bytes: a fuzzer's input, or a conversation recorded from a virtual
// camera. It also holds the transport to the driver's rules and aborts the
// process when one is broken: a read posted over one still in flight, a handle
// closed twice or under an outstanding read, a lock released that was not held,
// a wait that could never end, and (CheckQuiescent) anything left open.
//
// The script is a sequence of answers, one per acknowledge read posted:
//
//   kind byte   bits 0-1: 0 or 3 an acknowledge arrives; 1 none arrives (the
//                         wait times out); 2 the read cannot be posted
//               kWhole:   the acknowledge follows whole: a 16-bit count, then
//                         that many bytes
//               otherwise the driver writes the header that answers the last
//               command (prefix, command id, request id) and the answer holds
//               the 16-bit status and length fields, then `length` data bytes
//               kCounted: ... then a 16-bit count and that many data bytes,
//                         whatever the length field says (a pending answer)
//               kStale:   the header names the request before the last one
//               kNextWriteFails: the next command frame cannot be written
//
// All fields are little-endian. When the script is used up the camera is gone
// (ScriptEnd::kGone: from the first acknowledge wanted after the end nothing
// can be written or read any more), or it accepts
// every request (ScriptEnd::kAcceptAll: read requests get the bytes they asked
// for, zeroed).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/usb_driver.h"
#include "tests/support/ByteReader.h"

namespace testsupport {

namespace answer {
constexpr uint8_t kArrives = 0;
constexpr uint8_t kTimesOut = 1;
constexpr uint8_t kCannotPost = 2;
constexpr uint8_t kWhole = 0x04;
constexpr uint8_t kStale = 0x08;
constexpr uint8_t kNextWriteFails = 0x10;
constexpr uint8_t kCounted = 0x20;
}  // namespace answer

enum class ScriptEnd { kGone, kAcceptAll };

struct ScriptedCameraSetup {
  bool usb2 = false;
  bool second_class = false;          // on the camera driver's interface class
  bool location_information = false;  // no location paths: the open falls back
  uint8_t lock_fault_wait = 0;        // this wait for the device lock fails (1 = first); 0 = none
  platform::WaitResult lock_fault = platform::WaitResult::kTimeout;

  // Setup from two bytes of a fuzzer's input.
  static ScriptedCameraSetup FromBytes(uint8_t flags, uint8_t lock);
};

// One command frame the transport wrote.
struct SentRequest {
  uint16_t request_id = 0;
  uint16_t direction = 0;
  uint8_t code = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t data_length = 0;
  std::vector<uint8_t> payload;
};

class ScriptedUsbDriver : public platform::UsbDriver {
 public:
  ScriptedUsbDriver(const ScriptedCameraSetup& setup, std::vector<uint8_t> script, ScriptEnd end);
  ~ScriptedUsbDriver() override;
  ScriptedUsbDriver(const ScriptedUsbDriver&) = delete;
  ScriptedUsbDriver& operator=(const ScriptedUsbDriver&) = delete;

  // The device path of the camera.
  static const char* const kDevicePath;

  // Aborts when a handle, an interface snapshot or the lock is still held.
  void CheckQuiescent() const;
  // Every command frame written so far, when asked to keep them.
  void KeepRequests() { keep_requests_ = true; }
  const std::vector<SentRequest>& requests() const { return requests_; }
  // How many command frames were written; whether every answer of the script
  // was asked for.
  uint64_t frames_written() const { return frames_written_; }
  bool script_used_up() const { return reader_.empty(); }

  platform::InterfaceSet GetPresentInterfaces(const platform::Guid& interface_class) override;
  uint32_t EnumInterface(platform::InterfaceSet set, uint32_t index) override;
  uint32_t GetInterfacePath(platform::InterfaceSet set, uint32_t index, std::string& path) override;
  uint32_t GetDeviceProperty(platform::InterfaceSet set, uint32_t index,
                             platform::DeviceProperty property, uint8_t* buffer, uint32_t size,
                             uint32_t* required_size) override;
  void DestroyInterfaceSet(platform::InterfaceSet set) override;
  platform::UsbHandle OpenDevice(const std::string& path, bool overlapped,
                                 uint32_t* error) override;
  uint32_t DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                           uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned,
                           platform::Overlapped* overlapped) override;
  uint32_t GetOverlappedResult(platform::UsbHandle device, platform::Overlapped* overlapped,
                               uint32_t* transferred, bool wait) override;
  uint32_t CancelIo(platform::UsbHandle device, platform::Overlapped* overlapped) override;
  platform::UsbHandle CreateManualResetEvent() override;
  void ResetEvent(platform::UsbHandle event) override;
  platform::UsbHandle CreateNamedMutex(const std::string& name) override;
  bool ReleaseMutex(platform::UsbHandle mutex) override;
  platform::WaitResult WaitForObject(platform::UsbHandle handle, uint32_t timeout_ms) override;
  void CloseHandle(platform::UsbHandle handle) override;

 private:
  enum class Kind { kDevice, kEvent, kMutex };
  struct Object {
    Kind kind;
    bool overlapped = false;  // devices
    bool signaled = false;    // events
    uint32_t owned = 0;       // mutexes: levels of ownership held
  };
  // The acknowledge read posted on one device handle.
  struct Read {
    platform::Overlapped* overlapped = nullptr;
    platform::UsbHandle event = platform::kNoHandle;
    uint8_t* out = nullptr;
    uint32_t out_size = 0;
    bool in_flight = false;
    bool arrives = false;  // completes when waited for; else only a cancel ends it
    std::vector<uint8_t> frame;
    uint32_t error = platform::kErrorSuccess;
    uint32_t transferred = 0;
  };

  bool Gone() const;
  bool IsCameraSet(platform::InterfaceSet set, uint32_t index) const;
  platform::UsbHandle NewObject(const Object& object);
  Object& Find(platform::UsbHandle handle, const char* what);
  uint32_t WriteCommand(const uint8_t* frame, uint32_t size);
  uint32_t PostRead(platform::UsbHandle device, uint8_t* out, uint32_t out_size,
                    platform::Overlapped* overlapped);
  std::vector<uint8_t> AcceptingAck() const;
  std::vector<uint8_t> ScriptedAck(uint8_t kind);
  void Complete(Read& read, uint32_t error);

  ScriptedCameraSetup setup_;
  std::vector<uint8_t> script_;
  ByteReader reader_;
  ScriptEnd end_;
  platform::UsbHandle next_handle_ = 0x100;
  std::map<platform::UsbHandle, Object> objects_;
  std::map<platform::UsbHandle, Read> reads_;  // by device handle
  int interface_sets_ = 0;
  uint32_t lock_waits_ = 0;
  bool gone_ = false;  // an acknowledge was wanted after the script's end
  bool fail_next_write_ = false;
  bool have_request_ = false;
  SentRequest last_request_;
  bool keep_requests_ = false;
  uint64_t frames_written_ = 0;
  std::vector<SentRequest> requests_;
};

// Installs a driver as the platform's while it lives.
class ScopedUsbDriver {
 public:
  explicit ScopedUsbDriver(platform::UsbDriver& driver)
      : previous_(platform::SetUsbDriver(&driver)) {}
  ~ScopedUsbDriver() { platform::SetUsbDriver(previous_); }
  ScopedUsbDriver(const ScopedUsbDriver&) = delete;
  ScopedUsbDriver& operator=(const ScopedUsbDriver&) = delete;

 private:
  platform::UsbDriver* previous_;
};

}  // namespace testsupport
