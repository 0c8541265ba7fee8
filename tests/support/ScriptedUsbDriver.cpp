/*
 * A fake USB driver plays a camera from a byte script and checks how the transport uses it,
 * aborting on any broken rule. Enumeration shows one camera interface under one of two classes.
 * Handles for the device, events and a named mutex live in objects_, and all of them must be
 * closed again before CheckQuiescent. Command writes are checked and kept as the last request.
 * Each acknowledge read takes one answer from the script and builds its frame at once, but copies
 * that frame into the caller's buffer only on completion: through a wait, GetOverlappedResult, a
 * pipe abort or CancelIo. The script's end either makes the device gone or accepts everything.
 */
#include "tests/support/ScriptedUsbDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/little_endian.h"
#include "platform/clock.h"

namespace testsupport {
namespace {

using platform::kNoHandle;

constexpr platform::Guid kFx3DriverClass{
    0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x59}};
constexpr platform::Guid kCameraDriverClass{
    0x6D3494EF, 0x7256, 0x4641, {0x9C, 0xF3, 0x4E, 0x29, 0xC7, 0x3D, 0xFB, 0x25}};
constexpr platform::InterfaceSet kFx3DriverSet = 1;
constexpr platform::InterfaceSet kCameraDriverSet = 2;

constexpr uint32_t kFramePrefix = 0x55335670;
constexpr uint16_t kCommandId = 0x003F;
// WriteCommand reads fields up to the 16-bit data length at offset 20, and the payload follows
// those 22 bytes.
constexpr uint32_t kCommandHeader = 22;
constexpr uint32_t kAckHeader = 12;
// A bulk-transfer descriptor must hold at least this many bytes, though only byte 13, the
// endpoint, is read from it.
constexpr uint32_t kDescriptorSize = 38;
constexpr uint8_t kCommandEndpoint = 0x02;
constexpr uint8_t kAckEndpoint = 0x82;
constexpr uint16_t kDirectionRead = 1;
// Longest acknowledge a script can give: a USB3 packet.
constexpr uint32_t kAckMax = 1024;

// A multi-string: one location path, then the empty string that ends the list.
constexpr char kLocationPaths[] = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)\0";
constexpr char kLocationInformation[] = "Port_#0003.Hub_#0001";

// A broken rule is a fault of the code under test: abort, which a fuzzer
// takes for a crash and keeps the input of.
[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "DRIVER RULE BROKEN: the transport %s\n", what);
  std::abort();
}

std::vector<uint8_t> AckFrame(uint16_t status, uint16_t length, uint16_t request_id,
                              const std::vector<uint8_t>& data) {
  // The frame is the 12-byte header plus data; the length field is written as given and need not
  // match data.size().
  std::vector<uint8_t> frame(kAckHeader + data.size());
  WriteLe32(&frame[0], kFramePrefix);
  WriteLe16(&frame[4], status);
  WriteLe16(&frame[6], kCommandId);
  WriteLe16(&frame[8], length);
  WriteLe16(&frame[10], request_id);
  std::copy(data.begin(), data.end(), frame.begin() + kAckHeader);
  return frame;
}

}  // namespace

// GetInterfacePath hands out this path, and OpenDevice accepts no other.
const char* const ScriptedUsbDriver::kDevicePath =
    "\\\\?\\usb#vid_2a0b&pid_00f3#fuzz#{ae18aa60-7f6a-11d4-97dd-00010229b959}";

// Bits 0 to 2 of flags choose USB2 speed, the second class and failing location paths. The low six
// bits of lock give which mutex wait fails, counted from 1, and its top two bits pick the result;
// lock 0x85 makes the fifth wait report kFailed.
ScriptedCameraSetup ScriptedCameraSetup::FromBytes(uint8_t flags, uint8_t lock) {
  ScriptedCameraSetup setup;
  setup.usb2 = (flags & 1) != 0;
  setup.second_class = (flags & 2) != 0;
  setup.location_information = (flags & 4) != 0;
  setup.lock_fault_wait = lock & 0x3F;
  constexpr platform::WaitResult kFaults[4] = {
      platform::WaitResult::kTimeout, platform::WaitResult::kAbandoned,
      platform::WaitResult::kFailed, platform::WaitResult::kTimeout};
  setup.lock_fault = kFaults[lock >> 6];
  return setup;
}

