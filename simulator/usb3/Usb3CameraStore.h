#pragma once
// The settings and lasting state of one virtual USB3 camera: its camera.json.
// Every process that talks to the camera (updaters, the bench tool) changes it
// under the camera's own lock and counts up a revision kept in the camera's
// lock file; a process re-reads it whenever the revision moved, so faults set
// from outside and registers written by another process take effect at the
// next request. Reading the settings costs no system call while nobody
// changes them: the revision is read from the mapped lock file.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>

#include "simulator/HostFile.h"

namespace sim {

// The settings a camera reads for every request, parsed once per change of
// camera.json.
struct Usb3RequestSettings {
  bool usb2 = false;
  bool powered = true;
  bool request_log = false;
  int controller_generation = 2;  // 0 up to 02.06, 1 up to 04.21, 2 newer
  bool stm32_channel = false;     // the MCU channel reaches an STM32 (else a C2 MCU)
  bool c2_channel = true;
  uint64_t erase_ms = 150;
  uint64_t restart_ms = 2000;
  uint64_t ready_ms = 300;
  int refuse_code = -1;
  int pending = 0;
  int pending_code = -1;
  uint64_t pending_ms = 1000;
  uint32_t boot_count = 0;
  uint64_t away_until_ms = 0;
  uint64_t clock_id = 0;  // of the virtual clock that stored away_until_ms
};

// The generation of a controller firmware version "MM.mm" (hexadecimal).
int ControllerGeneration(const std::string& version);

// The faults that count requests. They count down on every request of any
// process, so they live beside the revision in the mapped lock file rather
// than in camera.json, which would be rewritten for every request.
enum class Usb3Counter {
  kPowerCutAfter,  // the power goes after this many more requests; -1 never
  kFaultsAfter,    // requests before the acknowledge faults start
  kNoAck,
  kStaleAck,
  kCorruptAck,
  kKillHostAfter,  // the process that sends the request after this many more dies; -1 never
};
constexpr int kUsb3CounterCount = 6;
// Their setting keys, in the order above.
extern const char* const kUsb3CounterKeys[kUsb3CounterCount];

class Usb3CameraStore {
 public:
  explicit Usb3CameraStore(std::filesystem::path dir);
  ~Usb3CameraStore();
  Usb3CameraStore(const Usb3CameraStore&) = delete;
  Usb3CameraStore& operator=(const Usb3CameraStore&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Holds the camera's lock across processes for one request or one change.
  class Guard {
   public:
    explicit Guard(Usb3CameraStore& store);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Usb3CameraStore& store_;
  };

  // The settings as last saved by any process; under a Guard they stay as
  // they are until the Guard ends. Throws std::runtime_error when camera.json
  // is missing or malformed.
  const nlohmann::json& Json();
  // The settings of every request, from Json().
  const Usb3RequestSettings& RequestSettings();

  // Changes the settings and writes camera.json; call under a Guard.
  nlohmann::json& Edit();
  void Save();

  // Whether the folder still holds a camera.
  bool Exists() const;

  // --- The counting faults
  int64_t Counter(Usb3Counter counter);
  void SetCounter(Usb3Counter counter, int64_t value);
  // Whether any counting fault is set: one look per request.
  bool AnyCounter();
  // Counts an acknowledge fault down; true when it applies to this request.
  bool TakeCounter(Usb3Counter counter);
  // Counts the power cut down; true when the power goes with this request.
  bool PowerCutNow();
  // Counts the host's end down; true when the sending process is to die now.
  bool KillHostNow();

 private:
  void Lock();
  void Unlock();
  void Refresh();
  void OpenLockFile();
  uint64_t ReadRevision() const;
  void WriteRevision(uint64_t revision);

  std::filesystem::path dir_;
  struct Shared;
  int64_t* Slot(Usb3Counter counter);
  static bool IsCountdown(Usb3Counter counter);
  bool CountdownEnds(Usb3Counter counter);

  HostFile lock_file_;        // camera.lock: the lock, and Shared mapped from its first bytes
  Shared* shared_ = nullptr;  // mapped from the lock file
  int lock_depth_ = 0;
  nlohmann::json json_;
  Usb3RequestSettings request_settings_;
  bool parsed_ = false;  // request_settings_ follow json_
  bool loaded_ = false;
  bool fresh_ = false;  // read since the lock was taken
  uint64_t revision_ = 0;
  // Identity of the file last read: a rewrite renames a new file into place.
  FileStamp stamp_;
};

// Reads a setting with a default when it is absent or null.
template <typename T>
T Setting(const nlohmann::json& json, const char* key, T fallback) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) return fallback;
  return it->get<T>();
}

}  // namespace sim
