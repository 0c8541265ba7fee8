// USB driver home of the Windows build: thin wrappers over the device-setup
// services (SetupDi*), CreateFile, DeviceIoControl, CancelIoEx, events and
// named mutexes. The platform's handles are the system's handles; an
// interface set is a device-information set, kept with the class it lists.

#include <windows.h>

#include <setupapi.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/homes.h"
#include "platform/win32/Win32Wait.h"

namespace platform {
namespace {

// Turns an id back into the HANDLE that FromHandle made it from. It goes through uintptr_t so the
// width matches on 32- and 64-bit builds.
HANDLE AsHandle(UsbHandle handle) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
}

UsbHandle FromHandle(HANDLE handle) {
  // CreateFile fails with INVALID_HANDLE_VALUE, while CreateEvent and CreateMutex fail with null.
  // Both become kNoHandle, so callers test one value.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return kNoHandle;
  return static_cast<UsbHandle>(reinterpret_cast<uintptr_t>(handle));
}

HDEVINFO AsSet(InterfaceSet set) {
  return reinterpret_cast<HDEVINFO>(static_cast<uintptr_t>(set));
}

// The system's overlapped record of an operation lives on the heap from the
// call that starts it until GetOverlappedResult hands out its outcome, so the
// caller's record may move and only needs to stay alive as the contract says.
OVERLAPPED* SystemRecord(const Overlapped* overlapped) {
  // Zero in internal means there is no record: the operation never started or was already
  // collected.
  return reinterpret_cast<OVERLAPPED*>(static_cast<uintptr_t>(overlapped->internal));
}

void DropSystemRecord(Overlapped* overlapped) {
  delete SystemRecord(overlapped);
  // Clearing internal after the delete makes a second collection answer kErrorInvalidParameter
  // instead of reaching freed memory.
  overlapped->internal = 0;
}

// Each open set is kept in classes_ with the class GUID it was made for, because enumerating its
// interfaces needs that GUID again; mutex_ guards the map.
class Win32UsbDriver : public UsbDriver {
 public:
  InterfaceSet GetPresentInterfaces(const Guid& interface_class) override {
    GUID guid;
    // Guid must have the size of GUID so the memcpy copies the whole class id.
    static_assert(sizeof guid == sizeof interface_class);
    std::memcpy(&guid, &interface_class, sizeof guid);
    HDEVINFO set =
        SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return kNoInterfaceSet;
    const InterfaceSet id = static_cast<InterfaceSet>(reinterpret_cast<uintptr_t>(set));
    std::lock_guard<std::mutex> lock(mutex_);
    // Until this entry exists, Interface answers kErrorInvalidHandle for the id.
    classes_[id] = guid;
    return id;
  }

  uint32_t EnumInterface(InterfaceSet set, uint32_t index) override {
    SP_DEVICE_INTERFACE_DATA data;
    // Only whether `index` exists is reported. SetupDi answers ERROR_NO_MORE_ITEMS past the last
    // interface, so callers count from 0 until an error.
    return Interface(set, index, &data);
  }

  uint32_t GetInterfacePath(InterfaceSet set, uint32_t index, std::string& path) override {
    SP_DEVICE_INTERFACE_DATA data;
    SP_DEVINFO_DATA device;
    std::vector<uint8_t> detail;
    const uint32_t error = Detail(set, index, &data, &device, &detail);
    if (error != kErrorSuccess) return error;
    // DevicePath is NUL-terminated inside the detail buffer, and the copy ends at that NUL.
    path = reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail.data())->DevicePath;
    return kErrorSuccess;
  }

  uint32_t GetDeviceProperty(InterfaceSet set, uint32_t index, DeviceProperty property,
                             uint8_t* buffer, uint32_t size, uint32_t* required_size) override {
    SP_DEVICE_INTERFACE_DATA data;
    SP_DEVINFO_DATA device;
    std::vector<uint8_t> detail;
    const uint32_t error = Detail(set, index, &data, &device, &detail);
    if (error != kErrorSuccess) return error;
    DWORD required = 0;
    // The property is passed unchanged, so DeviceProperty values must be SPDRP codes. A buffer
    // that is too small fails, yet still sets required.
    const BOOL ok = SetupDiGetDeviceRegistryPropertyA(
        AsSet(set), &device, static_cast<DWORD>(property), nullptr, buffer, size, &required);
    const uint32_t result = ok ? kErrorSuccess : GetLastError();
    // The needed size is handed out on failure too, so a caller can grow its buffer and ask again.
    if (required_size != nullptr) *required_size = required;
    return result;
  }