ScriptedUsbDriver::ScriptedUsbDriver(const ScriptedCameraSetup& setup, std::vector<uint8_t> script,
                                     ScriptEnd end)
    : setup_(setup),
      script_(std::move(script)),
      reader_(script_.data(), script_.size()),
      end_(end) {}

ScriptedUsbDriver::~ScriptedUsbDriver() = default;

void ScriptedUsbDriver::CheckQuiescent() const {
  // Snapshots are checked first, then only the first handle still open, so each run reports one
  // fault.
  if (interface_sets_ != 0) Fault("keeps an interface snapshot it never released");
  if (objects_.empty()) return;
  const Object& object = objects_.begin()->second;
  // A held lock is reported before the fact that the same lock's handle is still open.
  if (object.kind == Kind::kMutex && object.owned != 0) Fault("ends holding the device lock");
  Fault(object.kind == Kind::kDevice  ? "leaves a device handle open"
        : object.kind == Kind::kEvent ? "leaves an event open"
                                      : "leaves the device lock's handle open");
}

bool ScriptedUsbDriver::Gone() const {
  return gone_;
}

// --- Device interfaces

platform::InterfaceSet ScriptedUsbDriver::GetPresentInterfaces(
    const platform::Guid& interface_class) {
  // Each snapshot taken raises the count that DestroyInterfaceSet lowers; an unknown class gives
  // kNoInterfaceSet and counts nothing.
  if (interface_class == kFx3DriverClass) {
    ++interface_sets_;
    return kFx3DriverSet;
  }
  if (interface_class == kCameraDriverClass) {
    ++interface_sets_;
    return kCameraDriverSet;
  }
  return platform::kNoInterfaceSet;
}

bool ScriptedUsbDriver::IsCameraSet(platform::InterfaceSet set, uint32_t index) const {
  // Only index 0 of the set chosen by second_class holds the camera; the other set looks empty.
  return index == 0 && set == (setup_.second_class ? kCameraDriverSet : kFx3DriverSet);
}

uint32_t ScriptedUsbDriver::EnumInterface(platform::InterfaceSet set, uint32_t index) {
  return IsCameraSet(set, index) ? platform::kErrorSuccess : platform::kErrorNoMoreItems;
}

uint32_t ScriptedUsbDriver::GetInterfacePath(platform::InterfaceSet set, uint32_t index,
                                             std::string& path) {
  if (!IsCameraSet(set, index)) return platform::kErrorNoMoreItems;
  path = kDevicePath;
  return platform::kErrorSuccess;
}

uint32_t ScriptedUsbDriver::GetDeviceProperty(platform::InterfaceSet set, uint32_t index,
                                              platform::DeviceProperty property, uint8_t* buffer,
                                              uint32_t size, uint32_t* required_size) {
  if (!IsCameraSet(set, index)) return platform::kErrorNoMoreItems;
  const char* value = kLocationInformation;
  uint32_t value_size = sizeof kLocationInformation;
  // With location_information set, location paths fail with invalid data, and only the location
  // information string can be read.
  if (property == platform::DeviceProperty::kLocationPaths) {
    if (setup_.location_information) return platform::kErrorInvalidData;
    value = kLocationPaths;
    value_size = sizeof kLocationPaths;
  }
  // The needed size is reported even when the buffer is too small, so a caller can ask first with
  // no buffer and again with one.
  if (required_size != nullptr) *required_size = value_size;
  // sizeof counts the final NUL, and for kLocationPaths also the second NUL that ends the list.
  if (buffer == nullptr || size < value_size) return platform::kErrorInsufficientBuffer;
  std::memcpy(buffer, value, value_size);
  return platform::kErrorSuccess;
}

