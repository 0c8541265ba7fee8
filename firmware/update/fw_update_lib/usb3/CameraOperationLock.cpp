/*
 * Gives one process a camera for a whole operation by taking a named mutex derived from the device
 * path, without waiting, and releasing it when the object is destroyed. The constructor either
 * returns owning the mutex or closes its handle and throws.
 */
#include "firmware/update/fw_update_lib/usb3/CameraOperationLock.h"

#include <algorithm>

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/TracePrint.h"

std::string CameraOperationLockName(const std::string& device_path) {
  std::string name = device_path;
  // For example, a path "a\b" becomes "a|b|operation".
  std::replace(name.begin(), name.end(), '\\', '|');
  return name + "|operation";
}

CameraOperationLock::CameraOperationLock(const std::string& device_path) {
  platform::UsbDriver& driver = platform::GetUsbDriver();
  mutex_ = driver.CreateNamedMutex(CameraOperationLockName(device_path));
  if (mutex_ == platform::kNoHandle)
    throw TextException("Can not create the operation lock of the camera at " + device_path);
  // A timeout of 0 only tests the mutex, so a held lock fails at once.
  const platform::WaitResult result = driver.WaitForObject(mutex_, 0);
  if (result == platform::WaitResult::kSignaled) return;
  // The process that held it ended without finishing its operation; the
  // camera is this process's now.
  if (result == platform::WaitResult::kAbandoned) {
    TracePrint(3, "Operation lock of the camera taken over from a process that ended\n");
    return;
  }
  // The destructor does not run when the constructor throws, so the handle is closed here.
  driver.CloseHandle(mutex_);
  if (result == platform::WaitResult::kTimeout)
    throw TextException("Another process is using the camera at " + device_path);
  throw TextException("Can not create the operation lock of the camera at " + device_path);
}

CameraOperationLock::~CameraOperationLock() {
  platform::UsbDriver& driver = platform::GetUsbDriver();
  // Only reached for a mutex the constructor took, so the release comes before the close.
  driver.ReleaseMutex(mutex_);
  driver.CloseHandle(mutex_);
}
