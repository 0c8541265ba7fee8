#pragma once
// A bounded wait on a Windows handle, answered as the platform's WaitResult;
// shared by the Windows USB driver home and the simulated platform's named
// mutexes on Windows.

#include <windows.h>

#include "platform/usb_driver.h"

namespace platform {

inline WaitResult WaitForHandle(HANDLE handle, uint32_t timeout_ms) {
  switch (WaitForSingleObject(handle, timeout_ms)) {
    case WAIT_OBJECT_0:
      return WaitResult::kSignaled;
    case WAIT_ABANDONED:
      return WaitResult::kAbandoned;
    case WAIT_TIMEOUT:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
}

}  // namespace platform
