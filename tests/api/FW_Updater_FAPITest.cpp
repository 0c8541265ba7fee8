// The camera-API updater in this process, over the virtual API cameras of a
// bench: handles handed in, progress routing and the compared range.
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/api/FfsTransfer.h"
#include "tests/support/ApiBench.h"
#include "tests/support/CapturedError.h"

namespace {

using testsupport::CapturedError;

using Bytes = std::vector<uint8_t>;

const char kModel[] = "TV730YV-LN-HC-PW-ZMB";

bool HandleIsOpen(qzHANDLE handle) {
  int exists = 0;
  return qzGetParamInt(handle, "isexist", &exists) == 0 && exists != 0;
}

std::vector<int32_t> g_reports;
void RecordProgress(int32_t percent, void*) {
  g_reports.push_back(percent);
}

class FapiTest : public testing::Test {
 protected:
  FapiTest() { g_reports.clear(); }

  // An updater of camera 0 for a plain firmware file holding `content`.
  void Prepare(FW_Updater_FAPI& updater, int32_t type, const Bytes& content) {
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    updater.SelectCameraOnBus(0);
    updater.SetFirmwareType(type);
    updater.SetFileName(file_.c_str());
    updater.SetPlainFile();
    updater.SetProgressCallback(RecordProgress, nullptr);
  }

