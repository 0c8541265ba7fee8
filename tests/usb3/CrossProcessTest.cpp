// Two processes on one camera: the device lock keeps their request sequences
// from interleaving, and the operation lock keeps the second process off the
// camera for the whole operation of the first.

#include <set>
#include <thread>

#include "VirtualBench.h"
#include "firmware/update/fw_update_lib/usb3/CameraOperationLock.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"
#include "platform/usb_driver.h"
#include "tests/support/CapturedError.h"

namespace {

using usb3test::VirtualBench;

TEST_F(VirtualBench, TwoProcessesNeverInterleaveALockedSequence) {
  const int id = AddCamera({}, false);
  Set(id, {"fpga.5=0"});
  constexpr int kEach = 150;
  testsupport::RunOptions options;
  options.env = {{"QZCAM_BENCH", bench().string()}};
  testsupport::RunResult results[2];
  std::thread first([&] {
    results[0] = testsupport::RunProgram(USB3_HAMMER_PATH, {std::to_string(kEach), "5"}, options);
  });
  std::thread second([&] {
    results[1] = testsupport::RunProgram(USB3_HAMMER_PATH, {std::to_string(kEach), "5"}, options);
  });
  first.join();
  second.join();
  for (const testsupport::RunResult& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json json = sim::LoadJson(CameraFile(id, "camera.json"));
  EXPECT_EQ(json["fpga_registers"]["5"].get<int>(), 2 * kEach);
}

// Takes a camera's operation lock as another process would, and says whether it
// was free.
class OperationLockProbe {
 public:
  explicit OperationLockProbe(const std::string& device_path)
      : mutex_(platform::GetUsbDriver().CreateNamedMutex(CameraOperationLockName(device_path))) {}
  ~OperationLockProbe() {
    if (held_) platform::GetUsbDriver().ReleaseMutex(mutex_);
    platform::GetUsbDriver().CloseHandle(mutex_);
  }
  OperationLockProbe(const OperationLockProbe&) = delete;
  OperationLockProbe& operator=(const OperationLockProbe&) = delete;

  bool Take() {
    held_ = platform::GetUsbDriver().WaitForObject(mutex_, 0) == platform::WaitResult::kSignaled;
    return held_;
  }

 private:
  platform::UsbHandle mutex_;
  bool held_ = false;
};

std::string PathOf(const std::filesystem::path& bench, int id) {
  return sim::LoadJson(sim::CameraDir(bench, "usb3", id) / "camera.json")["path"];
}

// A second updater on a camera another process works on fails at once, before
// it sends any request, and says why.
TEST_F(VirtualBench, SecondProcessOnACameraFailsAtOnce) {
  const int id = AddCamera();
  const std::vector<uint8_t> flash = Memory(id, "spi_flash.bin");
  sim::WriteBinaryFile(bench() / "fpga.bin", std::vector<uint8_t>(5000, 0x3C));
  testsupport::RunOptions options;
  options.env = {{"QZCAM_BENCH", bench().string()}};
  options.cwd = bench();
  const std::vector<std::string> prog = {"prog", "FPGA1", "fpga.bin", "--plain_file"};
  {
    OperationLockProbe other(PathOf(bench(), id));
    ASSERT_TRUE(other.Take());
    const testsupport::RunResult run = testsupport::RunProgram(QZCAMUPDATER_PATH, prog, options);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("\n******** Error: Another process is using the camera at " +
                           PathOf(bench(), id) + "\nDone return 1\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(Log(id).empty()) << "no request reached the camera";
    EXPECT_EQ(Memory(id, "spi_flash.bin"), flash);
  }
  const testsupport::RunResult run = testsupport::RunProgram(QZCAMUPDATER_PATH, prog, options);
  EXPECT_EQ(run.exit_code, 0) << run.out;
}

// Looks for the operation lock from another thread (as another process would)
// before every 400th command frame, and at the first one.
class LockWatcher : public platform::UsbDriverWrapper {
 public:
  LockWatcher(platform::UsbDriver& target, std::string path)
      : UsbDriverWrapper(target), path_(std::move(path)) {}

  uint32_t DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                           uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned,
                           platform::Overlapped* overlapped) override {
    const bool command = code == platform::kIoctlBulkTransfer && in_size > 13 &&
                         static_cast<const uint8_t*>(in)[13] == 0x02;
    if (command && frames_++ % 400 == 0) {
      bool free = false;
      std::thread([&] { free = OperationLockProbe(path_).Take(); }).join();
      (free ? found_free_ : found_held_)++;
    }
    return UsbDriverWrapper::DeviceIoControl(device, code, in, in_size, out, out_size, returned,
                                             overlapped);
  }

  int frames_ = 0;
  int found_held_ = 0;
  int found_free_ = 0;

 private:
  std::string path_;
};

// The lock is held from the first request of an operation to its last, also
// across the steps of a CPU2 update (the partition's flag, the restart, the
// programming and the wait after it), and is free again afterwards.
TEST_F(VirtualBench, OperationLockIsHeldForTheWholeOperation) {
  sim::Usb3CameraOptions options;
  options.kind = 1;
  const int id = AddCamera(options, false);
  sim::WriteBinaryFile(bench() / "cpu2.bin", std::vector<uint8_t>(3000, 0x42));
  LockWatcher watcher(platform::GetUsbDriver(), PathOf(bench(), id));
  platform::UsbDriver* previous = platform::SetUsbDriver(&watcher);
  FW_Updater_USB30 updater;
  updater.SetBulkRequests(1);
  updater.SetUsb3CameraKind(1);
  updater.SelectCameraOnBus(id);
  updater.SetFirmwareType(FW_TYPE_CPU2);
  const std::string file = (bench() / "cpu2.bin").string();
  updater.SetFileName(file.c_str());
  updater.SetPlainFile();
  std::string output;
  const std::string error = testsupport::CapturedError([&] { updater.UpdateFirmware(); }, &output);
  platform::SetUsbDriver(previous);
  EXPECT_EQ(error, "");
  EXPECT_GT(watcher.frames_, 4000);
  EXPECT_EQ(watcher.found_free_, 0);
  EXPECT_EQ(watcher.found_held_, (watcher.frames_ + 399) / 400);
  EXPECT_TRUE(OperationLockProbe(PathOf(bench(), id)).Take());
}

}  // namespace
