#pragma once
// Keeps a camera to one process for a whole operation. The device lock of the
// transport keeps the requests of two processes apart, but not their
// operations: two updates of one region would each erase and write it and leave
// it mixed. This second named lock, also named after the device path, is taken
// before an operation sends its first request and held until the operation
// ends; a process that finds it taken fails at once.

#include <string>

#include "platform/usb_driver.h"

// The lock's name for a device path: the path with every backslash (which
// mutex names cannot hold) replaced by "|", and "|operation" after it.
std::string CameraOperationLockName(const std::string& device_path);

class CameraOperationLock {
 public:
  // Takes the lock of the camera at `device_path` without waiting. Fails with
  // "Another process is using the camera at <path>" when another process holds
  // it, and with "Can not create the operation lock of the camera at <path>"
  // when the lock cannot be created or waited for. A lock whose last owner ended while
  // holding it is taken over.
  explicit CameraOperationLock(const std::string& device_path);
  ~CameraOperationLock();
  CameraOperationLock(const CameraOperationLock&) = delete;
  CameraOperationLock& operator=(const CameraOperationLock&) = delete;

 private:
  platform::UsbHandle mutex_ = platform::kNoHandle;
};