void ScriptedUsbDriver::DestroyInterfaceSet(platform::InterfaceSet set) {
  if (set == platform::kNoInterfaceSet) return;
  if (interface_sets_ == 0) Fault("releases an interface snapshot twice");
  --interface_sets_;
}

// --- Handles

platform::UsbHandle ScriptedUsbDriver::NewObject(const Object& object) {
  // Handles come from a rising counter, so a closed handle's value is not handed out again and any
  // later use of it is caught by Find.
  const platform::UsbHandle handle = next_handle_++;
  objects_.emplace(handle, object);
  return handle;
}

// Any handle that is not open, including one already closed, aborts with the caller's message.
ScriptedUsbDriver::Object& ScriptedUsbDriver::Find(platform::UsbHandle handle, const char* what) {
  const auto it = objects_.find(handle);
  if (it == objects_.end()) Fault(what);
  return it->second;
}

platform::UsbHandle ScriptedUsbDriver::OpenDevice(const std::string& path, bool overlapped,
                                                  uint32_t* error) {
  if (path != kDevicePath) {
    if (error != nullptr) *error = platform::kErrorFileNotFound;
    return kNoHandle;
  }
  // The overlapped flag is kept so that transfers can check commands go through the plain handle
  // and acknowledge reads through the overlapped one.
  return NewObject({Kind::kDevice, overlapped});
}

platform::UsbHandle ScriptedUsbDriver::CreateManualResetEvent() {
  return NewObject({Kind::kEvent});
}

void ScriptedUsbDriver::ResetEvent(platform::UsbHandle event) {
  Object& object = Find(event, "resets an event that is not open");
  if (object.kind != Kind::kEvent) Fault("resets a handle that is no event");
  object.signaled = false;
}

platform::UsbHandle ScriptedUsbDriver::CreateNamedMutex(const std::string& name) {
  // Windows takes no backslash in the name of a local mutex.
  if (name.empty() || name.find('\\') != std::string::npos) return kNoHandle;
  return NewObject({Kind::kMutex});
}

bool ScriptedUsbDriver::ReleaseMutex(platform::UsbHandle mutex) {
  Object& object = Find(mutex, "releases a lock whose handle is not open");
  if (object.kind != Kind::kMutex) Fault("releases a handle that is no mutex");
  // owned counts acquisitions: each granted wait adds one and each release takes one away.
  if (object.owned == 0) Fault("releases the device lock without holding it");
  --object.owned;
  return true;
}

void ScriptedUsbDriver::CloseHandle(platform::UsbHandle handle) {
  if (handle == kNoHandle) return;
  const Object& object = Find(handle, "closes a handle that is not open");
  switch (object.kind) {
    case Kind::kDevice: {
      // Closing a device drops a finished read that was never collected, but a read still in
      // flight is a fault.
      const auto read = reads_.find(handle);
      if (read != reads_.end()) {
        if (read->second.in_flight) Fault("closes a device with an acknowledge read in flight");
        reads_.erase(read);
      }
      break;
    }
    case Kind::kEvent:
      // Only an event still serving an in-flight read is a fault to close; the event of a finished
      // read may close.
      for (const auto& [device, read] : reads_)
        if (read.in_flight && read.event == handle)
          Fault("closes the event of an acknowledge read in flight");
      break;
    case Kind::kMutex:
      if (object.owned != 0) Fault("closes the device lock while holding it");
      break;
  }
  objects_.erase(handle);
}

