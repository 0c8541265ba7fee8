// The camera API library over the virtual cameras of the bench named by
// QZCAM_BENCH: enumeration, open handles, and every camera function as a named
// integer or text parameter. It meets the bench's API cameras and, after them,
// the USB3 cameras bound to the maker's camera driver.

#include "simulator/api/CameraApiLibrary.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "firmware/update/fw_update_lib/api/qzapi.h"
#include "simulator/Bench.h"
#include "simulator/api/ApiCamera.h"
#include "simulator/api/ApiStatus.h"
#include "simulator/api/OpenLocks.h"

namespace sim::api {
namespace {

// One open handle.
struct Session {
  // The session holds no camera object: ParamCall reloads the camera from the bench by this id and
  // home on every call, so each call sees the camera's current settings and presence.
  int camera_id = 0;
  CameraHome home = CameraHome::kApi;
  // The key under which the open lock was taken; qzCloseDevice gives the lock back by it even when
  // the camera has since left the bench.
  std::filesystem::path camera_dir;
  // The camera's HandleEpoch at open. If a later call finds a different epoch (for example 3 at
  // open, 4 after a reset took the camera off the bus), every key but isexist answers
  // kDeviceNotReady for good.
  int epoch = 0;
  std::string forced_sne;    // given before the open, replaces the serial
  std::string forced_model;  // the model that serial names, when the camera knows it
  // Handed to WriteFfs with every write; a new handle starts with 0 until "ffs_access_key" is set.
  uint32_t access_key = 0;
  std::string ffs_file;
  // Neither ReadFfs nor WriteFfs moves this offset here, so back-to-back transfers start at the
  // same place unless "ffs_file_offset" is set between them.
  uint32_t ffs_offset = 0;
  // Empty until set through its selector key; the keys that depend on it answer
  // kWrongParameterValue until then.
  std::optional<int> version_selector;
  std::optional<int> unit;
  int unit_register = 0;
  std::optional<int> led;
  // Null until "api_progress_callback" sets it; passed to every flash file system transfer of this
  // handle.
  ProgressFn progress = nullptr;
};

// One per process. Every entry point takes the mutex before touching any of it.
struct Library {
  std::recursive_mutex mutex;
  // Keyed by the handle itself, which is the Session's own address; the unique_ptr keeps that
  // address fixed while the map changes.
  std::map<const void*, std::unique_ptr<Session>> sessions;
  OpenLocks open_locks;
  // Taken and erased by the next successful lock in OpenCamera at that index. Because it is kept
  // by index, a change in enumeration before the open applies it to whichever camera then holds
  // the index.
  std::map<uint32_t, std::string> forced_sne;  // by device index, for its next open
  // Only 0 or 1 can be set through qzSetParamInt. golden_enabled decides which cameras Enumerate
  // counts; the other two are only stored and read back here.
  int golden_enabled = 0;
  int sensor_init_disabled = 0;
  int auto_bandwidth = 1;
  // Counted once per entry-point call, failures included; qzGetParamInt with a null value pointer
  // returns before it is counted.
  uint64_t calls = 0;
};

Library& Lib() {
  // A function-local static, built on first use; C++ makes that first initialisation thread-safe.
  static Library library;
  return library;
}

// The cameras the enumeration counts, in device-index order: the API cameras,
// then the USB3 cameras on the maker's camera driver, each in the order of
// their ids, so that a bench's API cameras keep their indices.
std::vector<ApiCamera> Enumerate() {
  std::vector<ApiCamera> cameras;
  const std::filesystem::path bench = BenchFromEnvironment();
  // With no bench there are no cameras, so every index-based call answers kNoDevicesFound.
  if (bench.empty()) return cameras;
  // API cameras first: with API ids 0 and 1 and USB3 id 0, the USB3 camera gets index 2.
  for (const auto& [home, kind] :
       {std::pair{CameraHome::kApi, "api"}, std::pair{CameraHome::kUsb3, "usb3"}}) {
    for (int id : ListCameraIds(bench, kind)) {
      std::optional<ApiCamera> camera = ApiCamera::Load(bench, id, home);
      // Cameras that do not load or are not enumerated take no index, so the ones after them move
      // up: if API camera 0 is restarting, API camera 1 answers as index 0.
      if (camera && camera->IsEnumerated(Lib().golden_enabled != 0))
        cameras.push_back(std::move(*camera));
    }
  }
  return cameras;
}

int CopyText(const std::string& text, void* buffer, uint32_t size) {
  if (buffer == nullptr) return kInvalidArguments;
  // Room for the terminator is needed: "ABC" fits a size of 4, while a size of 3 gives
  // kInputBufferTooSmall and leaves the buffer untouched.
  if (text.size() + 1 > size) return kInputBufferTooSmall;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return kOk;
}

std::string TextOf(const void* data, uint32_t size) {
  const char* text = static_cast<const char*>(data);
  // Reads at most size bytes and stops at the first NUL, so unterminated input is bounded by size;
  // a size of 0 gives an empty string.
  return std::string(text, strnlen(text, size));
}

// A serial of the camera's own format: five Base32 letters or digits, four
// decimal digits, three base32hex characters.
bool IsSneText(const std::string& text) {
  static const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  static const std::string kTail = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  // Case matters: both alphabets are upper-case, so lower-case letters fail. "AB2CD0123K9V"
  // passes: A, B, 2, C, D are in kLetters, 0123 are digits, K, 9, V are in kTail.
  if (text.size() != 12) return false;
  for (size_t i = 0; i < 12; ++i) {
    const char c = text[i];
    const bool ok = i < 5   ? kLetters.find(c) != std::string::npos
                    : i < 9 ? c >= '0' && c <= '9'
                            : kTail.find(c) != std::string::npos;
    if (!ok) return false;
  }
  return true;
}

// ---- Global settings: a null handle, or any handle.

struct GlobalKey {
  const char* name;
  // A pointer to member of Library; ParamCall applies it to the one library object to reach the
  // int this key reads and writes.
  int Library::*value;
};
constexpr GlobalKey kGlobalKeys[] = {
    {"cam_enum_golden_enabled", &Library::golden_enabled},
    {"cam_sensor_init_disabled", &Library::sensor_init_disabled},
    {"auto_bandwidth_calculation", &Library::auto_bandwidth},
};

const GlobalKey* FindGlobal(const char* key) {
  // Exact, case-sensitive match; the first matching row wins.
  for (const GlobalKey& row : kGlobalKeys)
    if (std::strcmp(row.name, key) == 0) return &row;
  return nullptr;
}

// ---- Keys of an open camera.

struct Call {
  // The camera is the copy loaded for this call; changes to its settings reach the bench only
  // where a key calls Save, as "led_mode" does.
  Session& session;
  ApiCamera& camera;
};

struct DeviceKey {
  // text chooses which function pair applies. A null function means that direction is absent: a
  // missing getter answers kNotSupported and a missing setter answers kReadOnlyParameter.
  const char* name;
  bool text;
  int (*get_int)(Call&, int&);
  int (*set_int)(Call&, int);
  int (*get_text)(Call&, void*, uint32_t);
  int (*set_text)(Call&, const void*, uint32_t);
};

int GetSettingText(Call& c, const char* key, void* buffer, uint32_t size) {
  return CopyText(c.camera.Text(key), buffer, size);
}

int GetVersionText(Call& c, const char* unit, void* buffer, uint32_t size) {
  // When the camera reports no version for the unit, the key answers kParameterNotSupported rather
  // than empty text.
  const std::optional<std::string> version = c.camera.UnitVersion(unit);
  if (!version) return kParameterNotSupported;
  return CopyText(*version, buffer, size);
}

nlohmann::json& Section(Call& c, const char* name) {
  // A missing or non-object section is replaced by an empty object, so the value() and find()
  // lookups on it do not throw; the change stays in memory unless saved.
  nlohmann::json& section = c.camera.settings()[name];
  if (!section.is_object()) section = nlohmann::json::object();
  return section;
}

int LedBound(Call& c, const char* bound) {
  // A bound that is not set reads as 0; with neither bound set, min 0 and max 0 make every
  // led_selector value fail.
  return Section(c, "leds").value(bound, 0);
}

int FfsSelected(Call& c) {
  return IsValidFfsName(c.session.ffs_file) ? kOk : kFfsSelectorInvalid;
}

const DeviceKey kDeviceKeys[] = {
    {"device_name", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) {
       // forced_model is filled only when the forced serial's first five characters name a model
       // in the camera's sne_models.
       if (!c.session.forced_model.empty()) return CopyText(c.session.forced_model, b, n);
       return GetSettingText(c, "model", b, n);
     },
     nullptr},
    {"device_sn", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) {
       // A serial forced through qzSetDeviceInfoString before the open wins over the stored one
       // for this handle only.
       if (!c.session.forced_sne.empty()) return CopyText(c.session.forced_sne, b, n);
       return GetSettingText(c, "serial", b, n);
     },
     nullptr},
    {"device_id", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) { return GetSettingText(c, "device_id", b, n); }, nullptr},
    {"device_inst_path", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) { return GetSettingText(c, "path", b, n); }, nullptr},
    {"device_loc_path", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) { return GetSettingText(c, "location", b, n); }, nullptr},
    {"device_model_id", false,
     [](Call& c, int& v) {
       v = c.camera.Int("model_id");
       return int{kOk};
     },
     nullptr, nullptr, nullptr},
    {"version_selector", false,
     [](Call& c, int& v) {
       if (!c.session.version_selector) return int{kWrongParameterValue};
       v = *c.session.version_selector;
       return int{kOk};
     },
     [](Call& c, int v) {
       // The selector is valid only when version_units has its decimal text as a key, such as "2"
       // for 2.
       if (!Section(c, "version_units").contains(std::to_string(v)))
         return int{kWrongParameterValue};
       c.session.version_selector = v;
       return int{kOk};
     },
     nullptr, nullptr},
    {"version", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) {
       // Requires the selector to be set first; a selector the camera has no version for answers
       // kParameterNotSupported.
       if (!c.session.version_selector) return int{kWrongParameterValue};
       const std::optional<std::string> version =
           c.camera.SelectorVersion(*c.session.version_selector);
       if (!version) return int{kParameterNotSupported};
       return CopyText(*version, b, n);
     },
     nullptr},
    {"version_mcu1", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) { return GetVersionText(c, "mcu1", b, n); }, nullptr},
    {"version_mcu2", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) { return GetVersionText(c, "mcu2", b, n); }, nullptr},
    {"version_mcu3", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) { return GetVersionText(c, "mcu3", b, n); }, nullptr},
    {"version_fpga1", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) { return GetVersionText(c, "fpga1", b, n); }, nullptr},
    {"version_xmlman", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) { return GetVersionText(c, "xmlman", b, n); }, nullptr},
    {"ffs_access_key", false,
     [](Call& c, int& v) {
       // The cast keeps the bits: setting -1 stores 0xFFFFFFFF, and reading returns -1 again.
       v = static_cast<int>(c.session.access_key);
       return int{kOk};
     },
     [](Call& c, int v) {
       c.session.access_key = static_cast<uint32_t>(v);
       return int{kOk};
     },
     nullptr, nullptr},
    {"ffs_file_name", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) { return CopyText(c.session.ffs_file, b, n); },
     [](Call& c, const void* d, uint32_t n) {
       // Null is rejected before TextOf reads from it.
       if (d == nullptr) return int{kFfsSelectorInvalid};
       const std::string name = TextOf(d, n);
       if (!IsValidFfsName(name)) return int{kFfsSelectorInvalid};
       // A newly selected file is read and written from its start.
       c.session.ffs_file = name;
       c.session.ffs_offset = 0;
       return int{kOk};
     }},
    {"ffs_file_offset", false,
     [](Call& c, int& v) {
       v = static_cast<int>(c.session.ffs_offset);
       return int{kOk};
     },
     [](Call& c, int v) {
       // Negative values are rejected, so offsets above INT_MAX cannot be set through this key.
       if (v < 0) return int{kWrongParameterValue};
       c.session.ffs_offset = static_cast<uint32_t>(v);
       return int{kOk};
     },
     nullptr, nullptr},
    {"ffs_file_size", false,
     [](Call& c, int& v) {
       if (const int status = FfsSelected(c); status != kOk) return status;
       uint32_t size = 0;
       const int status = c.camera.FfsSize(c.session.ffs_file, size);
       // v is written only on success; on failure the caller's value is left as it was.
       if (status == kOk) v = static_cast<int>(size);
       return status;
     },
     nullptr, nullptr, nullptr},
    {"read_file_ffs", true, nullptr, nullptr,
     [](Call& c, void* b, uint32_t n) {
       if (const int status = FfsSelected(c); status != kOk) return status;
       // n is both the buffer's size and the number of bytes asked for.
       return c.camera.ReadFfs(c.session.ffs_file, c.session.ffs_offset, static_cast<uint8_t*>(b),
                               n, c.session.progress);
     },
     nullptr},
    {"write_file_ffs", true, nullptr, nullptr, nullptr,
     [](Call& c, const void* d, uint32_t n) {
       if (const int status = FfsSelected(c); status != kOk) return status;
       return c.camera.WriteFfs(c.session.ffs_file, c.session.ffs_offset,
                                static_cast<const uint8_t*>(d), n, c.session.access_key,
                                c.session.progress);
     }},
    {"api_progress_callback", true, nullptr, nullptr, nullptr,
     [](Call& c, const void* d, uint32_t n) {
       // The data is the function itself; no bytes are handed over.
       if (n != 0) return int{kWrongParameterSize};
       // The pointer is the function itself; a null pointer clears the callback.
       c.session.progress = reinterpret_cast<ProgressFn>(const_cast<void*>(d));
       return int{kOk};
     }},
    {"device_reset", false, nullptr,
     [](Call& c, int v) {
       // Only the value 1 resets the camera; any other value changes nothing.
       if (v != 1) return int{kWrongParameterValue};
       c.camera.Reset();
       return int{kOk};
     },
     nullptr, nullptr},
    {"device_unit_selector", false,
     [](Call& c, int& v) {
       if (!c.session.unit) return int{kWrongParameterValue};
       v = *c.session.unit;
       return int{kOk};
     },
     [](Call& c, int v) {
       // A unit is selectable only when the camera's units section has its decimal text as a key.
       if (!Section(c, "units").contains(std::to_string(v))) return int{kWrongParameterValue};
       c.session.unit = v;
       return int{kOk};
     },
     nullptr, nullptr},
    {"device_unit_register_selector", false,
     [](Call& c, int& v) {
       v = c.session.unit_register;
       return int{kOk};
     },
     [](Call& c, int v) {
       if (v < 0) return int{kWrongParameterValue};
       c.session.unit_register = v;
       return int{kOk};
     },
     nullptr, nullptr},
    {"device_unit_register_value", false,
     [](Call& c, int& v) {
       if (!c.session.unit) return int{kWrongParameterValue};
       // value() takes a copy of the unit's registers; a unit with no entry gives an empty object,
       // so every register of it reads 0.
       const nlohmann::json regs =
           Section(c, "units").value(std::to_string(*c.session.unit), nlohmann::json::object());
       // Registers never written read as 0.
       const auto it = regs.find(std::to_string(c.session.unit_register));
       // A register that is stored but not a number also reads 0.
       v = it != regs.end() && it->is_number() ? static_cast<int>(it->get<int64_t>()) : 0;
       return int{kOk};
     },
     nullptr, nullptr, nullptr},
    {"led_selector", false,
     [](Call& c, int& v) {
       if (!c.session.led) return int{kWrongParameterValue};
       v = *c.session.led;
       return int{kOk};
     },
     [](Call& c, int v) {
       // The range is half-open: with min 0 and max 4, LEDs 0 to 3 can be selected and 4 answers
       // kValueCannotBeSet.
       if (v < LedBound(c, "min") || v >= LedBound(c, "max")) return int{kValueCannotBeSet};
       c.session.led = v;
       return int{kOk};
     },
     nullptr, nullptr},
    {"led_selector:min", false,
     [](Call& c, int& v) {
       v = LedBound(c, "min");
       return int{kOk};
     },
     nullptr, nullptr, nullptr},
    {"led_selector:max", false,
     [](Call& c, int& v) {
       v = LedBound(c, "max");
       return int{kOk};
     },
     nullptr, nullptr, nullptr},
    {"led_mode", false,
     [](Call& c, int& v) {
       if (!c.session.led) return int{kWrongParameterValue};
       // A mode never written for the selected LED reads 0.
       v = Section(c, "state")
               .value("led_modes", nlohmann::json::object())
               .value(std::to_string(*c.session.led), 0);
       return int{kOk};
     },
     [](Call& c, int v) {
       // Modes 0 to 15 are accepted, and only with an LED selected.
       if (!c.session.led || v < 0 || v > 15) return int{kWrongParameterValue};
       nlohmann::json& state = Section(c, "state");
       state["led_modes"][std::to_string(*c.session.led)] = v;
       // The write count lives in the saved state, so another process reading the camera's
       // settings sees how many mode writes were made.
       state["led_mode_writes"] = state.value("led_mode_writes", 0) + 1;
       c.camera.Save();
       return int{kOk};
     },
     nullptr, nullptr},
};

