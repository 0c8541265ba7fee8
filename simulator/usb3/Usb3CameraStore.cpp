#include "simulator/usb3/Usb3CameraStore.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "simulator/Bench.h"

namespace sim {
namespace fs = std::filesystem;

Usb3CameraStore::Usb3CameraStore(fs::path dir) : dir_(std::move(dir)) {}

// The lock file's content, shared by every process of the camera. A new file
// reads as zeros: revision 0 and no counting fault (the power cut is kept as
// its count plus one, so that 0 means never).
struct Usb3CameraStore::Shared {
  uint64_t revision;
  int64_t counters[kUsb3CounterCount];
};

const char* const kUsb3CounterKeys[kUsb3CounterCount] = {
    "power_cut_after", "faults_after", "no_ack", "stale_ack", "corrupt_ack", "kill_host_after"};

Usb3CameraStore::~Usb3CameraStore() = default;

Usb3CameraStore::Guard::Guard(Usb3CameraStore& store) : store_(store) {
  store_.Lock();
}

Usb3CameraStore::Guard::~Guard() {
  store_.Unlock();
}

void Usb3CameraStore::OpenLockFile() {
  if (lock_file_.IsOpen() || !lock_file_.Open(dir_ / "camera.lock", true)) return;
  shared_ = reinterpret_cast<Shared*>(lock_file_.Map(sizeof(Shared)));
}

void Usb3CameraStore::Lock() {
  if (lock_depth_++ > 0) return;
  OpenLockFile();
  lock_file_.Lock();
  // Another process may have changed the camera while the lock was free; while
  // it is held, nobody else can.
  fresh_ = false;
}

void Usb3CameraStore::Unlock() {
  if (--lock_depth_ > 0) return;
  lock_file_.Unlock();
}

// File times are coarse and inode numbers are reused, so every save also
// counts up a revision kept in the lock file; under the lock, a hand edit
// still shows in the file's identity.
uint64_t Usb3CameraStore::ReadRevision() const {
  if (shared_ == nullptr) return 0;
  return std::atomic_ref<uint64_t>(shared_->revision).load();
}

void Usb3CameraStore::WriteRevision(uint64_t revision) {
  if (shared_ != nullptr) std::atomic_ref<uint64_t>(shared_->revision).store(revision);
}

void Usb3CameraStore::Refresh() {
  const fs::path file = dir_ / "camera.json";
  const FileStamp stamp = StampOf(file);
  OpenLockFile();
  const uint64_t revision = ReadRevision();
  if (loaded_ && revision == revision_ && stamp == stamp_) return;
  json_ = LoadJson(file);
  parsed_ = false;
  loaded_ = true;
  revision_ = revision;
  stamp_ = stamp;
}

const nlohmann::json& Usb3CameraStore::Json() {
  if (lock_depth_ > 0) {
    if (!fresh_) Refresh();
    fresh_ = true;
    return json_;
  }
  // Outside the lock a save shows in the revision: a rewrite renames a whole
  // new file into place and counts the revision up after it.
  OpenLockFile();
  if (!loaded_ || shared_ == nullptr || ReadRevision() != revision_) Refresh();
  return json_;
}

nlohmann::json& Usb3CameraStore::Edit() {
  Json();
  parsed_ = false;
  return json_;
}

const Usb3RequestSettings& Usb3CameraStore::RequestSettings() {
  const nlohmann::json& json = Json();
  if (parsed_) return request_settings_;
  Usb3RequestSettings& r = request_settings_;
  r.usb2 = Setting<bool>(json, "usb2", false);
  r.powered = Setting<bool>(json, "powered", true);
  r.request_log = Setting<bool>(json, "request_log", false);
  r.controller_generation =
      ControllerGeneration(Setting<std::string>(json, "controller_version", "04.22"));
  const std::string channel = Setting<std::string>(json, "mcu_channel", "c2");
  r.stm32_channel = channel == "stm32";
  r.c2_channel = channel == "c2";
  r.erase_ms = Setting<uint64_t>(json, "erase_ms", 150);
  r.restart_ms = Setting<uint64_t>(json, "restart_ms", 2000);
  r.ready_ms = Setting<uint64_t>(json, "ready_ms", 300);
  r.refuse_code = Setting<int>(json, "refuse_code", -1);
  r.pending = Setting<int>(json, "pending", 0);
  r.pending_code = Setting<int>(json, "pending_code", -1);
  r.pending_ms = Setting<uint64_t>(json, "pending_ms", 1000);
  const nlohmann::json empty = nlohmann::json::object();
  auto state_it = json.find("state");
  const nlohmann::json& state = state_it != json.end() ? *state_it : empty;
  r.boot_count = Setting<uint32_t>(state, "boot_count", 0);
  r.away_until_ms = Setting<uint64_t>(state, "away_until_ms", 0);
  r.clock_id = Setting<uint64_t>(state, "clock_id", 0);
  parsed_ = true;
  return r;
}

int ControllerGeneration(const std::string& version) {
  unsigned major = 0, minor = 0;
  std::sscanf(version.c_str(), "%x.%x", &major, &minor);
  if (major < 2 || (major == 2 && minor <= 6)) return 0;
  if (major < 4 || (major == 4 && minor <= 0x21)) return 1;
  return 2;
}

void Usb3CameraStore::Save() {
  SaveJson(dir_ / "camera.json", json_);
  revision_ = ReadRevision() + 1;
  WriteRevision(revision_);
  stamp_ = StampOf(dir_ / "camera.json");
}

bool Usb3CameraStore::Exists() const {
  std::error_code ec;
  return fs::exists(dir_ / "camera.json", ec);
}

// The counters that end in an event are kept as their count plus one, so
// that 0 means never.
bool Usb3CameraStore::IsCountdown(Usb3Counter counter) {
  return counter == Usb3Counter::kPowerCutAfter || counter == Usb3Counter::kKillHostAfter;
}

int64_t* Usb3CameraStore::Slot(Usb3Counter counter) {
  OpenLockFile();
  return shared_ != nullptr ? &shared_->counters[static_cast<int>(counter)] : nullptr;
}

int64_t Usb3CameraStore::Counter(Usb3Counter counter) {
  int64_t* slot = Slot(counter);
  const int64_t value = slot != nullptr ? std::atomic_ref<int64_t>(*slot).load() : 0;
  return IsCountdown(counter) ? value - 1 : value;
}

void Usb3CameraStore::SetCounter(Usb3Counter counter, int64_t value) {
  int64_t* slot = Slot(counter);
  if (slot == nullptr) throw std::runtime_error("cannot keep the faults of " + dir_.string());
  if (IsCountdown(counter)) value = value < 0 ? 0 : value + 1;
  std::atomic_ref<int64_t>(*slot).store(std::max<int64_t>(value, 0));
}

bool Usb3CameraStore::AnyCounter() {
  if (shared_ == nullptr) OpenLockFile();
  if (shared_ == nullptr) return false;
  for (int64_t& slot : shared_->counters)
    if (std::atomic_ref<int64_t>(slot).load() > 0) return true;
  return false;
}

bool Usb3CameraStore::TakeCounter(Usb3Counter counter) {
  int64_t* slot = Slot(counter);
  if (slot == nullptr) return false;
  std::atomic_ref<int64_t> value(*slot);
  int64_t left = value.load();
  while (left > 0 && !value.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

bool Usb3CameraStore::PowerCutNow() {
  return CountdownEnds(Usb3Counter::kPowerCutAfter);
}

bool Usb3CameraStore::KillHostNow() {
  return CountdownEnds(Usb3Counter::kKillHostAfter);
}

bool Usb3CameraStore::CountdownEnds(Usb3Counter counter) {
  int64_t* slot = Slot(counter);
  if (slot == nullptr) return false;
  std::atomic_ref<int64_t> value(*slot);
  int64_t stored = value.load();
  while (stored > 0 && !value.compare_exchange_weak(stored, stored - 1)) {
  }
  return stored == 1;
}

}  // namespace sim
