#include "simulator/usb3/Usb3CameraStore.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "simulator/Bench.h"

namespace sim {
namespace fs = std::filesystem;

Usb3CameraStore::Usb3CameraStore(fs::path dir) : dir_(std::move(dir)) {}

Usb3CameraStore::~Usb3CameraStore() {
  if (shared_revision_ != nullptr) ::munmap(shared_revision_, sizeof(uint64_t));
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Usb3CameraStore::Guard::Guard(Usb3CameraStore& store) : store_(store) {
  store_.Lock();
}

Usb3CameraStore::Guard::~Guard() {
  store_.Unlock();
}

void Usb3CameraStore::OpenLockFile() {
  if (lock_fd_ >= 0) return;
  lock_fd_ = ::open((dir_ / "camera.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0) return;
  // The revision is the file's first 8 bytes; a new file reads as revision 0.
  struct stat st {};
  if (::fstat(lock_fd_, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(uint64_t)) &&
      ::ftruncate(lock_fd_, sizeof(uint64_t)) != 0)
    return;
  void* map = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, lock_fd_, 0);
  if (map != MAP_FAILED) shared_revision_ = static_cast<uint64_t*>(map);
}

void Usb3CameraStore::Lock() {
  if (lock_depth_++ > 0) return;
  OpenLockFile();
  if (lock_fd_ >= 0) {
    while (::flock(lock_fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // Another process may have changed the camera while the lock was free; while
  // it is held, nobody else can.
  fresh_ = false;
}

void Usb3CameraStore::Unlock() {
  if (--lock_depth_ > 0) return;
  if (lock_fd_ >= 0) ::flock(lock_fd_, LOCK_UN);
}

namespace {

struct FileIdentity {
  uint64_t inode;
  int64_t mtime_ns;
  int64_t size;
};

FileIdentity Identify(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot read " + file.string());
  return {static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<int64_t>(st.st_size)};
}

}  // namespace

// File times are coarse and inode numbers are reused, so every save also
// counts up a revision kept in the lock file; under the lock, a hand edit
// still shows in the file's identity.
uint64_t Usb3CameraStore::ReadRevision() const {
  if (shared_revision_ == nullptr) return 0;
  return std::atomic_ref<uint64_t>(*shared_revision_).load();
}

void Usb3CameraStore::WriteRevision(uint64_t revision) {
  if (shared_revision_ != nullptr) std::atomic_ref<uint64_t>(*shared_revision_).store(revision);
}

void Usb3CameraStore::Refresh() {
  const fs::path file = dir_ / "camera.json";
  const FileIdentity id = Identify(file);
  OpenLockFile();
  const uint64_t revision = ReadRevision();
  if (loaded_ && revision == revision_ && id.inode == inode_ && id.mtime_ns == mtime_ns_ &&
      id.size == size_)
    return;
  json_ = LoadJson(file);
  parsed_ = false;
  loaded_ = true;
  revision_ = revision;
  inode_ = id.inode;
  mtime_ns_ = id.mtime_ns;
  size_ = id.size;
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
  if (!loaded_ || shared_revision_ == nullptr || ReadRevision() != revision_) Refresh();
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
  r.counting = Setting<int64_t>(json, "power_cut_after", -1) >= 0 ||
               Setting<int64_t>(json, "no_ack", 0) > 0 ||
               Setting<int64_t>(json, "stale_ack", 0) > 0 ||
               Setting<int64_t>(json, "corrupt_ack", 0) > 0;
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
  const FileIdentity id = Identify(dir_ / "camera.json");
  inode_ = id.inode;
  mtime_ns_ = id.mtime_ns;
  size_ = id.size;
}

bool Usb3CameraStore::Exists() const {
  std::error_code ec;
  return fs::exists(dir_ / "camera.json", ec);
}

}  // namespace sim