  testsupport::ApiBench bench_;
  const int camera_ = bench_.AddCamera(kModel);
  const std::string file_ = (bench_.path() / "fw.bin").string();
};

TEST_F(FapiTest, HandleHandedInOutlivesOperationsAndTheUpdater) {
  bench_.WriteFfs(camera_, "FileDeviceVersion", Bytes(100, 7));
  qzHANDLE handle = nullptr;
  ASSERT_EQ(qzOpenDevice(0, &handle), 0);
  {
    FW_Updater_FAPI updater;
    Prepare(updater, FW_TYPE_DEVVER, Bytes(100, 7));
    updater.SetCameraHandle(handle);
    EXPECT_EQ(CapturedError([&] { updater.VerifyFirmware(); }), "");
    EXPECT_EQ(updater.GetCameraHandle(), handle);
    EXPECT_TRUE(HandleIsOpen(handle));
  }
  EXPECT_TRUE(HandleIsOpen(handle));

  // The model query closes whatever handle it used.
  FW_Updater_FAPI updater;
  updater.SelectCameraOnBus(0);
  updater.SetCameraHandle(handle);
  char model[100] = {};
  EXPECT_EQ(CapturedError([&] { updater.GetCameraModel(model, sizeof model); }), "");
  EXPECT_STREQ(model, kModel);
  EXPECT_FALSE(HandleIsOpen(handle));
}

TEST_F(FapiTest, UpdaterClosesTheHandlesItOpened) {
  qzHANDLE own = nullptr;
  {
    FW_Updater_FAPI updater;
    updater.SelectCameraOnBus(0);
    updater.SetFirmwareType(FW_TYPE_CPU1);
    char version[100] = {};
    // Version queries leave the camera open for the updater's lifetime.
    EXPECT_EQ(CapturedError([&] { updater.GetCurrentFirmwareVersion(version, sizeof version); }),
              "");
    own = updater.GetCameraHandle();
    ASSERT_TRUE(HandleIsOpen(own));
    // A handle handed in replaces the one the updater opened, which is closed.
    qzHANDLE handed = nullptr;
    ASSERT_EQ(qzOpenDevice(0, &handed), 0);
    updater.SetCameraHandle(handed);
    EXPECT_FALSE(HandleIsOpen(own));
    own = handed;
    ASSERT_EQ(qzCloseDevice(handed), 0);
    // A handle handed in that has gone is its owner's business: the updater
    // opens the camera itself and closes that.
    EXPECT_EQ(CapturedError([&] { updater.GetCurrentFirmwareVersion(version, sizeof version); }),
              "");
    own = updater.GetCameraHandle();
    EXPECT_TRUE(HandleIsOpen(own));
  }
  EXPECT_FALSE(HandleIsOpen(own));
}

// The model query closes the handle handed in; the handle the updater opens
// after it is its own, and is closed with the updater.
TEST_F(FapiTest, HandleOpenedAfterTheModelQueryClosedAHandedInOneIsTheUpdaters) {
  qzHANDLE handed = nullptr;
  ASSERT_EQ(qzOpenDevice(0, &handed), 0);
  qzHANDLE own = nullptr;
  {
    FW_Updater_FAPI updater;
    updater.SelectCameraOnBus(0);
    updater.SetFirmwareType(FW_TYPE_CPU1);
    updater.SetCameraHandle(handed);
    char model[100] = {};
    EXPECT_EQ(CapturedError([&] { updater.GetCameraModel(model, sizeof model); }), "");
    EXPECT_FALSE(updater.IsExternalHandle());
    char version[100] = {};
    EXPECT_EQ(CapturedError([&] { updater.GetCurrentFirmwareVersion(version, sizeof version); }),
              "");
    own = updater.GetCameraHandle();
    ASSERT_TRUE(HandleIsOpen(own));
  }
  EXPECT_FALSE(HandleIsOpen(own));
}

// Each round of LED blinks takes 50 ms and the camera's LEDs: a count in the
// millions is cut to a hundred rounds.
TEST_F(FapiTest, LedBlinksAreCutToAHundredRounds) {
  FW_Updater_FAPI updater;
  updater.SelectCameraOnBus(0);
  updater.SetFirmwareType(FW_TYPE_CPU1);
  updater.SetLedBlinkCumberAfterInfo(2000000000);
  ASSERT_EQ(updater.GetLedBlinks(), 100);
  char version[100] = {};
  EXPECT_EQ(CapturedError([&] { updater.GetCurrentFirmwareVersion(version, sizeof version); }), "");
  // Four LEDs (selectors 0 to 3) a round.
  EXPECT_EQ(bench_.Settings(camera_)["state"]["led_mode_writes"], 100 * 4);
  updater.SetLedBlinkCumberAfterInfo(7);
  EXPECT_EQ(updater.GetLedBlinks(), 7);
}

TEST_F(FapiTest, ProgressIsScaledIntoWritingAndVerifyingAndRoutedOnlyWhileItRuns) {
  const Bytes image(16384, 0x5A);  // four progress reports of the camera per transfer
  FW_Updater_FAPI updater;
  Prepare(updater, FW_TYPE_DEVVER, image);
  EXPECT_EQ(CapturedError([&] { updater.UpdateFirmware(); }), "");
  EXPECT_EQ(g_reports, (std::vector<int32_t>{30, 40, 50, 60, 70, 80, 90, 100, 100}));
  EXPECT_EQ(GetProgressRouting().updater, nullptr);
  EXPECT_EQ(updater.GetCameraHandle(), nullptr);

  g_reports.clear();
  EXPECT_EQ(CapturedError([&] { updater.VerifyFirmware(); }), "");
  EXPECT_EQ(g_reports, (std::vector<int32_t>{25, 50, 75, 100, 100}));

  // A failure on the way clears the routing and closes the camera too.
  bench_.Set(camera_, "/faults/flip_read/FileDeviceVersion", 5);
  EXPECT_EQ(CapturedError([&] { updater.VerifyFirmware(); }),
            "Verifying of written file failed (different content).");
  EXPECT_EQ(GetProgressRouting().updater, nullptr);
  EXPECT_EQ(updater.GetCameraHandle(), nullptr);
  ApiProgressFunction(50);  // a late report reaches nobody
}

// The firmware-ok mark lies at its place in the file, wherever the compared
// range starts; a byte at the same place in the range is compared like any.
TEST_F(FapiTest, FirmwareOkMarkIsFoundAtItsFilePositionWhateverTheStartAddress) {
  Bytes image(256, 0x11);
  image[0x22] = 0xFF;
  Bytes stored = image;
  stored[0x22] = 0xA5;  // confirmed by the camera
  bench_.WriteFfs(camera_, "File_FW_CPU1", stored);
  FW_Updater_FAPI updater;
  Prepare(updater, FW_TYPE_CPU1, image);
  updater.SetStartAddress(0x10);
  EXPECT_EQ(CapturedError([&] { updater.VerifyFirmware(); }), "");
  stored[0x32] = 0xA5;  // where a range-relative mark would be looked for
  bench_.WriteFfs(camera_, "File_FW_CPU1", stored);
  EXPECT_EQ(CapturedError([&] { updater.VerifyFirmware(); }),
            "Verifying of written file failed (different content).");
}

}  // namespace
