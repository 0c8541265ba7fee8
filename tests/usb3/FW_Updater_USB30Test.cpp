// The USB3 updater's camera selection and settings over virtual cameras.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "VirtualBench.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"
#include "firmware/update/fw_update_lib/usb3/Usb3MemoryMap.h"
#include "platform/clock.h"
#include "platform/usb_driver.h"
#include "tests/support/CapturedError.h"

namespace {

using usb3test::VirtualBench;

class Selection : public VirtualBench {
 protected:
  void SetUp() override {
    VirtualBench::SetUp();
    for (const char* name : {"cam-A", "cam-B"}) {
      sim::Usb3CameraOptions options;
      options.path = std::string("\\\\?\\usb#vid_2a0b&pid_00f0#") + name + "#{guid}";
      options.location = std::string("PCIROOT(0)#USB(") + name + ")";
      AddCamera(options, false);
    }
    updater_.SetUsb3Driver(1);
  }
  std::string Error(void (FW_Updater_USB30::*select)(const char*), const char* text) {
    try {
      (updater_.*select)(text);
    } catch (const TextException& e) {
      return e.what();
    }
    return "";
  }

  FW_Updater_USB30 updater_;
};

TEST_F(Selection, ByPathOpensEachCameraUntilOneMatches) {
  testing::internal::CaptureStdout();
  updater_.SelectCameraByPath("cam-B");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SelectCameraByPath - not-selected:\\\\?\\usb#vid_2a0b&pid_00f0#cam-A#{guid}\n");
  EXPECT_EQ(updater_.GetCameraIndex(), 1);
  EXPECT_EQ(updater_.GetCameraPath(), "cam-B");
}

TEST_F(Selection, ByLocation) {
  testing::internal::CaptureStdout();
  updater_.SelectCameraByLocation("USB(cam-A");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(updater_.GetCameraIndex(), 0);
  EXPECT_EQ(updater_.GetCameraLocation(), "USB(cam-A");
}

TEST_F(Selection, Failures) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Error(&FW_Updater_USB30::SelectCameraByPath, "cam-C"),
            "SelectCameraByPath - Camera not found");
  EXPECT_EQ(Error(&FW_Updater_USB30::SelectCameraByLocation, "cam-C"),
            "SelectCameraByLocation - Camera not found");
  testing::internal::GetCapturedStdout();
  Set(1, {"location_paths=none", "location_information=none"});
  EXPECT_EQ(Error(&FW_Updater_USB30::SelectCameraByLocation, "x"),
            "SelectCameraByLocation - open device USB3 error");
  updater_.SetUsb3Driver(0);
  EXPECT_EQ(Error(&FW_Updater_USB30::SelectCameraByPath, "cam-A"),
            "SelectCameraByPath - Selected driver is not USB3_DRV_ZELVIX_USB");
  EXPECT_EQ(Error(&FW_Updater_USB30::SelectCameraByLocation, "cam-A"),
            "SelectCameraByLocation - Selected driver is not USB3_DRV_ZELVIX_USB");
}

// An index past the cameras on the bus selects none, also where a 16-bit
// index would wrap onto camera 1.
TEST_F(Selection, IndexPastTheCamerasOpensNone) {
  for (int32_t index : {2, 65537, -1, INT32_MAX}) {
    SCOPED_TRACE(index);
    updater_.SelectCameraOnBus(index);
    EXPECT_EQ(updater_.GetCameraIndex(), index);
    testing::internal::CaptureStdout();
    try {
      updater_.ResetCamera();
      ADD_FAILURE() << "a camera was reset";
    } catch (const TextException& e) {
      EXPECT_STREQ(e.what(), "Can not open USB3 device using zelvix driver");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Resetting Camera\n");
  }
}

TEST_F(Selection, SettersReachTheCameraObject) {
  EXPECT_EQ(updater_.GetCameraOnBusCount(), 2);
  updater_.SelectCameraOnBus(1);
  EXPECT_EQ(updater_.GetCameraIndex(), 1);
  EXPECT_EQ(updater_.GetCameraId(), 1);
  updater_.SetBulkRequests(1);
  updater_.SetCcdMode();
  EXPECT_EQ(updater_.GetBulkRequests(), 1);
  EXPECT_TRUE(updater_.IsCcdMode());
  updater_.SetUsb3Driver(2);
  try {
    updater_.GetCameraOnBusCount();
    ADD_FAILURE();
  } catch (const TextException& e) {
    EXPECT_STREQ(e.what(), "CameraFW::GetCameraOnBusCount: Invalid driver selected");
  }
}

}  // namespace

