/*
 * Models one camera for this process. The constructor ties a Usb3CameraStore, a BusMember and an
 * Fx3Controller to the folder. CommandFrame checks a frame, applies the counting faults, times it
 * on the shared bus, has the controller handle it and queues acknowledges with their device
 * arrival times in acks_. Tick and Restart apply a scheduled restart by counting up boot_count in
 * camera.json. SyncBoot then clears this process's per-boot state in every process that sees the
 * count move. Usb3CameraAt keeps one model per folder.
 */
#include "simulator/usb3/VirtualUsb3Camera.h"
#include "simulator/usb3/CameraBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "simulator/VirtualClock.h"
#include "simulator/usb3/DeviceTime.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

// The first four bytes of every frame, written as two little-endian halves, low half first; a
// corrupt acknowledge flips its lowest bit.
constexpr uint32_t kPrefix = 0x55335670;
constexpr uint16_t kCommandId = 0x003F;
constexpr uint16_t kStatusAnswer = 0x0000;
constexpr uint16_t kStatusPending = 0x0088;
constexpr uint16_t kStatusRefused = 0x008A;

// Bus timing: each transfer costs a fixed part and a part per byte; the
// controller needs a while to turn a command into its answer. A request the
// controller needs longer than this for is first answered with a pending
// acknowledge, so that the host keeps waiting.
constexpr uint64_t kTransferUsUsb3 = 25;
constexpr uint64_t kTransferUsUsb2 = 125;
constexpr uint64_t kTurnaroundUs = 50;
// 900 ms: an answer due later than this after its first acknowledge slot gets an extra pending
// acknowledge.
constexpr uint64_t kPendingAfterUs = 900000;

// Integer division drops small sizes: a 12-byte acknowledge costs 25 us at USB 3 and 125 us at USB
// 2.0, and 4000 bytes cost 35 us and 225 us.
uint64_t TransferUs(uint64_t bytes, bool usb2) {
  // 2.5 ns a byte at USB 3, 25 ns at USB 2.0.
  return usb2 ? kTransferUsUsb2 + bytes / 40 : kTransferUsUsb3 + bytes / 400;
}

// The length field is whatever the caller passes, not derived from data, so pending acknowledges
// can carry a wait time there.
std::vector<uint8_t> MakeAck(uint32_t prefix, uint16_t status, uint16_t length, uint16_t request_id,
                             const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> ack(12 + data.size());
  PutLe16(&ack[0], static_cast<uint16_t>(prefix));
  PutLe16(&ack[2], static_cast<uint16_t>(prefix >> 16));
  PutLe16(&ack[4], status);
  PutLe16(&ack[6], kCommandId);
  PutLe16(&ack[8], length);
  PutLe16(&ack[10], request_id);
  std::copy(data.begin(), data.end(), ack.begin() + 12);
  return ack;
}

// For a 100-byte write the line shows 64 payload bytes in hex, then "...". A read (direction 1)
// shows "-" because its frame carries no payload.
std::string RequestLine(const VendorRequest& r, uint16_t request_id, const char* mark) {
  static const char kDirections[] = "WRB";
  char head[64];
  std::snprintf(head, sizeof head, "%02X %c %04X %04X %u ", r.code,
                r.direction < 3 ? kDirections[r.direction] : '?', r.value, r.index, r.length);
  std::string line = head;
  const uint32_t shown = r.direction == 1 ? 0 : std::min<uint32_t>(r.length, 64);
  if (shown == 0) line += "-";
  for (uint32_t i = 0; i < shown; ++i) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02X", r.payload[i]);
    line += byte;
  }
  if (shown < (r.direction == 1 ? 0u : r.length)) line += "...";
  line += " #" + std::to_string(request_id);
  if (*mark != '\0') line += std::string(" ") + mark;
  return line;
}

}  // namespace

// The bus lives in the folder's grandparent under "usb3-" plus the folder name. boot_seen_ starts
// at the stored count, so an earlier boot does not count as a new start here.
VirtualUsb3Camera::VirtualUsb3Camera(const fs::path& dir)
    : store_(dir), bus_(dir.parent_path().parent_path(), "usb3-" + dir.filename().string()) {
  Usb3CameraStore::Guard guard(store_);
  const nlohmann::json& json = store_.Json();
  controller_ = std::make_unique<Fx3Controller>(store_, store_.dir(),
                                                Setting<uint32_t>(json, "flash_size", 0x400000));
  boot_seen_ = BootCount();
}

int VirtualUsb3Camera::InterfaceClass() {
  return Setting<int>(store_.Json(), "interface_class", 1);
}

std::string VirtualUsb3Camera::DevicePath() {
  return Setting<std::string>(store_.Json(), "path", "");
}