platform::WaitResult ScriptedUsbDriver::WaitForObject(platform::UsbHandle handle,
                                                      uint32_t timeout_ms) {
  Object& object = Find(handle, "waits for a handle that is not open");
  if (object.kind == Kind::kMutex) {
    // Every wait on any mutex handle counts, so lock_fault_wait picks the nth mutex wait overall.
    ++lock_waits_;
    if (lock_waits_ == setup_.lock_fault_wait) {
      // An abandoned wait still hands over ownership, which must be released later; a timeout
      // sleeps out the full wait, and a failure grants nothing.
      if (setup_.lock_fault == platform::WaitResult::kAbandoned) ++object.owned;
      if (setup_.lock_fault == platform::WaitResult::kTimeout) platform::SleepMs(timeout_ms);
      return setup_.lock_fault;
    }
    ++object.owned;
    return platform::WaitResult::kSignaled;
  }
  if (object.kind != Kind::kEvent) Fault("waits for a device handle");
  // A wait is where an arriving read completes: its frame is copied and its event signaled, so
  // waiting on an unsignaled event delivers a pending acknowledge.
  if (!object.signaled) {
    for (auto& [device, read] : reads_)
      if (read.in_flight && read.event == handle && read.arrives)
        Complete(read, platform::kErrorSuccess);
  }
  if (object.signaled) return platform::WaitResult::kSignaled;
  // A read that never arrives leaves the event unsignaled, so the call sleeps out the whole
  // timeout before it reports kTimeout.
  platform::SleepMs(timeout_ms);
  return platform::WaitResult::kTimeout;
}

// --- Transfers

uint32_t ScriptedUsbDriver::DeviceIoControl(platform::UsbHandle device, uint32_t code,
                                            const void* in, uint32_t in_size, void* out,
                                            uint32_t out_size, uint32_t* returned,
                                            platform::Overlapped* overlapped) {
  const Object& object = Find(device, "sends an I/O control to a handle that is not open");
  if (object.kind != Kind::kDevice) Fault("sends an I/O control to a handle that is no device");
  // returned starts at 0 so that a failed call reports no bytes.
  if (returned != nullptr) *returned = 0;
  const uint8_t* in_bytes = static_cast<const uint8_t*>(in);
  switch (code) {
    case platform::kIoctlBulkTransfer: {
      if (in_bytes == nullptr || in_size < kDescriptorSize || out == nullptr)
        return platform::kErrorInvalidParameter;
      const uint8_t endpoint = in_bytes[13];
      if (endpoint == kCommandEndpoint) {
        // Commands must go synchronously on the plain handle, and acknowledges must be read with
        // overlapped I/O on the overlapped handle.
        if (overlapped != nullptr || object.overlapped)
          Fault("writes a command frame on the overlapped handle");
        // The frame to send is read from out, and its size is out_size.
        const uint32_t error = WriteCommand(static_cast<const uint8_t*>(out), out_size);
        if (error == platform::kErrorSuccess && returned != nullptr) *returned = out_size;
        return error;
      }
      if (endpoint == kAckEndpoint) {
        if (overlapped == nullptr || !object.overlapped)
          Fault("reads an acknowledge without overlapped I/O");
        return PostRead(device, static_cast<uint8_t*>(out), out_size, overlapped);
      }
      return platform::kErrorInvalidParameter;
    }
    case platform::kIoctlDeviceSpeed: {
      // Speed queries fail once the device is gone; otherwise USB2 setups report high speed and
      // all others super speed.
      if (Gone()) return platform::kErrorDeviceNotConnected;
      if (out == nullptr || out_size < 4) return platform::kErrorInvalidParameter;
      WriteLe32(static_cast<uint8_t*>(out),
                setup_.usb2 ? platform::kSpeedHigh : platform::kSpeedSuper);
      if (returned != nullptr) *returned = 4;
      return platform::kErrorSuccess;
    }
    case platform::kIoctlAbortPipe:
      if (in_bytes == nullptr || in_size < 1) return platform::kErrorInvalidParameter;
      if (in_bytes[0] == kAckEndpoint) {
        // Aborting the acknowledge pipe completes every in-flight read, on any device handle, as
        // aborted and signals its event.
        for (auto& [handle, read] : reads_)
          if (read.in_flight) Complete(read, platform::kErrorOperationAborted);
      }
      return platform::kErrorSuccess;
    case platform::kIoctlResetPipe:
      if (in_bytes == nullptr || in_size < 1) return platform::kErrorInvalidParameter;
      return platform::kErrorSuccess;
    case platform::kIoctlResetParentPort:
      return platform::kErrorSuccess;
    default:
      return platform::kErrorInvalidFunction;
  }
}

