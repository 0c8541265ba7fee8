// The Windows platform home against the system's own services (under Wine in
// CI): what can be checked without a camera driver installed.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/usb_driver.h"

namespace {

using platform::GetUsbDriver;

// A device-interface class no driver registers.
constexpr platform::Guid kNoSuchClass = {
    0x7d1e4f20, 0x5b3a, 0x4c61, {0x9e, 0x07, 0x2f, 0x5d, 0x11, 0xa8, 0x43, 0xc9}};

// The class GUID has no devices, so the set is valid but empty: each lookup at index 0 reports no
// more items, which differs from the invalid-handle result of the destroyed set below.
TEST(Win32UsbDriver, ClassWithoutDevicesListsNoInterface) {
  platform::UsbDriver& driver = GetUsbDriver();
  const platform::InterfaceSet set = driver.GetPresentInterfaces(kNoSuchClass);
  ASSERT_NE(set, platform::kNoInterfaceSet) << "an empty set is still a set";
  EXPECT_EQ(driver.EnumInterface(set, 0), platform::kErrorNoMoreItems);
  // The sentinel text lets the test show that a failed lookup leaves the output string untouched.
  std::string path = "unchanged";
  EXPECT_EQ(driver.GetInterfacePath(set, 0, path), platform::kErrorNoMoreItems);
  EXPECT_EQ(path, "unchanged");
  uint32_t required = 0;
  // A null buffer with size zero is the size-query form, yet it still reports no more items
  // because index 0 holds no device.
  EXPECT_EQ(driver.GetDeviceProperty(set, 0, platform::DeviceProperty::kLocationPaths, nullptr, 0,
                                     &required),
            platform::kErrorNoMoreItems);
  driver.DestroyInterfaceSet(set);
  // Once destroyed, the same handle value is rejected as invalid rather than treated as an empty
  // set.
  EXPECT_EQ(driver.EnumInterface(set, 0), platform::kErrorInvalidHandle)
      << "a destroyed set is forgotten";
  // Destroying the no-set value is only required to return; nothing is checked after it.
  driver.DestroyInterfaceSet(platform::kNoInterfaceSet);
}

TEST(Win32UsbDriver, MissingDevicePathDoesNotOpen) {
  // Both open modes are tried, and the path embeds the unregistered class GUID, so no such device
  // exists.
  for (const bool overlapped : {false, true}) {
    uint32_t error = platform::kErrorSuccess;
    EXPECT_EQ(GetUsbDriver().OpenDevice(
                  "\\\\?\\usb#vid_2a0b&pid_00f0#none#{7d1e4f20-5b3a-4c61-9e07-2f5d11a843c9}",
                  overlapped, &error),
              platform::kNoHandle);
    // Starting from success means this check proves OpenDevice wrote a failure code.
    EXPECT_NE(error, platform::kErrorSuccess);
  }
}

TEST(Win32UsbDriver, EventWaitIsBoundedAndOverlappedCallsNeedARecord) {
  platform::UsbDriver& driver = GetUsbDriver();
  const platform::UsbHandle event = driver.CreateManualResetEvent();
  ASSERT_NE(event, platform::kNoHandle);
  // The new event is unsignaled, so a 20 ms wait must end in a timeout rather than block.
  EXPECT_EQ(driver.WaitForObject(event, 20), platform::WaitResult::kTimeout);
  platform::Overlapped never_posted;
  never_posted.event = event;
  uint32_t transferred = 0;
  // No I/O was ever posted with this record and the handle is the no-handle value, so the call
  // must reject its parameters instead of waiting.
  EXPECT_EQ(driver.GetOverlappedResult(platform::kNoHandle, &never_posted, &transferred, false),
            platform::kErrorInvalidParameter);
  driver.CloseHandle(event);
  // With the handle closed, even a zero-timeout wait fails instead of timing out.
  EXPECT_EQ(driver.WaitForObject(event, 0), platform::WaitResult::kFailed);
}

TEST(Win32UsbDriver, NamedMutexIsRecursiveAndSharedByName) {
  platform::UsbDriver& driver = GetUsbDriver();
  // Both calls use one name, so the two handles refer to one system mutex.
  const platform::UsbHandle mutex = driver.CreateNamedMutex("qzcam-test|recursive");
  const platform::UsbHandle same = driver.CreateNamedMutex("qzcam-test|recursive");
  ASSERT_NE(mutex, platform::kNoHandle);
  ASSERT_NE(same, platform::kNoHandle);
  EXPECT_EQ(driver.WaitForObject(mutex, 0), platform::WaitResult::kSignaled);
  // The second acquire succeeds because this thread already owns the mutex, raising its ownership
  // count to two.
  EXPECT_EQ(driver.WaitForObject(same, 0), platform::WaitResult::kSignaled) << "recursive";
  platform::WaitResult other = platform::WaitResult::kFailed;
  // Another thread cannot take the mutex within 10 ms while this thread owns it.
  std::thread([&] { other = driver.WaitForObject(same, 10); }).join();
  EXPECT_EQ(other, platform::WaitResult::kTimeout) << "owned by this thread";
  EXPECT_TRUE(driver.ReleaseMutex(mutex));
  EXPECT_TRUE(driver.ReleaseMutex(same));
  // Two acquisitions took two releases, so a third release fails.
  EXPECT_FALSE(driver.ReleaseMutex(mutex)) << "not owned any more";
  driver.CloseHandle(same);
  driver.CloseHandle(mutex);
}

TEST(Win32UsbDriver, MutexLeftByItsOwnerIsAbandoned) {
  platform::UsbDriver& driver = GetUsbDriver();
  const platform::UsbHandle mutex = driver.CreateNamedMutex("qzcam-test|abandoned");
  ASSERT_NE(mutex, platform::kNoHandle);
  // The system abandons a mutex whose owning thread ends holding it.
  std::thread([&] {
    // The thread takes the mutex and ends without releasing it.
    EXPECT_EQ(driver.WaitForObject(mutex, 1000), platform::WaitResult::kSignaled);
  }).join();
  // The next waiter gains ownership but is told the mutex was abandoned, which is why the release
  // below succeeds.
  EXPECT_EQ(driver.WaitForObject(mutex, 1000), platform::WaitResult::kAbandoned);
  EXPECT_TRUE(driver.ReleaseMutex(mutex));
  driver.CloseHandle(mutex);
}

TEST(Win32UsbDriver, MutexNamesTheSystemRefuses) {
  // A lock named after a very long device path cannot be created, and the
  // open of such a camera fails as a failed lock creation does.
  EXPECT_EQ(GetUsbDriver().CreateNamedMutex(std::string(300, 'p')), platform::kNoHandle);
  // A name containing a backslash is refused as well.
  EXPECT_EQ(GetUsbDriver().CreateNamedMutex("a\\b"), platform::kNoHandle);
}

}  // namespace
