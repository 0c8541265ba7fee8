/*
 * Implements the benchmark's three driver doubles over platform::UsbDriverWrapper, telling frames
 * apart by the endpoint byte of a bulk transfer descriptor. The recording driver logs each command
 * write when it returns, keeps each pending acknowledge read in reads_ with its buffer, and logs
 * the read with its bytes once GetOverlappedResult reports it finished. Save and Load pass that
 * ordered log through a flat binary file. The replay driver consumes the log strictly in order
 * through Next, completes each read at the moment it is posted by filling the buffer and
 * signalling one of its own events, and sends every other call on to the wrapped driver.
 */
#include "AckReplay.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace qzbench {
namespace {

// The endpoint is read from byte 13 of the descriptor, so shorter inputs are never treated as bulk
// transfers.
constexpr uint32_t kDescriptorSize = 38;
// By the USB convention, a set high bit marks an IN endpoint: 0x02 carries commands to the camera
// and 0x82 brings acknowledges back.
constexpr uint8_t kCommandEndpoint = 0x02;
constexpr uint8_t kAckEndpoint = 0x82;

// The endpoint of a bulk transfer, or 0 for any other control code.
uint8_t BulkEndpoint(uint32_t code, const void* in, uint32_t in_size) {
  // A result of 0 matches neither endpoint, so callers pass such requests straight through.
  if (code != platform::kIoctlBulkTransfer || in == nullptr || in_size < kDescriptorSize) return 0;
  return static_cast<const uint8_t*>(in)[13];
}

}  // namespace

uint32_t CountingDriver::DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                                         uint32_t in_size, void* out, uint32_t out_size,
                                         uint32_t* returned, platform::Overlapped* overlapped) {
  // The frame is counted before forwarding, so a write that fails is counted too.
  if (BulkEndpoint(code, in, in_size) == kCommandEndpoint) ++frames;
  return UsbDriverWrapper::DeviceIoControl(device, code, in, in_size, out, out_size, returned,
                                           overlapped);
}

uint32_t RecordingDriver::DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                                          uint32_t in_size, void* out, uint32_t out_size,
                                          uint32_t* returned, platform::Overlapped* overlapped) {
  const uint8_t endpoint = BulkEndpoint(code, in, in_size);
  const uint32_t error = UsbDriverWrapper::DeviceIoControl(device, code, in, in_size, out, out_size,
                                                           returned, overlapped);
  // A write is logged with the error it returned and no bytes.
  if (endpoint == kCommandEndpoint) events_.push_back({DriverEvent::kWrite, error, {}});
  // Only reads that went pending on an overlapped request are remembered; their buffer is copied
  // later, when they complete.
  if (endpoint == kAckEndpoint && overlapped != nullptr && error == platform::kErrorIoPending)
    reads_[overlapped] = static_cast<uint8_t*>(out);
  return error;
}

uint32_t RecordingDriver::GetOverlappedResult(platform::UsbHandle device,
                                              platform::Overlapped* overlapped,
                                              uint32_t* transferred, bool wait) {
  uint32_t bytes = 0;
  // A local count is used, so the bytes are known even when the caller passes a null transferred.
  const uint32_t error = UsbDriverWrapper::GetOverlappedResult(device, overlapped, &bytes, wait);
  if (transferred != nullptr) *transferred = bytes;
  auto read = reads_.find(overlapped);
  // An incomplete result leaves the read in reads_, to be logged by a later call.
  if (read != reads_.end() && error != platform::kErrorIoIncomplete) {
    // A failed read is logged with no bytes; for example, error 0 with bytes 20 copies 20 bytes
    // from the posted buffer.
    std::vector<uint8_t> ack(read->second, read->second + (error == 0 ? bytes : 0));
    events_.push_back({DriverEvent::kRead, error, std::move(ack)});
    reads_.erase(read);
  }
  return error;
}

bool RecordingDriver::Save(const std::filesystem::path& file) const {
  // Each event is one kind byte, a 4-byte error, a 4-byte size, then size bytes, in host byte
  // order; trunc replaces any older record.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const DriverEvent& e : events_) {
    const uint32_t size = static_cast<uint32_t>(e.bytes.size());
    out.put(static_cast<char>(e.kind));
    out.write(reinterpret_cast<const char*>(&e.error), sizeof e.error);
    out.write(reinterpret_cast<const char*>(&size), sizeof size);
    out.write(reinterpret_cast<const char*>(e.bytes.data()), size);
  }
  // The stream state is checked once at the end, so any failed write makes the result false.
  return static_cast<bool>(out);
}