const DeviceKey* FindDeviceKey(const char* key) {
  // Exact, case-sensitive match; "isexist" has no row and is handled by ParamCall itself.
  for (const DeviceKey& row : kDeviceKeys)
    if (std::strcmp(row.name, key) == 0) return &row;
  return nullptr;
}

// Runs one parameter call: finds the handle's camera, applies injected faults
// and the camera's presence, then hands the key's row to `body`.
// `global` handles the library's own settings.
template <typename Global, typename Device>
int ParamCall(qzHANDLE handle, const char* key, Global global, Device device) {
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  ++lib.calls;
  // Checked before any lookup; the call is still counted.
  if (key == nullptr) return kInvalidArguments;
  // A null handle reaches only the global keys; device keys and "isexist" answer kInvalidHandle,
  // so a caller can tell a missing handle from a key that does not exist.
  if (handle == nullptr) {
    if (const GlobalKey* row = FindGlobal(key)) return global(lib.*(row->value));
    return FindDeviceKey(key) != nullptr || std::strcmp(key, "isexist") == 0 ? kInvalidHandle
                                                                             : kUnknownParameter;
  }
  const auto it = lib.sessions.find(handle);
  // Only handles opened by this process and not yet closed are known.
  if (it == lib.sessions.end()) return kInvalidHandle;
  Session& session = *it->second;
  // Reloaded on every call, so presence, epoch, faults and settings are those on the bench now.
  std::optional<ApiCamera> camera =
      ApiCamera::Load(BenchFromEnvironment(), session.camera_id, session.home);
  if (camera) {
    // Injected key faults come before presence checks, so a faulted key answers its status even
    // while the camera is off the bus, as long as its settings load.
    if (std::optional<int> fault = camera->KeyFault(key)) return *fault;
  }
  // A global key through a handle works even when the handle's camera is gone.
  if (const GlobalKey* row = FindGlobal(key)) return global(lib.*(row->value));
  const bool alive = camera && camera->IsPresent() && camera->HandleEpoch() == session.epoch;
  // "isexist" answers even for a dead handle, reporting whether it is alive instead of failing.
  if (std::strcmp(key, "isexist") == 0) return device(nullptr, alive, session, camera);
  if (!alive) return kDeviceNotReady;
  const DeviceKey* row = FindDeviceKey(key);
  if (row == nullptr) return kUnknownParameter;
  // Checked only after the handle is alive and the key is known; a USB3 camera answers
  // kParameterNotSupported for keys outside its identity and flash file system.
  if (!camera->Serves(key)) return kParameterNotSupported;
  return device(row, alive, session, camera);
}

