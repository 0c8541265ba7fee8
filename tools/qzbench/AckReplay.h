#pragma once
// Driver doubles of the benchmark, over the USB driver of the simulated
// platform: one counts the command frames of a run, one records what the
// camera answered, and one answers a later run of the same operation at once
// from that record, so that run costs the updater's own work and nothing of
// the camera's emulation. Finding, opening and locking the camera still go to
// the platform's driver.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/usb_driver.h"

namespace qzbench {

// One outcome the camera's side gave the host: a command frame written, or
// an acknowledge read completed.
struct DriverEvent {
  enum Kind : uint8_t { kWrite = 'W', kRead = 'R' };
  Kind kind;
  uint32_t error;
  std::vector<uint8_t> bytes;  // the acknowledge read
};

// Counts the command frames written to the cameras.
class CountingDriver : public platform::UsbDriverWrapper {
 public:
  using UsbDriverWrapper::UsbDriverWrapper;
  uint32_t DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                           uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned,
                           platform::Overlapped* overlapped) override;
  uint64_t frames = 0;
};

// Records every frame write and acknowledge read in order.
class RecordingDriver : public platform::UsbDriverWrapper {
 public:
  using UsbDriverWrapper::UsbDriverWrapper;
  uint32_t DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                           uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned,
                           platform::Overlapped* overlapped) override;
  uint32_t GetOverlappedResult(platform::UsbHandle device, platform::Overlapped* overlapped,
                               uint32_t* transferred, bool wait) override;
  // Writes the record; false when it cannot.
  bool Save(const std::filesystem::path& file) const;

 private:
  std::map<platform::Overlapped*, uint8_t*> reads_;  // posted, with their buffers
  std::vector<DriverEvent> events_;
};

// Answers frame writes and acknowledge reads from a record, at once.
class ReplayDriver : public platform::UsbDriverWrapper {
 public:
  ReplayDriver(platform::UsbDriver& target, std::vector<DriverEvent> events)
      : UsbDriverWrapper(target), events_(std::move(events)) {}
  static std::vector<DriverEvent> Load(const std::filesystem::path& file);

  uint32_t DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                           uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned,
                           platform::Overlapped* overlapped) override;
  uint32_t GetOverlappedResult(platform::UsbHandle device, platform::Overlapped* overlapped,
                               uint32_t* transferred, bool wait) override;
  uint32_t CancelIo(platform::UsbHandle device, platform::Overlapped* overlapped) override;
  platform::UsbHandle CreateManualResetEvent() override;
  void ResetEvent(platform::UsbHandle event) override;
  platform::WaitResult WaitForObject(platform::UsbHandle object, uint32_t timeout_ms) override;
  void CloseHandle(platform::UsbHandle handle) override;

  // Empty while the run asked exactly what the record answers.
  const std::string& divergence() const { return divergence_; }

 private:
  const DriverEvent* Next(DriverEvent::Kind kind);

  std::vector<DriverEvent> events_;
  size_t next_ = 0;
  std::map<platform::UsbHandle, bool> events_set_;  // the double's own events
  platform::UsbHandle next_event_ = platform::UsbHandle{1} << 62;
  std::map<platform::Overlapped*, const DriverEvent*> completed_;
  std::string divergence_;
};

}  // namespace qzbench