uint32_t ScriptedUsbDriver::WriteCommand(const uint8_t* frame, uint32_t size) {
  // These checks run before any scripted failure, so a malformed frame is caught even on a write
  // that would fail. The length must be size minus 12, so a 30-byte frame needs 18.
  if (size < kCommandHeader) Fault("writes a command frame shorter than its header");
  if (ReadLe32(frame) != kFramePrefix || ReadLe16(frame + 6) != kCommandId)
    Fault("writes a command frame without its prefix or command id");
  if (ReadLe16(frame + 8) != size - 12) Fault("writes a command frame whose length field is wrong");
  // A failure asked for by the previous answer hits this one write only, and no request is stored
  // for it.
  if (fail_next_write_) {
    fail_next_write_ = false;
    return platform::kErrorGenFailure;
  }
  if (Gone()) return platform::kErrorDeviceNotConnected;
  ++frames_written_;
  SentRequest request;
  request.request_id = ReadLe16(frame + 10);
  request.direction = ReadLe16(frame + 12);
  // The 16-bit field at offset 14 is cut to its low byte to give the request code.
  request.code = static_cast<uint8_t>(ReadLe16(frame + 14));
  request.value = ReadLe16(frame + 16);
  request.index = ReadLe16(frame + 18);
  request.data_length = ReadLe16(frame + 20);
  // Whole requests with their payload are kept only when keep_requests_ is set, while
  // last_request_ is always updated, and answers take their id from it.
  if (keep_requests_) {
    request.payload.assign(frame + kCommandHeader, frame + size);
    requests_.push_back(request);
  }
  last_request_ = std::move(request);
  have_request_ = true;
  return platform::kErrorSuccess;
}

uint32_t ScriptedUsbDriver::PostRead(platform::UsbHandle device, uint8_t* out, uint32_t out_size,
                                     platform::Overlapped* overlapped) {
  // reads_ holds at most one read per device handle; operator[] makes a fresh entry the first
  // time.
  Read& read = reads_[device];
  if (read.in_flight) Fault("posts an acknowledge read while another is in flight");
  if (overlapped->event == kNoHandle) Fault("posts an acknowledge read without an event");
  if (Find(overlapped->event, "posts a read with an event that is not open").kind != Kind::kEvent)
    Fault("posts a read whose event is no event");
  // With ScriptEnd::kGone, the first read posted after the script runs out makes the device gone
  // for good, so later speed queries and writes fail as well.
  if (end_ == ScriptEnd::kGone && reader_.empty()) gone_ = true;
  if (Gone()) return platform::kErrorDeviceNotConnected;
  // The reset keeps nothing from a finished but uncollected read.
  read = Read{};
  read.overlapped = overlapped;
  read.event = overlapped->event;
  read.out = out;
  read.out_size = out_size;
  // With kAcceptAll and an empty script, every read gets a successful acknowledge for the last
  // request.
  if (end_ == ScriptEnd::kAcceptAll && reader_.empty()) {
    read.arrives = true;
    read.frame = AcceptingAck();
  } else {
    // The low two bits of the kind byte pick the answer, and kNextWriteFails can come with any of
    // them; an arriving answer's frame is read from the script here, when the read is posted.
    const uint8_t kind = reader_.U8();
    if ((kind & answer::kNextWriteFails) != 0) fail_next_write_ = true;
    switch (kind & 3) {
      case answer::kTimesOut:
        break;
      case answer::kCannotPost:
        // The entry stays not in flight, so a later post on the same device is allowed.
        return platform::kErrorGenFailure;
      default:
        read.arrives = true;
        read.frame = ScriptedAck(kind);
        break;
    }
  }
  read.in_flight = true;
  // The driver writes the acknowledge when it arrives, not now: a buffer the
  // transport lets go of too early is caught when it does.
  return platform::kErrorIoPending;
}