// Runs `body` and turns anything it throws into a status: nothing may cross
// the C boundary.
template <typename Body>
int Guarded(Body body) {
  try {
    // Every exported function runs its body through here.
    return body();
  } catch (const std::bad_alloc&) {
    return kMemoryAllocationError;
  } catch (...) {
    return kCameraContextError;
  }
}

int OpenCamera(ApiCamera& camera, uint32_t index, qzHANDLE* handle) {
  Library& lib = Lib();
  // An open fault is consumed before the lock is taken, so a failed open holds no lock and leaves
  // any forced serial for the next open.
  if (camera.ConsumeOpenFault()) return kDeviceNotReady;
  // A camera already open, here or in another process, answers kLockedByOtherProcess.
  if (!lib.open_locks.Take(camera.dir())) return kLockedByOtherProcess;
  auto session = std::make_unique<Session>();
  session->camera_id = camera.id();
  session->home = camera.home();
  session->camera_dir = camera.dir();
  session->epoch = camera.HandleEpoch();
  if (auto forced = lib.forced_sne.find(index); forced != lib.forced_sne.end()) {
    session->forced_sne = forced->second;
    const nlohmann::json models = camera.settings().value("sne_models", nlohmann::json::object());
    // The model is looked up by the first five characters of the forced serial.
    const auto model = models.find(forced->second.substr(0, 5));
    if (model != models.end() && model->is_string())
      session->forced_model = model->get<std::string>();
    lib.forced_sne.erase(forced);
  }
  *handle = session.get();
  // The handle handed out is the Session's address; the map owns the Session until qzCloseDevice.
  lib.sessions[session.get()] = std::move(session);
  return kOk;
}

}  // namespace

