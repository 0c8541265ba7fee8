#pragma once
// One virtual API camera of a bench, from the camera's side: its settings and
// state in api/<id>/camera.json, its flash file system as files in api/<id>/ffs/.
// Every object is loaded fresh from the bench and every change is written
// through, so another process (or a run killed half-way) sees what was done.
//
// A USB3 camera bound to the maker's camera driver meets the camera API too:
// as an ApiCamera it answers with its identity from usb3/<id>/camera.json and
// its flash file system in usb3/<id>/ffs/, and it is on the bus, and its
// handles live, as long as the USB3 camera is (the same restarts end both).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {
class VirtualUsb3Camera;
}

namespace sim::api {

// Where a camera the library serves lives on the bench.
enum class CameraHome { kApi, kUsb3 };

// The USB3 interface class of the maker's camera driver, through which the
// camera API reaches USB3 cameras; a camera on the FX3 generic driver is out
// of its sight.
constexpr int kCameraDriverInterfaceClass = 2;

// Writes to "File_EEPROM1" are taken only under this key.
constexpr uint32_t kEepromWriteKey = 0x3C5A96E1;

// Called with the percentage done during flash file system transfers.
using ProgressFn = void (*)(int percent);

// The settings of a new camera with the given id and model name.
nlohmann::json DefaultApiCameraSettings(int id, const std::string& model);

// Forgets what this process saw of the cameras' absences, as a new process would.
void ForgetAbsenceMarks();

// True when name is a usable flash file system file name.
bool IsValidFfsName(const std::string& name);

class ApiCamera {
 public:
  // Loads camera `id` of the bench; nothing when it has no settings file, or
  // when a USB3 camera is not bound to the maker's camera driver.
  static std::optional<ApiCamera> Load(const std::filesystem::path& bench, int id,
                                       CameraHome home = CameraHome::kApi);

  int id() const { return id_; }
  CameraHome home() const { return usb3_ ? CameraHome::kUsb3 : CameraHome::kApi; }
  const std::filesystem::path& dir() const { return dir_; }
  nlohmann::json& settings() { return settings_; }
  const nlohmann::json& settings() const { return settings_; }
  // Writes the settings back; a USB3 camera's belong to the USB3 camera and
  // are not written from here.
  void Save() const;

  std::string Text(const char* key) const;
  int Int(const char* key) const;

  // Whether the camera answers parameter `key`: a USB3 camera offers the API
  // its identity and its flash file system only.
  bool Serves(const char* key) const;

  // False while the camera restarts after a reset (it neither enumerates nor
  // opens); a USB3 camera, while it restarts or has no power.
  bool IsPresent();
  // Counted by the enumeration: present, and not in golden mode unless golden
  // cameras are enumerated.
  bool IsEnumerated(bool golden_enabled);
  // Handles opened before a reset that took the camera off the bus stay dead;
  // those of a USB3 camera, once it started again.
  int HandleEpoch() const;

  // Injected faults. ConsumeOpenFault is true when this open is to fail.
  bool ConsumeOpenFault();
  // The status a key is made to answer, if any.
  std::optional<int> KeyFault(const std::string& key) const;

  // The flash file system. Each returns a status.
  int FfsSize(const std::string& name, uint32_t& size) const;
  int ReadFfs(const std::string& name, uint32_t offset, uint8_t* buffer, uint32_t size,
              ProgressFn progress);
  int WriteFfs(const std::string& name, uint32_t offset, const uint8_t* data, uint32_t size,
               uint32_t key, ProgressFn progress);

  // The version a firmware unit ("mcu1" .. "mcu3") reports: the one in the
  // header of its stored image, else its setting. Nothing for other units.
  std::optional<std::string> UnitVersion(const std::string& unit) const;
  // The version the "version" key reports for a version selector.
  std::optional<std::string> SelectorVersion(int selector) const;

  // Restarts the CPU: the running firmware confirms itself (firmware-ok mark),
  // and with an absence fault the camera leaves the bus for a while.
  void Reset();

 private:
  ApiCamera(std::filesystem::path dir, int id, nlohmann::json settings,
            std::shared_ptr<VirtualUsb3Camera> usb3 = nullptr)
      : dir_(std::move(dir)), id_(id), settings_(std::move(settings)), usb3_(std::move(usb3)) {}
  static std::optional<ApiCamera> LoadUsb3(const std::filesystem::path& bench, int id);
  std::filesystem::path FfsPath(const std::string& name) const;
  std::string CpuFileName() const;
  // The version in the header of a stored firmware image, if there is one.
  std::optional<std::string> ImageVersion(const std::string& file) const;
  // Takes the camera off the bus for ms: it does not enumerate, opens fail and
  // its open handles are lost.
  void LeaveBus(int64_t ms);
  // Counts down the transfer fault `key` ("cut_write", "vanish_mid_transfer");
  // true when this transfer is the one it hits.
  bool TransferFaultHits(const char* key);
  // The camera's name on the bench's bus, by its home: "api-0", or "usb3-0"
  // for a USB3 camera, which is on the bus once whichever way it is reached.
  std::string BusName() const {
    return dir_.parent_path().filename().string() + "-" + dir_.filename().string();
  }

  std::filesystem::path dir_;
  int id_;
  nlohmann::json settings_;
  // The USB3 camera behind a camera of the USB3 home.
  std::shared_ptr<VirtualUsb3Camera> usb3_;
};

}  // namespace sim::api