std::vector<uint8_t> ScriptedUsbDriver::AcceptingAck() const {
  // A read request gets zeroed data of its requested length, capped so that header and data fit in
  // kAckMax: a request for 2000 bytes gets 1012. Any other direction gets no data.
  const uint16_t length = last_request_.direction == kDirectionRead
                              ? std::min<uint16_t>(last_request_.data_length, kAckMax - kAckHeader)
                              : 0;
  return AckFrame(0, length, last_request_.request_id, std::vector<uint8_t>(length, 0));
}

std::vector<uint8_t> ScriptedUsbDriver::ScriptedAck(uint8_t kind) {
  // A whole frame is a 16-bit size followed by that many bytes, capped at kAckMax; no header is
  // built, so the transport gets the bytes just as they stand.
  if ((kind & answer::kWhole) != 0) return reader_.Bytes(std::min<size_t>(reader_.U16(), kAckMax));
  const uint16_t status = reader_.U16();
  const uint16_t length = reader_.U16();
  // Without kCounted, the data count equals the length field; with it, the count comes separately,
  // so the frame's field and its size can differ.
  const uint16_t count = (kind & answer::kCounted) != 0 ? reader_.U16() : length;
  std::vector<uint8_t> data = reader_.Bytes(std::min<uint32_t>(count, kAckMax - kAckHeader));
  // The id is taken from the last request, or 0 if none was written; kStale makes it one less, so
  // 0 wraps to 0xFFFF.
  uint16_t request_id = have_request_ ? last_request_.request_id : 0;
  if ((kind & answer::kStale) != 0) --request_id;
  return AckFrame(status, length, request_id, data);
}

void ScriptedUsbDriver::Complete(Read& read, uint32_t error) {
  read.in_flight = false;
  read.error = error;
  read.transferred = 0;
  if (error == platform::kErrorSuccess) {
    // At most out_size bytes are copied, so a frame longer than the posted buffer is cut, and
    // transferred reports only what fit.
    read.transferred = std::min<uint32_t>(static_cast<uint32_t>(read.frame.size()), read.out_size);
    if (read.transferred > 0) std::memcpy(read.out, read.frame.data(), read.transferred);
  }
  // The event must still be open when its read completes, so closing it first is a fault.
  Find(read.event, "lets an acknowledge read complete after closing its event").signaled = true;
}

uint32_t ScriptedUsbDriver::GetOverlappedResult(platform::UsbHandle device,
                                                platform::Overlapped* overlapped,
                                                uint32_t* transferred, bool wait) {
  const auto it = reads_.find(device);
  if (it == reads_.end() || it->second.overlapped != overlapped)
    Fault("asks for the result of a read it never posted");
  Read& read = it->second;
  if (read.in_flight) {
    if (!wait) return platform::kErrorIoIncomplete;
    // An unbounded wait on a read whose answer times out would never end, so it is treated as a
    // fault.
    if (!read.arrives) Fault("waits without bound for an acknowledge that never comes");
    Complete(read, platform::kErrorSuccess);
  }
  if (transferred != nullptr) *transferred = read.transferred;
  const uint32_t error = read.error;
  // A result can be taken only once: asking again for the same device finds no read and aborts.
  reads_.erase(it);
  return error;
}

uint32_t ScriptedUsbDriver::CancelIo(platform::UsbHandle device, platform::Overlapped* overlapped) {
  const auto it = reads_.find(device);
  // A null Overlapped cancels whatever read is in flight on the device; a given one must match
  // that read.
  if (it == reads_.end() || !it->second.in_flight ||
      (overlapped != nullptr && it->second.overlapped != overlapped))
    return platform::kErrorNotFound;
  // The read completes as aborted and signals its event, and its result stays there for
  // GetOverlappedResult to collect.
  Complete(it->second, platform::kErrorOperationAborted);
  return platform::kErrorSuccess;
}

}  // namespace testsupport