std::optional<std::string> VirtualUsb3Camera::Location(const char* key) {
  const nlohmann::json& json = store_.Json();
  auto it = json.find(key);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool VirtualUsb3Camera::Usb2() {
  return store_.RequestSettings().usb2;
}

uint32_t VirtualUsb3Camera::BootCount() {
  return store_.RequestSettings().boot_count;
}

// Times that another process stored were taken on another virtual clock; its
// restart has long ended by the time this process runs.
bool VirtualUsb3Camera::Away() {
  const Usb3RequestSettings& settings = store_.RequestSettings();
  if (settings.clock_id != ProcessClockId()) return false;
  return VirtualNowMs() < settings.away_until_ms;
}

bool VirtualUsb3Camera::Ready() {
  const Usb3RequestSettings& settings = store_.RequestSettings();
  if (settings.clock_id != ProcessClockId()) return true;
  return VirtualNowMs() >= settings.away_until_ms + settings.ready_ms;
}

// The count may have moved through this process's Restart or through another process's save;
// either way registers, queued acknowledges and controller busy time start over.
void VirtualUsb3Camera::SyncBoot() {
  const uint32_t boot = BootCount();
  if (boot == boot_seen_) return;
  controller_->PowerUp();
  acks_.clear();
  controller_free_us_ = 0;
  boot_seen_ = boot;
}

// power_cut_ mirrors the powered setting so that GoneFor can answer without reading the store.
bool VirtualUsb3Camera::Present() {
  Tick();
  SyncBoot();
  const bool powered = store_.RequestSettings().powered;
  power_cut_ = !powered;
  return powered && !Away();
}

bool VirtualUsb3Camera::GoneFor(uint32_t boot) {
  Tick();
  return power_cut_ || boot != boot_seen_;
}

void VirtualUsb3Camera::Tick() {
  // UINT64_MAX marks no pending restart.
  if (restart_at_us_ == UINT64_MAX || DeviceNowUs() < restart_at_us_) return;
  Restart();
}

void VirtualUsb3Camera::Restart() {
  Usb3CameraStore::Guard guard(store_);
  // The minimum dates a late Tick back to the scheduled time. Example: scheduled at 3,000,000 us
  // with restart_ms 2000 gives away_until_ms 5000.
  const uint64_t at_ms = std::min(restart_at_us_, DeviceNowUs()) / 1000;
  restart_at_us_ = UINT64_MAX;
  nlohmann::json& json = store_.Edit();
  nlohmann::json& state = json["state"];
  state["boot_count"] = Setting<uint32_t>(state, "boot_count", 0) + 1;
  state["away_until_ms"] = at_ms + Setting<uint64_t>(json, "restart_ms", 2000);
  state["clock_id"] = ProcessClockId();
  store_.Save();
  SyncBoot();
}

bool VirtualUsb3Camera::Logging() {
  return store_.RequestSettings().request_log;
}

void VirtualUsb3Camera::Log(const std::string& line) {
  if (!Logging()) return;
  std::ofstream log(dir() / "requests.log", std::ios::app);
  log << line << '\n';
}

VirtualUsb3Camera::FrameResult VirtualUsb3Camera::CommandFrame(const uint8_t* frame, uint32_t size,
                                                               uint32_t boot) {
  Tick();
  SyncBoot();
  if (!store_.RequestSettings().powered || Away() || boot != boot_seen_) return FrameResult::kGone;
  const bool usb2 = Usb2();
  // written is when the whole frame has crossed the bus; device time moves on to it before
  // anything else is judged.
  const uint64_t written = bus_.TransferStart(DeviceNowUs()) + TransferUs(size, usb2);
  AdvanceDeviceTimeTo(written);

  // A frame the controller cannot make sense of is dropped without an answer.
  const bool framed = size >= 22 && Le32(frame) == kPrefix && Le16(frame + 6) == kCommandId &&
                      Le16(frame + 8) == size - 12 && Le16(frame + 12) <= kDirBoth &&
                      Le16(frame + 14) <= 0xFF;
  const uint16_t direction = framed ? Le16(frame + 12) : 0;
  const uint16_t data_length = framed ? Le16(frame + 20) : 0;
  // A read frame must be exactly the 22-byte header; any other must carry exactly data_length
  // bytes after it, so an 8-byte write is 30 bytes.
  if (!framed || (direction == kDirRead ? size != 22 : data_length != size - 22)) {
    Log("?? malformed frame of " + std::to_string(size) + " bytes");
    return FrameResult::kTaken;
  }
  const VendorRequest request{direction,        static_cast<uint8_t>(Le16(frame + 14)),
                              Le16(frame + 16), Le16(frame + 18),
                              data_length,      frame + 22};
  const uint16_t request_id = Le16(frame + 10);

  // The counting faults count down across processes in the camera's shared
  // state.
  bool lost = false;
  bool stale = false;
  bool corrupt = false;
  // The host kill comes first, then the power cut, which answers nothing and leaves powered false
  // in camera.json for every process.
  if (store_.AnyCounter()) {
    // A host process that dies mid-run, as a killed or crashed one would.
    if (store_.KillHostNow()) std::abort();
    if (store_.PowerCutNow()) {
      Usb3CameraStore::Guard guard(store_);
      store_.Edit()["powered"] = false;
      store_.Save();
      acks_.clear();
      power_cut_ = true;
      if (Logging()) Log(RequestLine(request, request_id, "[power cut]"));
      return FrameResult::kGone;
    }
    // The acknowledge faults may wait for a number of requests first.
    if (!store_.TakeCounter(Usb3Counter::kFaultsAfter)) {
      lost = store_.TakeCounter(Usb3Counter::kNoAck);
      stale = !lost && store_.TakeCounter(Usb3Counter::kStaleAck);
      corrupt = !lost && store_.TakeCounter(Usb3Counter::kCorruptAck);
    }
  }
  const Usb3RequestSettings& settings = store_.RequestSettings();
  const bool refused = settings.refuse_code == request.code;
  // A negative pending_code applies the pending acknowledges to every request code.
  const int pendings =
      (settings.pending_code < 0 || settings.pending_code == request.code) ? settings.pending : 0;
  const uint64_t pending_ms = settings.pending_ms;
  if (Logging())
    Log(RequestLine(request, request_id, lost ? "[no ack]" : refused ? "[refused]" : ""));
  if (lost) return FrameResult::kTaken;

  // The controller takes the request only once it has finished the previous one.
  const uint64_t start = std::max(written, controller_free_us_);
  uint64_t at = start + kTurnaroundUs + TransferUs(12, usb2);
  // The stale acknowledge carries the previous request id; both faulty acknowledges arrive at the
  // first slot, before any real one.
  if (stale) acks_.push_back({MakeAck(kPrefix, kStatusAnswer, 0, request_id - 1), at});
  if (corrupt) acks_.push_back({MakeAck(kPrefix ^ 1, kStatusAnswer, 0, request_id), at});
  VendorAnswer answer;
  // A refused request never reaches the controller, so answer stays default-constructed.
  if (!refused) answer = controller_->Handle(request, start + kTurnaroundUs, Ready());
  // No acknowledge is queued; a restart is scheduled from when the frame was written, and Tick
  // applies it at once if that time has passed.
  if (answer.no_answer) {
    if (answer.restart) restart_at_us_ = written;
    Tick();
    return FrameResult::kTaken;
  }
  // Example: pending 2 with pending_ms 1000 queues acknowledges at at and at + 1,000,000 us, and
  // the answer comes no earlier than at + 2,000,000 us.
  for (int i = 0; i < pendings; ++i) {
    acks_.push_back(
        {MakeAck(kPrefix, kStatusPending, static_cast<uint16_t>(pending_ms), request_id), at});
    at += pending_ms * 1000;
  }
  uint64_t done = bus_.TransferStart(start + kTurnaroundUs + answer.busy_us) +
                  TransferUs(12 + answer.data.size(), usb2);
  done = std::max(done, at);
  if (done - at > kPendingAfterUs) {
    // Example: an answer 1,500,000 us after at asks the host to wait 1502 ms.
    const uint64_t wait_ms = (done - at) / 1000 + 2;
    acks_.push_back(
        {MakeAck(kPrefix, kStatusPending, static_cast<uint16_t>(wait_ms), request_id), at});
  }
  if (answer.accepted)
    acks_.push_back({MakeAck(kPrefix, kStatusAnswer, static_cast<uint16_t>(answer.data.size()),
                             request_id, answer.data),
                     done});
  else
    acks_.push_back({MakeAck(kPrefix, kStatusRefused, 0, request_id), done});
  controller_free_us_ = done;
  // The restart counts from when the answer reaches the host.
  if (answer.restart) restart_at_us_ = done + answer.restart_delay_us;
  return FrameResult::kTaken;
}

void VirtualUsb3Camera::AbortPipe(uint8_t endpoint) {
  char line[32];
  std::snprintf(line, sizeof line, "! abort %02X", endpoint);
  Log(line);
}

void VirtualUsb3Camera::ResetPipe(uint8_t endpoint) {
  char line[32];
  std::snprintf(line, sizeof line, "! reset %02X", endpoint);
  Log(line);
  // 0x82 is the acknowledge endpoint, so resetting it drops every acknowledge still queued.
  if (endpoint == 0x82) acks_.clear();
}

void VirtualUsb3Camera::ResetPort() {
  Log("! reset port");
  acks_.clear();
}

std::shared_ptr<VirtualUsb3Camera> Usb3CameraAt(const fs::path& dir) {
  // Keyed by the path text; a folder whose camera.json is gone is dropped, and a failed
  // construction is not stored, so the next call tries again.
  static std::map<std::string, std::shared_ptr<VirtualUsb3Camera>> cameras;
  const std::string key = dir.string();
  auto it = cameras.find(key);
  if (it != cameras.end()) {
    if (!fs::exists(dir / "camera.json")) {
      cameras.erase(it);
      return nullptr;
    }
    return it->second;
  }
  try {
    auto camera = std::make_shared<VirtualUsb3Camera>(dir);
    cameras[key] = camera;
    return camera;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace sim