namespace {

using usb3test::VirtualBench;

// One updater over a bench of its own, with the request set up as the front
// end would set it.
class Usb3Operation : public VirtualBench {
 protected:
  int Camera(const sim::Usb3CameraOptions& options = {}) {
    const int id = AddCamera(options, false);
    updater_.SetUsb3Driver(0);
    updater_.SetBulkRequests(1);
    updater_.SelectCameraOnBus(id);
    return id;
  }
  void Request(int32_t type, const std::string& file_name = "") {
    file_name_ = file_name;
    updater_.SetFirmwareType(type);
    updater_.SetFileName(file_name_.c_str());
    updater_.SetPlainFile();
  }
  std::filesystem::path WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path file = bench() / name;
    sim::WriteBinaryFile(file, bytes);
    return file;
  }
  template <typename Run>
  std::string Error(Run run) {
    return testsupport::CapturedError(run, &output_);
  }

  FW_Updater_USB30 updater_;
  std::string file_name_;
  std::string output_;
};

// The record the updater builds for each kind is the one a camera of that kind
// holds from the factory.
TEST_F(Usb3Operation, MemoryMapOfEachKindIsTheCamerasOwn) {
  for (int kind = 0; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    sim::Usb3CameraOptions options;
    options.kind = kind;
    const int id = AddCamera(options, false);
    const std::vector<uint8_t> flash = Memory(id, "spi_flash.bin");
    EXPECT_EQ(MemoryMapRecord(MemoryMapOfKind(kind)),
              std::vector<uint8_t>(flash.begin() + 0x40000, flash.begin() + 0x40000 + 96));
  }
  EXPECT_THROW(MemoryMapOfKind(5), TextException);
  EXPECT_THROW(MemoryMapOfKind(-1), TextException);
}