std::vector<DriverEvent> ReplayDriver::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<DriverEvent> events;
  for (int kind = in.get(); kind != EOF; kind = in.get()) {
    DriverEvent e{static_cast<DriverEvent::Kind>(kind), 0, {}};
    uint32_t size = 0;
    in.read(reinterpret_cast<char*>(&e.error), sizeof e.error);
    in.read(reinterpret_cast<char*>(&size), sizeof size);
    e.bytes.resize(size);
    in.read(reinterpret_cast<char*>(e.bytes.data()), size);
    // A record cut short at the end of the file is dropped, not returned half-filled.
    if (!in) break;
    events.push_back(std::move(e));
  }
  return events;
}

const DriverEvent* ReplayDriver::Next(DriverEvent::Kind kind) {
  // A kind mismatch does not advance next_, so once the run leaves the record every later call
  // fails too.
  if (next_ < events_.size() && events_[next_].kind == kind) return &events_[next_++];
  // Only the first divergence is kept; for example, a read asked while event 4 of 10 is a write
  // gives "the run left the record at event 4 of 10".
  if (divergence_.empty())
    divergence_ = "the run left the record at event " + std::to_string(next_) + " of " +
                  std::to_string(events_.size());
  return nullptr;
}

uint32_t ReplayDriver::DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                                       uint32_t in_size, void* out, uint32_t out_size,
                                       uint32_t* returned, platform::Overlapped* overlapped) {
  const uint8_t endpoint = BulkEndpoint(code, in, in_size);
  if (endpoint == kCommandEndpoint) {
    const DriverEvent* e = Next(DriverEvent::kWrite);
    if (e == nullptr) return platform::kErrorGenFailure;
    // The whole out_size is reported as returned, whatever the recorded write did.
    if (returned != nullptr) *returned = out_size;
    return e->error;
  }
  if (endpoint == kAckEndpoint && overlapped != nullptr) {
    const DriverEvent* e = Next(DriverEvent::kRead);
    if (e == nullptr) return platform::kErrorGenFailure;
    // At most out_size bytes are copied; a longer recorded answer is cut, and a shorter one leaves
    // the rest of the buffer as it was.
    std::copy_n(e->bytes.data(), std::min<size_t>(out_size, e->bytes.size()),
                static_cast<uint8_t*>(out));
    // The read is finished at once: its event is set so a wait returns signalled, yet it reports
    // pending so the caller still collects the result through GetOverlappedResult.
    completed_[overlapped] = e;
    events_set_[overlapped->event] = true;
    return platform::kErrorIoPending;
  }
  return UsbDriverWrapper::DeviceIoControl(device, code, in, in_size, out, out_size, returned,
                                           overlapped);
}

uint32_t ReplayDriver::GetOverlappedResult(platform::UsbHandle device,
                                           platform::Overlapped* overlapped, uint32_t* transferred,
                                           bool wait) {
  // An overlapped that this double did not complete goes to the wrapped driver.
  auto done = completed_.find(overlapped);
  if (done == completed_.end())
    return UsbDriverWrapper::GetOverlappedResult(device, overlapped, transferred, wait);
  const DriverEvent* e = done->second;
  // The entry is erased, so a second query for the same overlapped goes to the wrapped driver.
  completed_.erase(done);
  // The recorded size is reported, even when fewer bytes fit the caller's buffer.
  if (transferred != nullptr) *transferred = static_cast<uint32_t>(e->bytes.size());
  return e->error;
}

uint32_t ReplayDriver::CancelIo(platform::UsbHandle, platform::Overlapped*) {
  return platform::kErrorNotFound;  // every read completed when it was posted
}

platform::UsbHandle ReplayDriver::CreateManualResetEvent() {
  // The double's own handles count up from 1 << 62; events_set_ decides which handles belong to
  // it.
  const platform::UsbHandle event = next_event_++;
  // A new event starts unsignalled.
  events_set_[event] = false;
  return event;
}

void ReplayDriver::ResetEvent(platform::UsbHandle event) {
  auto it = events_set_.find(event);
  // Handles the double does not own are ignored here, not forwarded.
  if (it != events_set_.end()) it->second = false;
}

platform::WaitResult ReplayDriver::WaitForObject(platform::UsbHandle object, uint32_t timeout_ms) {
  auto it = events_set_.find(object);
  if (it == events_set_.end()) return UsbDriverWrapper::WaitForObject(object, timeout_ms);
  // The double's events never block: timeout_ms is ignored, and an unsignalled event returns
  // kTimeout at once.
  return it->second ? platform::WaitResult::kSignaled : platform::WaitResult::kTimeout;
}

void ReplayDriver::CloseHandle(platform::UsbHandle handle) {
  // erase returns 0 for a handle that is not the double's own, and only then does the platform
  // close it.
  if (events_set_.erase(handle) == 0) UsbDriverWrapper::CloseHandle(handle);
}

}  // namespace qzbench
