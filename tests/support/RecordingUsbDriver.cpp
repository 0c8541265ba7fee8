/*
 * Records, around a real USB driver, the camera's side of a conversation as a byte script. Each
 * call goes to the wrapped driver first, and only then is its result examined. Command writes on
 * endpoint 0x02 note the request id and code. Acknowledge reads on endpoint 0x82 are tracked by
 * their Overlapped until a timeout, a completion or a failure decides which answer is appended.
 * Every answer starts with a kind byte, which a later failed write can still mark.
 */
#include "tests/support/RecordingUsbDriver.h"

#include "common/little_endian.h"
#include "tests/support/ScriptedUsbDriver.h"

namespace testsupport {
namespace {

constexpr uint32_t kFramePrefix = 0x55335670;
constexpr uint16_t kCommandId = 0x003F;
// Bytes before an acknowledge's data: the code reads the status at 4, the command id at 6, the
// length at 8 and the request id at 10.
constexpr uint32_t kAckHeader = 12;

void Put16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

// Remembers where this kind byte sits, so that a write failing afterwards can OR kNextWriteFails
// into it.
void RecordingUsbDriver::Answer(uint8_t kind) {
  last_answer_ = script_.size();
  script_.push_back(kind);
}

void RecordingUsbDriver::RecordFrame(const uint8_t* frame, uint32_t size) {
  // A frame that answers the last command (or the one before) gets its header
  // from the replaying driver, which numbers requests its own way; any other
  // (a corrupt one) is written whole.
  if (size >= kAckHeader && ReadLe32(frame) == kFramePrefix && ReadLe16(frame + 6) == kCommandId) {
    const uint16_t id = ReadLe16(frame + 10);
    // The 16-bit subtraction wraps, so after request id 0 the one before is taken as 0xFFFF.
    if (id == last_request_id_ || id == static_cast<uint16_t>(last_request_id_ - 1)) {
      const uint32_t count = size - kAckHeader;
      // When the length field differs from the bytes that came, the real count is stored too, so
      // the replay can rebuild a frame whose field and size disagree; e.g. a 20-byte frame with
      // length field 4 holds 8 bytes of data and is recorded with count 8.
      const bool counted = ReadLe16(frame + 8) != count;
      Answer(static_cast<uint8_t>((id == last_request_id_ ? answer::kArrives : answer::kStale) |
                                  (counted ? answer::kCounted : 0)));
      script_.insert(script_.end(), frame + 4, frame + 6);   // status
      script_.insert(script_.end(), frame + 8, frame + 10);  // length
      if (counted) Put16(script_, static_cast<uint16_t>(count));
      script_.insert(script_.end(), frame + kAckHeader, frame + size);
      return;
    }
  }
  Answer(answer::kWhole);
  Put16(script_, static_cast<uint16_t>(size));
  script_.insert(script_.end(), frame, frame + size);
}

uint32_t RecordingUsbDriver::DeviceIoControl(platform::UsbHandle device, uint32_t code,
                                             const void* in, uint32_t in_size, void* out,
                                             uint32_t out_size, uint32_t* returned,
                                             platform::Overlapped* overlapped) {
  const uint32_t error = UsbDriverWrapper::DeviceIoControl(device, code, in, in_size, out, out_size,
                                                           returned, overlapped);
  // Only bulk transfers whose descriptor is long enough to hold byte 13, the endpoint, are
  // recorded; every other call passes through unchanged.
  if (code != platform::kIoctlBulkTransfer || in == nullptr || in_size < 14) return error;
  const uint8_t endpoint = static_cast<const uint8_t*>(in)[13];
  if (endpoint == 0x02) {
    // On a successful write the sent frame is in out, so the request id and the request code are
    // read from it at offsets 10 and 14.
    if (error == platform::kErrorSuccess && out_size >= 22) {
      last_request_id_ = ReadLe16(static_cast<const uint8_t*>(out) + 10);
      request_codes_.push_back(static_cast<const uint8_t*>(out)[14]);
    } else if (error != platform::kErrorSuccess && last_answer_ != SIZE_MAX) {
      // A failed write marks the answer recorded just before it, which the replay reads ahead of
      // that write.
      script_[last_answer_] |= answer::kNextWriteFails;
    }
  } else if (endpoint == 0x82 && overlapped != nullptr) {
    // A read that is pending or already done is kept under its Overlapped until its result is
    // asked for; a read that cannot even be posted is recorded at once.
    if (error == platform::kErrorIoPending || error == platform::kErrorSuccess)
      posted_[overlapped] = Posted{static_cast<const uint8_t*>(out), overlapped->event, false};
    else
      Answer(answer::kCannotPost);
  }
  return error;
}

platform::WaitResult RecordingUsbDriver::WaitForObject(platform::UsbHandle object,
                                                       uint32_t timeout_ms) {
  const platform::WaitResult result = UsbDriverWrapper::WaitForObject(object, timeout_ms);
  // A timeout is recorded once for each posted read on that event, so waiting again on the same
  // event adds no second answer.
  if (result == platform::WaitResult::kTimeout) {
    for (auto& [overlapped, posted] : posted_) {
      if (posted.event != object || posted.recorded) continue;
      Answer(answer::kTimesOut);
      posted.recorded = true;
    }
  }
  return result;
}

uint32_t RecordingUsbDriver::GetOverlappedResult(platform::UsbHandle device,
                                                 platform::Overlapped* overlapped,
                                                 uint32_t* transferred, bool wait) {
  uint32_t count = 0;
  const uint32_t error = UsbDriverWrapper::GetOverlappedResult(device, overlapped, &count, wait);
  if (transferred != nullptr) *transferred = count;
  const auto it = posted_.find(overlapped);
  // Reads not posted through this wrapper, and results that are not in yet, pass through without
  // being recorded.
  if (it == posted_.end() || error == platform::kErrorIoIncomplete) return error;
  if (!it->second.recorded) {
    if (error == platform::kErrorSuccess)
      RecordFrame(it->second.out, count);
    else
      Answer(answer::kTimesOut);  // cancelled before it came
  }
  // The entry is dropped once its result is taken, so the same Overlapped can carry the next read.
  posted_.erase(it);
  return error;
}

}  // namespace testsupport