TEST_F(Usb3Operation, RequestsTheOperationCannotServe) {
  Camera();
  WriteFile("empty.bin", {});
  WriteFile("big.bin", std::vector<uint8_t>(0x40001, 0x11));
  struct {
    const char* name;
    int32_t type;
    const char* file;
    int32_t kind;
    const char* error;
  } const cases[] = {
      {"no file name", FW_TYPE_CPU1, "", 0, "Invalid filename"},
      {"empty file", FW_TYPE_CPU1, "empty.bin", 0, "LoadFile - File is too small"},
      {"file larger than its region", FW_TYPE_CPU1, "big.bin", 0,
       "Error invalid file size for selected firmware"},
      {"type without a memory", FW_TYPE_EEPROM1, "big.bin", 0, "Unsupported firmware type"},
      {"type only reported", FW_TYPE_SID1, "big.bin", 0, "Unsupported firmware type"},
      {"kind outside 0 to 4", FW_TYPE_CPU1, "big.bin", 5, "Unsupported camera type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request(c.type, *c.file != '\0' ? (bench() / c.file).string() : "");
    updater_.SetUsb3CameraKind(c.kind);
    EXPECT_EQ(Error([&] { updater_.VerifyFirmware(); }), c.error);
    EXPECT_FALSE(updater_.IsCameraOpen()) << "the camera is closed on the way out";
  }
}

TEST_F(Usb3Operation, VersionBuffersAndTypesWithoutAVersion) {
  Camera();
  char buffer[100];
  Request(FW_TYPE_CPU1);
  EXPECT_EQ(Error([&] { updater_.GetCurrentFirmwareVersion(buffer, 9); }),
            "Version buffer is too small");
  updater_.GetCurrentFirmwareVersion(buffer, 10);
  EXPECT_STREQ(buffer, "04.22");
  Request(FW_TYPE_SID1);
  EXPECT_EQ(Error([&] { updater_.GetCurrentFirmwareVersion(buffer, 19); }), "Small buffer for id");
  Request(FW_TYPE_MMDESC);
  EXPECT_EQ(Error([&] { updater_.GetCurrentFirmwareVersion(buffer, 100); }),
            "GetCurrentFirmwareVersion: Unsupported firmware type");
  EXPECT_FALSE(updater_.IsCameraOpen());
  EXPECT_EQ(Error([&] { updater_.UpgradeFirmware(); }),
            "FW_Updater_USB30::UpgradeFirmware ERROR: Operation is not supported");
  EXPECT_TRUE(updater_.IsUpdatePossible());
  EXPECT_FALSE(updater_.IsDataUpgradeNeeded());
}

TEST_F(Usb3Operation, PartitionOfAnUnknownFormatIsNotRewritten) {
  const int id = Camera();
  std::vector<uint8_t> flash = Memory(id, "spi_flash.bin");
  flash[0x50000] = 4;
  sim::WriteBinaryFile(CameraFile(id, "spi_flash.bin"), flash);
  Request(FW_TYPE_FLAG_U3V, "1");
  EXPECT_EQ(Error([&] { updater_.UpdateFirmware(); }),
            "Format of current partition is not supported");
  EXPECT_EQ(Memory(id, "spi_flash.bin"), flash);
}

// A dump goes to a regular file or a new one only: a FIFO's open would wait for
// a reader for ever, and a device would be overwritten. (The test holds the
// FIFO's reading end, so that a dump that is not refused ends instead of
// waiting.)
TEST_F(Usb3Operation, DumpToAFifoIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX files";
#else
  Camera();
  const std::filesystem::path fifo = bench() / "map.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Request(FW_TYPE_MMDESC, fifo.string());
  EXPECT_EQ(Error([&] { updater_.DumpFlash(); }), "WriteFile - Output file is not a regular file");
  EXPECT_EQ(output_, "FW flash size:x10000\n");
  char byte = 0;
  EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
  close(reader);
  // A new file and an existing regular file still take the dump.
  for (const char* name : {"new.bin", "new.bin"}) {
    Request(FW_TYPE_MMDESC, (bench() / name).string());
    EXPECT_EQ(Error([&] { updater_.DumpFlash(); }), "");
    EXPECT_EQ(std::filesystem::file_size(bench() / name), 0x10000u);
  }
#endif
}

// A camera that keeps answering "pending" is given 30 s after its first
// pending answer for each request, and the request then fails with its own
// error. (Each request here would otherwise wait 8 x 65.5 s and succeed.)
TEST_F(Usb3Operation, PendingAnswersAreHonouredForThirtySecondsAtMost) {
  const int id = Camera();
  WriteFile("cpu1.bin", std::vector<uint8_t>(0x1000, 0x5A));
  Request(FW_TYPE_CPU1, (bench() / "cpu1.bin").string());
  Set(id, {"pending=8", "pending_ms=65535", "pending_code=0xB9"});
  const uint64_t start = platform::GetTickCountMs();
  EXPECT_EQ(Error([&] { updater_.UpdateFirmware(); }), "SectorErase does not respond");
  const uint64_t waited = platform::GetTickCountMs() - start;
  EXPECT_GE(waited, 30000u);
  EXPECT_LT(waited, 32000u);
}

// A C51 job that stops being answered gives up 30 s after its first failure,
// however many transactions are still to come (the flash write, then its end
// packet, would each wait their own 30 s).
TEST_F(Usb3Operation, SilentC51JobGivesUpAfterThirtySeconds) {
  sim::Usb3CameraOptions options;
  options.kind = 2;
  const int id = Camera(options);
  updater_.SetUsb3CameraKind(2);
  std::vector<uint8_t> image(1500, 0x33);
  image[1] = 0x04;
  image[2] = 0x00;
  WriteFile("cpu3.bin", image);
  Request(FW_TYPE_CPU3, (bench() / "cpu3.bin").string());
  // The open and the erase's probe are answered; nothing after them.
  Set(id, {"faults_after=5", "no_ack=1000000"});
  const uint64_t start = platform::GetTickCountMs();
  EXPECT_EQ(Error([&] { updater_.UpdateFirmware(); }), "c51WriteFlash does not respond");
  const uint64_t waited = platform::GetTickCountMs() - start;
  EXPECT_GE(waited, 30000u);
  EXPECT_LT(waited, 36000u) << "the time of one attempt more at most";
}

// After its C51 restarts, the camera that was programmed is opened again to be
// verified, never another camera that took its index meanwhile.
TEST_F(Usb3Operation, Cpu3VerifiesTheCameraItProgrammed) {
  sim::Usb3CameraOptions options;
  options.kind = 2;
  const int id = Camera(options);
  AddCamera(options, true);
  updater_.SelectCameraOnBus(id);
  updater_.SetUsb3CameraKind(2);
  std::vector<uint8_t> image(1500, 0x33);
  image[1] = 0x04;
  image[2] = 0x00;
  WriteFile("cpu3.bin", image);
  Request(FW_TYPE_CPU3, (bench() / "cpu3.bin").string());
  Set(id, {"restart_ms=60000"});
  EXPECT_EQ(Error([&] { updater_.UpdateFirmware(); }),
            "Camera not reopened after CPU3 programming; firmware not verified");
  EXPECT_TRUE(Log(id + 1).empty()) << "the other camera was never opened";
}

// --- Emergency boot

constexpr uint32_t kRam = 0x40000000;

class EmergencyBoot : public Usb3Operation {
 protected:
  void SetUp() override {
    Usb3Operation::SetUp();
    id_ = Camera();
    WriteFile("boot.img", usb3test::Image({{kRam, 100}}, kRam + 0x40));
    Request(FW_TYPE_CPU1, (bench() / "boot.img").string());
  }
  int id_ = 0;
};

TEST_F(EmergencyBoot, CameraStartsTheImageAndComesBack) {
  Set(id_, {"restart_ms=3500", "ready_ms=1500"});
  const uint64_t start = platform::GetTickCountMs();
  EXPECT_EQ(Error([&] { updater_.EmergencyBoot(); }), "");
  // Off the bus for 3.5 s: four waits of a second; ready 1.5 s after its return.
  const std::string connect =
      "Emergency booting of TK-CPU\nWaiting for connect1\n"
      "Waiting for connect1 retry 1\nWaiting for connect1 retry 2\n"
      "Waiting for connect1 retry 3\nWaiting for connect1 retry 4\n"
      "Waiting for opendevice\n";
  const std::string attempt = "Waiting for opendevice - retry\nWaiting for opendevice - open\n";
  EXPECT_TRUE(output_.starts_with(connect + attempt + attempt)) << output_;
  EXPECT_TRUE(output_.ends_with(attempt + "Waiting for opendevice - open ready\n")) << output_;
  const nlohmann::json boot = sim::LoadJson(CameraFile(id_, "camera.json"))["state"]["last_boot"];
  EXPECT_EQ(boot["entry"], kRam + 0x40);
  EXPECT_EQ(boot["bytes_loaded"], 400);
  EXPECT_FALSE(updater_.IsCameraOpen());
  EXPECT_LT(platform::GetTickCountMs() - start, 10000u);
}

TEST_F(EmergencyBoot, CameraThatNeverComesBack) {
  Set(id_, {"restart_ms=100000"});
  const uint64_t start = platform::GetTickCountMs();
  EXPECT_EQ(Error([&] { updater_.EmergencyBoot(); }), "Camera not connected");
  EXPECT_TRUE(output_.ends_with("Waiting for connect1 retry 40\nWaiting for connect1 - TIMEOUT\n"))
      << output_;
  EXPECT_GE(platform::GetTickCountMs() - start, 41000u);
}

TEST_F(EmergencyBoot, CameraBackButNeverReady) {
  Set(id_, {"restart_ms=1000", "ready_ms=100000"});
  const uint64_t start = platform::GetTickCountMs();
  EXPECT_EQ(Error([&] { updater_.EmergencyBoot(); }), "Timeout re-opening device");
  EXPECT_TRUE(output_.ends_with("Waiting for opendevice - retry\nWaiting for opendevice - open\n"));
  const uint64_t waited = platform::GetTickCountMs() - start;
  EXPECT_GE(waited, 40000u);
  EXPECT_LT(waited, 45000u);
  EXPECT_FALSE(updater_.IsCameraOpen());
}

// The booted camera is waited for and opened again wherever the bus numbers
// it; another camera that took its index while it was away is never taken for
// it, also when the booted one does not come back.
TEST_F(EmergencyBoot, OnlyTheBootedCameraIsOpenedAgain) {
  const int other = AddCamera({}, true);
  Set(id_, {"request_log=true"});
  struct {
    const char* name;
    int restart_ms;
    const char* error;
  } const cases[] = {{"comes back", 3500, ""},
                     {"never comes back", 100000, "Camera not connected"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set(id_, {"restart_ms=" + std::to_string(c.restart_ms), "ready_ms=300"});
    updater_.SelectCameraOnBus(id_);
    EXPECT_EQ(Error([&] { updater_.EmergencyBoot(); }), c.error);
    EXPECT_TRUE(
        output_.starts_with("Emergency booting of TK-CPU\nWaiting for connect1\n"
                            "Waiting for connect1 retry 1\n"))
        << output_;
    if (*c.error == '\0') {
      EXPECT_TRUE(output_.ends_with("Waiting for opendevice - open ready\n")) << output_;
      bool pinged = false;
      for (const usb3test::LoggedRequest& r : Log(id_)) pinged = pinged || r.code == "B6";
      EXPECT_TRUE(pinged) << "the booted camera was asked whether it is ready";
    } else {
      EXPECT_TRUE(output_.ends_with("Waiting for connect1 - TIMEOUT\n")) << output_;
      Log(id_);
    }
    EXPECT_TRUE(Log(other).empty()) << "the other camera was never opened";
  }
}

// The booted camera is back on the bus but cannot be opened.
TEST_F(EmergencyBoot, CameraThatCannotBeOpenedAgain) {
  class FailingOpens : public platform::UsbDriverWrapper {
   public:
    using UsbDriverWrapper::UsbDriverWrapper;
    platform::UsbHandle OpenDevice(const std::string& path, bool overlapped,
                                   uint32_t* error) override {
      // The two handles of the operation's own open go through.
      if (++opens_ > 2) {
        *error = platform::kErrorGenFailure;
        return platform::kNoHandle;
      }
      return UsbDriverWrapper::OpenDevice(path, overlapped, error);
    }

   private:
    int opens_ = 0;
  } failing(platform::GetUsbDriver());
  platform::UsbDriver* previous = platform::SetUsbDriver(&failing);
  const std::string error = Error([&] { updater_.EmergencyBoot(); });
  platform::SetUsbDriver(previous);
  EXPECT_EQ(error, "Can not open OpenDeviceUSB30");
  EXPECT_TRUE(
      output_.starts_with("Emergency booting of TK-CPU\nWaiting for connect1\n"
                          "Waiting for connect1 retry 1\nWaiting for connect1 retry 2\n"
                          "Waiting for opendevice\nWaiting for opendevice - retry\n"
                          "Waiting for opendevice - retry\n"))
      << output_;
  EXPECT_EQ(output_.find("- open\n"), std::string::npos);
}

TEST_F(EmergencyBoot, ImageThatIsNoBootImage) {
  WriteFile("boot.img", std::vector<uint8_t>(100, 0x59));
  EXPECT_EQ(Error([&] { updater_.EmergencyBoot(); }), "Error loading emergency FW");
  EXPECT_EQ(output_, "Emergency booting of TK-CPU\n");
}

}  // namespace
