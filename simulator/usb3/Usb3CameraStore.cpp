#include "simulator/usb3/Usb3CameraStore.h"

#include <stdexcept>

#include "simulator/Bench.h"

namespace sim {
namespace fs = std::filesystem;

Usb3CameraStore::Usb3CameraStore(fs::path dir) : dir_(std::move(dir)) {}

Usb3CameraStore::~Usb3CameraStore() = default;

Usb3CameraStore::Guard::Guard(Usb3CameraStore& store) : store_(store) {
  store_.Lock();
}

Usb3CameraStore::Guard::~Guard() {
  store_.Unlock();
}

void Usb3CameraStore::OpenLockFile() {
  if (!lock_file_.IsOpen()) lock_file_.Open(dir_ / "camera.lock", true);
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
// counts up a revision kept in the lock file; a hand edit still shows in the
// file's identity.
uint64_t Usb3CameraStore::ReadRevision() const {
  uint64_t revision = 0;
  if (!lock_file_.IsOpen() || lock_file_.ReadAt(0, &revision, sizeof revision) != sizeof revision)
    revision = 0;
  return revision;
}

void Usb3CameraStore::Refresh() {
  const fs::path file = dir_ / "camera.json";
  const FileStamp stamp = StampOf(file);
  OpenLockFile();
  const uint64_t revision = ReadRevision();
  if (loaded_ && revision == revision_ && stamp == stamp_) return;
  json_ = LoadJson(file);
  loaded_ = true;
  revision_ = revision;
  stamp_ = stamp;
}

const nlohmann::json& Usb3CameraStore::Json() {
  if (lock_depth_ == 0 || !fresh_) Refresh();
  fresh_ = lock_depth_ > 0;
  return json_;
}

nlohmann::json& Usb3CameraStore::Edit() {
  Json();
  return json_;
}

void Usb3CameraStore::Save() {
  SaveJson(dir_ / "camera.json", json_);
  revision_ = ReadRevision() + 1;
  if (!lock_file_.IsOpen() ||
      lock_file_.WriteAt(0, &revision_, sizeof revision_) != sizeof revision_)
    revision_ = 0;
  stamp_ = StampOf(dir_ / "camera.json");
}

bool Usb3CameraStore::Exists() const {
  std::error_code ec;
  return fs::exists(dir_ / "camera.json", ec);
}

}  // namespace sim