uint64_t LibraryCallCount() {
  std::lock_guard lock(Lib().mutex);
  return Lib().calls;
}

void ResetLibraryState() {
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  // Drops every handle without closing it; the locks are given back next.
  lib.sessions.clear();
  lib.open_locks.GiveAll();
  lib.forced_sne.clear();
  lib.golden_enabled = 0;
  lib.sensor_init_disabled = 0;
  lib.auto_bandwidth = 1;
  // Afterwards the library behaves as it would in a new process.
  ForgetAbsenceMarks();
}

}  // namespace sim::api

using namespace sim::api;

extern "C" {

int qzGetNumberDevices(uint32_t* count) {
  return Guarded([&] {
    std::lock_guard lock(Lib().mutex);
    ++Lib().calls;
    if (count == nullptr) return int{kInvalidArguments};
    *count = static_cast<uint32_t>(Enumerate().size());
    return int{kOk};
  });
}

int qzGetDeviceInfoString(uint32_t index, const char* key, char* buffer, uint32_t size) {
  return Guarded([&] {
    std::lock_guard lock(Lib().mutex);
    ++Lib().calls;
    if (key == nullptr) return int{kInvalidArguments};
    std::vector<ApiCamera> cameras = Enumerate();
    // The index is unsigned, so it only needs checking against the end.
    if (index >= cameras.size()) return int{kNoDevicesFound};
    ApiCamera& camera = cameras[index];
    // A fault is applied before the key is checked, so even an unknown key can be made to answer a
    // faulted status.
    if (std::optional<int> fault = camera.KeyFault(key)) return *fault;
    static const std::map<std::string, const char*> kInfoKeys = {
        {"device_loc_path", "location"}, {"device_inst_path", "path"}, {"device_sn", "serial"},
        {"device_name", "model"},        {"device_id", "device_id"},
    };
    const auto it = kInfoKeys.find(key);
    if (it == kInfoKeys.end()) return int{kUnknownParameter};
    // Reads the stored settings directly; a serial forced for this index does not show here.
    return CopyText(camera.Text(it->second), buffer, size);
  });
}

int qzSetDeviceInfoString(uint32_t index, const char* key, const char* text, uint32_t length) {
  return Guarded([&] {
    std::lock_guard lock(Lib().mutex);
    ++Lib().calls;
    if (key == nullptr || text == nullptr) return int{kInvalidArguments};
    std::vector<ApiCamera> cameras = Enumerate();
    if (index >= cameras.size()) return int{kNoDevicesFound};
    if (std::optional<int> fault = cameras[index].KeyFault(key)) return *fault;
    // Only the serial can be set, and only for the next open at this index.
    if (std::strcmp(key, "device_sn") != 0) return int{kUnknownParameter};
    const std::string sne = TextOf(text, length);
    if (!IsSneText(sne)) return int{kWrongParameterValue};
    // A second call for the same index replaces the first serial.
    Lib().forced_sne[index] = sne;
    return int{kOk};
  });
}

int qzOpenDevice(uint32_t index, qzHANDLE* handle) {
  return Guarded([&] {
    std::lock_guard lock(Lib().mutex);
    ++Lib().calls;
    if (handle == nullptr) return int{kInvalidArguments};
    *handle = nullptr;
    std::vector<ApiCamera> cameras = Enumerate();
    if (index >= cameras.size()) return int{kNoDevicesFound};
    return OpenCamera(cameras[index], index, handle);
  });
}

int qzOpenDeviceBy(uint32_t selector, const char* text, qzHANDLE* handle) {
  return Guarded([&] {
    std::lock_guard lock(Lib().mutex);
    ++Lib().calls;
    if (handle == nullptr || text == nullptr) return int{kInvalidArguments};
    *handle = nullptr;
    // Any other selector is rejected as an invalid argument.
    const char* field = selector == QZ_OPEN_BY_INST_PATH  ? "path"
                        : selector == QZ_OPEN_BY_SN       ? "serial"
                        : selector == QZ_OPEN_BY_LOC_PATH ? "location"
                                                          : nullptr;
    if (field == nullptr) return int{kInvalidArguments};
    std::vector<ApiCamera> cameras = Enumerate();
    for (uint32_t index = 0; index < cameras.size(); ++index)
      if (cameras[index].Text(field) == text) return OpenCamera(cameras[index], index, handle);
    return int{kNoDevicesFound};
  });
}

int qzCloseDevice(qzHANDLE handle) {
  return Guarded([&] {
    std::lock_guard lock(Lib().mutex);
    ++Lib().calls;
    Library& lib = Lib();
    const auto it = lib.sessions.find(handle);
    // An unknown or already closed handle answers kInvalidHandle.
    if (it == lib.sessions.end()) return int{kInvalidHandle};
    lib.open_locks.Give(it->second->camera_dir);
    lib.sessions.erase(it);
    return int{kOk};
  });
}

int qzGetParamInt(qzHANDLE handle, const char* key, int* value) {
  return Guarded([&] {
    // Checked before ParamCall, so the call is not counted.
    if (value == nullptr) return int{kInvalidArguments};
    return ParamCall(
        handle, key,
        [&](int& setting) {
          *value = setting;
          return int{kOk};
        },
        [&](const DeviceKey* row, bool alive, Session& session, std::optional<ApiCamera>& camera) {
          if (row == nullptr) {  // isexist
            *value = alive ? 1 : 0;
            return int{kOk};
          }
          if (row->text) return int{kWrongParameterType};
          if (row->get_int == nullptr) return int{kNotSupported};
          Call call{session, *camera};
          return row->get_int(call, *value);
        });
  });
}

int qzSetParamInt(qzHANDLE handle, const char* key, int value) {
  return Guarded([&] {
    return ParamCall(
        handle, key,
        [&](int& setting) {
          // Global settings are switches: only 0 and 1 are taken.
          if (value != 0 && value != 1) return int{kWrongParameterValue};
          setting = value;
          return int{kOk};
        },
        [&](const DeviceKey* row, bool, Session& session, std::optional<ApiCamera>& camera) {
          // "isexist" and integer keys without a setter are read-only; text keys fall through to
          // kWrongParameterType instead.
          if (row == nullptr || (row->set_int == nullptr && !row->text))
            return int{kReadOnlyParameter};
          if (row->text) return int{kWrongParameterType};
          Call call{session, *camera};
          return row->set_int(call, value);
        });
  });
}

int qzGetParamString(qzHANDLE handle, const char* key, void* buffer, uint32_t size) {
  return Guarded([&] {
    return ParamCall(
        handle, key, [](int&) { return int{kWrongParameterType}; },
        [&](const DeviceKey* row, bool, Session& session, std::optional<ApiCamera>& camera) {
          // Global keys, "isexist" and integer keys all answer kWrongParameterType here.
          if (row == nullptr || !row->text) return int{kWrongParameterType};
          if (row->get_text == nullptr) return int{kNotSupported};
          Call call{session, *camera};
          return row->get_text(call, buffer, size);
        });
  });
}

int qzSetParamString(qzHANDLE handle, const char* key, const void* data, uint32_t size) {
  return Guarded([&] {
    return ParamCall(
        handle, key, [](int&) { return int{kWrongParameterType}; },
        [&](const DeviceKey* row, bool, Session& session, std::optional<ApiCamera>& camera) {
          // "isexist" has no row and cannot be set.
          if (row == nullptr) return int{kReadOnlyParameter};
          if (!row->text) return int{kWrongParameterType};
          if (row->set_text == nullptr) return int{kReadOnlyParameter};
          Call call{session, *camera};
          return row->set_text(call, data, size);
        });
  });
}

}  // extern "C"