  void DestroyInterfaceSet(InterfaceSet set) override {
    if (set == kNoInterfaceSet) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The entry goes before the list is destroyed, so a later lookup of this id answers
      // kErrorInvalidHandle.
      classes_.erase(set);
    }
    SetupDiDestroyDeviceInfoList(AsSet(set));
  }

  UsbHandle OpenDevice(const std::string& path, bool overlapped, uint32_t* error) override {
    HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE && error != nullptr) *error = GetLastError();
    return FromHandle(handle);
  }

  uint32_t DeviceIoControl(UsbHandle device, uint32_t code, const void* in, uint32_t in_size,
                           void* out, uint32_t out_size, uint32_t* returned,
                           Overlapped* overlapped) override {
    DWORD bytes = 0;
    if (overlapped == nullptr) {
      const BOOL ok = ::DeviceIoControl(AsHandle(device), code, const_cast<void*>(in), in_size, out,
                                        out_size, &bytes, nullptr);
      if (returned != nullptr) *returned = bytes;
      return ok ? kErrorSuccess : GetLastError();
    }
    // A record the caller never collected is left alone: its operation may
    // still be in flight.
    auto record = std::make_unique<OVERLAPPED>();
    // The unique_ptr frees the record on an outright failure, since nothing was queued. The
    // caller's event is signalled when the operation ends.
    record->hEvent = AsHandle(overlapped->event);
    const BOOL ok = ::DeviceIoControl(AsHandle(device), code, const_cast<void*>(in), in_size, out,
                                      out_size, &bytes, record.get());
    const uint32_t error = ok ? kErrorSuccess : GetLastError();
    if (error != kErrorSuccess && error != kErrorIoPending) return error;
    // Pending, or done at once: either way GetOverlappedResult collects it.
    if (ok && returned != nullptr) *returned = bytes;
    // If the operation finished at once, *returned was set from bytes; a pending one leaves
    // *returned alone. The record now belongs to internal until GetOverlappedResult frees it.
    overlapped->internal = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record.release()));
    return error;
  }

  uint32_t GetOverlappedResult(UsbHandle device, Overlapped* overlapped, uint32_t* transferred,
                               bool wait) override {
    // No record means the operation was never started or was already collected.
    if (overlapped == nullptr || SystemRecord(overlapped) == nullptr) return kErrorInvalidParameter;
    DWORD bytes = 0;
    // With wait, the call blocks until the operation ends; without it, a pending operation gives
    // ERROR_IO_INCOMPLETE.
    const BOOL ok = ::GetOverlappedResult(AsHandle(device), SystemRecord(overlapped), &bytes, wait);
    const uint32_t error = ok ? kErrorSuccess : GetLastError();
    // The operation is still pending, so the record stays for a later call to collect.
    if (error == kErrorIoIncomplete) return error;
    if (transferred != nullptr) *transferred = bytes;
    // Any other outcome (success, failure or cancellation) is final, so the record is freed.
    DropSystemRecord(overlapped);
    return error;
  }

  uint32_t CancelIo(UsbHandle device, Overlapped* overlapped) override {
    // Without a record, CancelIoEx cancels every operation this process started on the handle.
    // Cancelled operations still need GetOverlappedResult to free their records.
    OVERLAPPED* record = overlapped != nullptr ? SystemRecord(overlapped) : nullptr;
    return CancelIoEx(AsHandle(device), record) ? kErrorSuccess : GetLastError();
  }

  UsbHandle CreateManualResetEvent() override {
    // The event stays signalled until ResetEvent, and it starts unsignalled.
    return FromHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  }

  void ResetEvent(UsbHandle event) override { ::ResetEvent(AsHandle(event)); }

  UsbHandle CreateNamedMutex(const std::string& name) override {
    // Processes that name the same mutex share it. It is created unowned, and an existing mutex of
    // that name is opened instead.
    return FromHandle(CreateMutexA(nullptr, FALSE, name.c_str()));
  }

  bool ReleaseMutex(UsbHandle mutex) override { return ::ReleaseMutex(AsHandle(mutex)) != 0; }

  WaitResult WaitForObject(UsbHandle object, uint32_t timeout_ms) override {
    return WaitForHandle(AsHandle(object), timeout_ms);
  }

  void CloseHandle(UsbHandle handle) override {
    if (handle != kNoHandle) ::CloseHandle(AsHandle(handle));
  }

 private:
  // The interface at `index` of a set, from the class the set was made for.
  uint32_t Interface(InterfaceSet set, uint32_t index, SP_DEVICE_INTERFACE_DATA* data) {
    // The GUID is copied out so the lock is not held across the SetupDi call.
    GUID guid;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = classes_.find(set);
      if (it == classes_.end()) return kErrorInvalidHandle;
      guid = it->second;
    }
    data->cbSize = sizeof *data;
    return SetupDiEnumDeviceInterfaces(AsSet(set), nullptr, &guid, index, data) ? kErrorSuccess
                                                                                : GetLastError();
  }

  // The interface detail (device path) and the device of the interface at `index`.
  uint32_t Detail(InterfaceSet set, uint32_t index, SP_DEVICE_INTERFACE_DATA* data,
                  SP_DEVINFO_DATA* device, std::vector<uint8_t>* detail) {
    uint32_t error = Interface(set, index, data);
    if (error != kErrorSuccess) return error;
    DWORD required = 0;
    // This first call has no buffer and only learns the size needed; it is expected to fail.
    SetupDiGetDeviceInterfaceDetailA(AsSet(set), data, nullptr, 0, &required, nullptr);
    // A size below the header means the call failed for another reason, which GetLastError gives.
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return GetLastError();
    detail->assign(required, 0);
    auto* header = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail->data());
    // cbSize is the header's size, not the buffer's, as SetupDi requires.
    header->cbSize = sizeof *header;
    device->cbSize = sizeof *device;
    // The second call fills in the path and also the device, which GetDeviceProperty needs.
    if (!SetupDiGetDeviceInterfaceDetailA(AsSet(set), data, header, required, nullptr, device))
      return GetLastError();
    return kErrorSuccess;
  }

  std::mutex mutex_;
  std::map<InterfaceSet, GUID> classes_;
};

}  // namespace

UsbDriver& DefaultUsbDriver() {
  // One driver serves the whole program and is made on the first call; a function-local static is
  // initialised once, even across threads.
  static Win32UsbDriver driver;
  return driver;
}

}  // namespace platform
