// The camera wrapper over the virtual API cameras of an in-process bench.
#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "platform/clock.h"
#include "simulator/usb3/Usb3Bench.h"
#include "simulator/usb3/Usb3CameraStore.h"
#include "tests/support/ApiBench.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs `call` and returns the code and description it raised ("" when none).
std::string Raised(const std::function<void()>& call) {
  // Only qzAPIplus_Exception is caught, so any other exception escapes and fails the test. The
  // code and the description are joined with ':' so that a single string comparison checks both.
  try {
    call();
  } catch (const qzAPIplus_Exception& e) {
    return std::to_string(e.GetCode()) + ":" + e.GetDescription();
  }
  return "";
}

// Write and Read drive the camera's FFS selector: they set the file name and the offset first,
// then run the transfer. bench_ holds the cameras each test adds and gives direct access to their
// flash files and settings.
class CameraTest : public testing::Test {
 protected:
  void Write(qzAPIplus_Camera& camera, const char* name, const Bytes& data, uint32_t offset = 0) {
    camera.SetFFSFileName(name);
    // The offset is set on every call, to 0 by default. A previous call's offset therefore never
    // carries into this one; at 0 a write replaces the whole file.
    camera.SetFFSFileOffset(offset);
    // File data goes through the generic string parameter, as a pointer plus a byte count.
    camera.SetQZAPIParamStr("write_file_ffs", data.data(), static_cast<uint32_t>(data.size()));
  }
  Bytes Read(qzAPIplus_Camera& camera, const char* name, uint32_t size, uint32_t offset = 0) {
    Bytes data(size);
    camera.SetFFSFileName(name);
    camera.SetFFSFileOffset(offset);
    // The buffer is sized before the call, and the full size is requested from the camera.
    camera.GetReadFileFFS(data.data(), size);
    return data;
  }

  testsupport::ApiBench bench_;
};

TEST_F(CameraTest, ClosedCameraRefusesHandleOperationsWithoutCallingTheLibrary) {
  // This camera is never opened, so each operation below must throw code 1 with its own name in
  // the description.
  qzAPIplus_Camera camera;
  char text[50];
  const struct {
    const char* name;
    std::function<void()> call;
  } operations[] = {
      {"IsExist", [&] { camera.IsExist(); }},
      {"GetCameraName", [&] { camera.GetCameraName(text, sizeof text); }},
      {"GetModelId", [&] { camera.GetModelId(); }},
      {"SetDeviceReset", [&] { camera.SetDeviceReset(1); }},
      {"GetVersionFPGA1", [&] { camera.GetVersionFPGA1(text, sizeof text); }},
      {"SetLEDMode", [&] { camera.SetLEDMode(7); }},
      {"GetDeviceUnitRegister", [&] { camera.GetDeviceUnitRegister(); }},
      {"SetFFSAccessKey", [&] { camera.SetFFSAccessKey(1); }},
      {"GetQZAPIParamStr - device_sn", [&] { camera.GetQZAPIParamStr("device_sn", text, 50); }},
      {"SetQZAPIParamStr - write_file_ffs",
       [&] { camera.SetQZAPIParamStr("write_file_ffs", text, 1); }},
  };
  for (const auto& op : operations) {
    // The library's call counter is read before and after each operation. An unchanged count
    // proves the wrapper refused the call before reaching the library.
    const uint64_t calls = sim::api::LibraryCallCount();
    // For parameter operations the name in the description also carries the key, e.g.
    // "GetQZAPIParamStr - device_sn".
    EXPECT_EQ(Raised(op.call), std::string("1:Invalid handle (qzAPIplus_Camera::") + op.name + ")");
    EXPECT_EQ(sim::api::LibraryCallCount(), calls) << op.name;
  }
}

TEST_F(CameraTest, OpensBySelectorAndReadsIdentity) {
  bench_.AddCamera("TR083KT-Q4-RSE");
  // The TR083 becomes id 0. This default camera is added second, so it gets id 1, and its path,
  // serial and device id all end in 1.
  const int id = bench_.AddCamera();
  bench_.Set(id, "/model_id", 77);
  // Each of the four selectors must reach the same camera, id 1, and read the same identity.
  const std::vector<std::function<void(qzAPIplus_Camera&)>> opens = {
      [](qzAPIplus_Camera& c) { c.OpenByID(1); },
      [](qzAPIplus_Camera& c) { c.OpenByPath("SIM#QZAPI#1"); },
      [](qzAPIplus_Camera& c) { c.OpenBySN("QZSIM1234001"); },
      [](qzAPIplus_Camera& c) { c.OpenByLocation("PCIROOT(0)#PCI(200)"); },
  };
  for (const auto& open : opens) {
    qzAPIplus_Camera camera;
    open(camera);
    ASSERT_TRUE(camera.IsOpen());
    EXPECT_TRUE(camera.IsExist());
    char name[100], serial[30], device_id[100];
    camera.GetCameraName(name, sizeof name);
    camera.GetSerialNumber(serial, sizeof serial);
    camera.GetDeviceId(device_id, sizeof device_id);
    EXPECT_EQ(std::string(name), "TV450KT-LN-W");
    EXPECT_EQ(std::string(serial), "QZSIM1234001");
    EXPECT_EQ(std::string(device_id), "QZA-1");
    EXPECT_EQ(camera.GetModelId(), 77);
  }
  // Both added cameras are counted.
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 2);
}

TEST_F(CameraTest, FailuresNameTheOperation) {
  bench_.AddCamera();
  qzAPIplus_Camera camera;
  char small[5];
  // Only id 0 exists, so opening id 1 fails with 56. Opening by an unknown serial fails the same
  // way.
  EXPECT_EQ(Raised([&] { camera.OpenByID(1); }),
            "56:No Devices Found (qzAPIplus_Camera::OpenByID)");
  EXPECT_EQ(Raised([&] { camera.OpenBySN("nobody"); }),
            "56:No Devices Found (qzAPIplus_Camera::OpenBySN)");
  camera.OpenByID(0);
  // A 5-byte buffer cannot hold "TV450KT-LN-W" plus its terminator, so the name read fails with
  // 105.
  EXPECT_EQ(Raised([&] { camera.GetCameraName(small, sizeof small); }),
            "105:Input buffer is too small (qzAPIplus_Camera::GetCameraName)");
  EXPECT_EQ(Raised([&] { camera.GetQZAPIParamStr("no_such_key", small, sizeof small); }),
            "100:Unknown parameter (qzAPIplus_Camera::GetQZAPIParamStr - no_such_key)");
  // device_model_id is refused when written as a string (103), and an unknown key is refused with
  // 100. Both descriptions carry the key after the operation's name.
  EXPECT_EQ(Raised([&] { camera.SetQZAPIParamStr("device_model_id", small, 1); }),
            "103:Wrong parameter type (qzAPIplus_Camera::SetQZAPIParamStr - device_model_id)");
  camera.SetFFSFileName("NoSuchFile");
  EXPECT_EQ(Raised([&] { camera.GetFFSFileSize(); }),
            "113:FFS file not found (qzAPIplus_Camera::GetFFSFileSize)");
  // A selector containing "../" is refused as invalid (112). Asking the size of a file that does
  // not exist gives 113.
  EXPECT_EQ(Raised([&] { camera.SetFFSFileName("../escape"); }),
            "112:FFS file selector is invalid or NULL (qzAPIplus_Camera::SetFFSFileName)");
  // LED selector 4 is refused for setting with code 114.
  EXPECT_EQ(Raised([&] { camera.SetLEDSelector(4); }),
            "114:Parameter value cannot be set (might be out of range or invalid). "
            "(qzAPIplus_Camera::SetLEDSelector)");
}

TEST_F(CameraTest, IsExistSwallowsAFailingStatus) {
  const int id = bench_.AddCamera();
  qzAPIplus_Camera camera;
  camera.OpenByID(0);
  // A nonzero injected status for the isexist key makes IsExist return false instead of throwing.
  // Clearing the status brings back true.
  bench_.Set(id, "/faults/key_status/isexist", 2);
  EXPECT_FALSE(camera.IsExist());
  bench_.Set(id, "/faults/key_status/isexist", 0);
  EXPECT_TRUE(camera.IsExist());
}

TEST_F(CameraTest, InjectedKeyStatusAnswersThatKey) {
  const int id = bench_.AddCamera();
  // Only the key named in the fault path fails, with the injected 7 as its status. The other MCU
  // version key still answers "01.00".
  bench_.Set(id, "/faults/key_status/version_mcu1", 7);
  qzAPIplus_Camera camera;
  camera.OpenByID(0);
  char text[20];
  EXPECT_EQ(Raised([&] { camera.GetVersionMCU1(text, sizeof text); }),
            "7:Read block error (qzAPIplus_Camera::GetVersionMCU1)");
  camera.GetVersionMCU2(text, sizeof text);
  EXPECT_EQ(std::string(text), "01.00");
}

TEST_F(CameraTest, FlashFilesAreReplacedAtOffsetZeroAndPatchedFurtherOn) {
  const int id = bench_.AddCamera();
  qzAPIplus_Camera camera;
  camera.OpenByID(0);
  Write(camera, "UserSet1", Bytes(10, 0x11));
  // A write at offset 4 patches bytes 4 and 5 and keeps the rest of the 10-byte file.
  Write(camera, "UserSet1", {0x22, 0x22}, 4);
  EXPECT_EQ(bench_.ReadFfs(id, "UserSet1"),
            (Bytes{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x11, 0x11, 0x11, 0x11}));
  // Past the end: the gap reads as erased flash, and so does what lies beyond.
  Write(camera, "UserSet1", {0x33}, 12);
  // The file was 10 bytes; one byte written at offset 12 makes it 13 bytes. Reading 8 bytes from
  // offset 8 gives bytes 8 and 9 (0x11), the gap at 10 and 11 (0xFF), the new byte 12 (0x33), and
  // positions 13 to 15 beyond the end (0xFF).
  EXPECT_EQ(camera.GetFFSFileSize(), 13);
  EXPECT_EQ(Read(camera, "UserSet1", 8, 8),
            (Bytes{0x11, 0x11, 0xFF, 0xFF, 0x33, 0xFF, 0xFF, 0xFF}));
  // A write at offset 0 replaces the file, so only the 3 new bytes remain.
  Write(camera, "UserSet1", {0x44, 0x44, 0x44});
  EXPECT_EQ(bench_.ReadFfs(id, "UserSet1"), (Bytes{0x44, 0x44, 0x44}));
  // An empty write at offset 0 leaves an empty file.
  Write(camera, "UserSet1", {});
  EXPECT_EQ(camera.GetFFSFileSize(), 0);
}

TEST_F(CameraTest, EepromFileTakesWritesOnlyUnderItsKey) {
  const int id = bench_.AddCamera();
  bench_.WriteFfs(id, "File_EEPROM1", Bytes(16, 0x5A));
  qzAPIplus_Camera camera;
  camera.OpenByID(0);
  // With each of three keys — zero, default_key, and kEepromAccessKey with its low bit flipped — a
  // write to File_EEPROM1 fails with 52.
  const uint32_t default_key = 0x6B2E0D47;
  for (uint32_t key : {0u, default_key, kEepromAccessKey ^ 1}) {
    camera.SetFFSAccessKey(key);
    EXPECT_EQ(Raised([&] { Write(camera, "File_EEPROM1", Bytes(16, 0)); }),
              "52:Application does not have enough privileges (one or more app) "
              "(qzAPIplus_Camera::SetQZAPIParamStr - write_file_ffs)")
        << key;
  }
  // The refused writes left the file's 16 bytes of 0x5A untouched.
  EXPECT_EQ(bench_.ReadFfs(id, "File_EEPROM1"), Bytes(16, 0x5A));
  // Reading needs no key; writing under the EEPROM key goes through.
  camera.SetFFSAccessKey(default_key);
  // A read under a key that is not the EEPROM key still succeeds.
  EXPECT_EQ(Read(camera, "File_EEPROM1", 16), Bytes(16, 0x5A));
  camera.SetFFSAccessKey(kEepromAccessKey);
  Write(camera, "File_EEPROM1", Bytes(16, 0x01));
  EXPECT_EQ(bench_.ReadFfs(id, "File_EEPROM1"), Bytes(16, 0x01));
}

// The callback is a plain function taking only the percentage, so the reports are collected in a
// global. Each round clears the global first.
std::vector<int> g_progress;
void RecordProgress(int percent) {
  g_progress.push_back(percent);
}

TEST_F(CameraTest, ProgressRisesDuringTransfersUntilUnregistered) {
  bench_.AddCamera();
  qzAPIplus_Camera camera;
  camera.OpenByID(0);
  // The callback is registered as a function pointer passed through a string parameter with length
  // 0.
  camera.SetQZAPIParamStr("api_progress_callback", reinterpret_cast<const void*>(&RecordProgress),
                          0);
  // One write and one read of 40000 bytes each must give at least five strictly rising reports
  // ending at 100.
  for (bool write : {true, false}) {
    g_progress.clear();
    if (write)
      Write(camera, "File_FW_CPU1", Bytes(40000, 0xAB));
    else
      Read(camera, "File_FW_CPU1", 40000);
    ASSERT_GE(g_progress.size(), 5u) << write;
    for (size_t i = 1; i < g_progress.size(); ++i) EXPECT_GT(g_progress[i], g_progress[i - 1]);
    EXPECT_EQ(g_progress.back(), 100);
  }
  // Passing a null pointer unregisters the callback, so the next write reports nothing.
  camera.SetQZAPIParamStr("api_progress_callback", nullptr, 0);
  g_progress.clear();
  Write(camera, "File_FW_CPU1", Bytes(40000, 0xAB));
  EXPECT_TRUE(g_progress.empty());
}

TEST_F(CameraTest, PowerCutStoresHalfTheChosenWrite) {
  const int id = bench_.AddCamera();
  // With cut_write set to 2, the first write completes and the second fails with 8, storing only
  // its first half: 500 of 1000 bytes of 0x02. The fault is then used up, so the third write
  // stores all 1000 bytes and the setting reads 0.
  bench_.Set(id, "/faults/cut_write", 2);
  qzAPIplus_Camera camera;
  camera.OpenByID(0);
  Write(camera, "File_FW_FPGA1", Bytes(1000, 0x01));
  EXPECT_EQ(Raised([&] { Write(camera, "File_FW_FPGA1", Bytes(1000, 0x02)); }),
            "8:Write block error (qzAPIplus_Camera::SetQZAPIParamStr - write_file_ffs)");
  EXPECT_EQ(bench_.ReadFfs(id, "File_FW_FPGA1"), Bytes(500, 0x02));
  Write(camera, "File_FW_FPGA1", Bytes(1000, 0x03));
  EXPECT_EQ(bench_.ReadFfs(id, "File_FW_FPGA1"), Bytes(1000, 0x03));
  EXPECT_EQ(bench_.Settings(id)["faults"]["cut_write"], 0);
}

TEST_F(CameraTest, FailingOpensAreCountedDown) {
  const int id = bench_.AddCamera();
  // With fail_opens set to 2, two opens fail with 49 and leave the camera closed; the third open
  // succeeds.
  bench_.Set(id, "/faults/fail_opens", 2);
  qzAPIplus_Camera camera;
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Raised([&] { camera.OpenByPath("SIM#QZAPI#0"); }),
              "49:Device not ready to operate (qzAPIplus_Camera::OpenByPath)");
  EXPECT_FALSE(camera.IsOpen());
  camera.OpenByPath("SIM#QZAPI#0");
  EXPECT_TRUE(camera.IsOpen());
}

TEST_F(CameraTest, ResetConfirmsTheFirmwareOfTheBootCpu) {
  for (const char* model : {"TV450KT-LN-W", "TR083KT-Q4-RSE"}) {
    const int id = bench_.AddCamera(model);
    // TR models (second letter 'R') keep their boot firmware in CPU2 and TV models in CPU1. Both
    // CPU files start erased as 0xFF.
    const std::string boot_file = model[1] == 'R' ? "File_FW_CPU2" : "File_FW_CPU1";
    const std::string other_file = model[1] == 'R' ? "File_FW_CPU1" : "File_FW_CPU2";
    bench_.WriteFfs(id, boot_file, Bytes(64, 0xFF));
    bench_.WriteFfs(id, other_file, Bytes(64, 0xFF));
    qzAPIplus_Camera camera;
    // Each loop iteration adds a new camera, so the camera is opened by that new camera's own id.
    camera.OpenByID(static_cast<uint32_t>(id));
    camera.SetDeviceReset(1);
    // After the reset, only the boot CPU's file has its firmware-ok mark at 0x22 set to 0xA5; the
    // other file stays erased.
    EXPECT_EQ(bench_.ReadFfs(id, boot_file)[0x22], 0xA5) << model;
    EXPECT_EQ(bench_.ReadFfs(id, other_file)[0x22], 0xFF) << model;
    EXPECT_TRUE(camera.IsExist()) << model;  // no absence configured
  }
}

TEST_F(CameraTest, CameraIsAbsentForAWhileAfterAReset) {
  const int id = bench_.AddCamera();
  // With absent_after_reset_ms set to 5000, the camera disappears from the moment of the reset
  // until 5000 ms have passed.
  bench_.Set(id, "/faults/absent_after_reset_ms", 5000);
  qzAPIplus_Camera camera;
  camera.OpenByID(0);
  camera.SetDeviceReset(1);
  // Right after the reset: IsExist is false, other calls on the old handle fail with 49, no camera
  // is counted, and a new open fails with 56.
  EXPECT_FALSE(camera.IsExist());
  char name[50];
  EXPECT_EQ(Raised([&] { camera.GetCameraName(name, sizeof name); }),
            "49:Device not ready to operate (qzAPIplus_Camera::GetCameraName)");
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 0);
  qzAPIplus_Camera other;
  EXPECT_EQ(Raised([&] { other.OpenByID(0); }), "56:No Devices Found (qzAPIplus_Camera::OpenByID)");

  platform::SleepMs(4000);
  // At 4000 ms the camera is still absent; at 5000 ms it is counted again and a new open works.
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 0);
  platform::SleepMs(1000);
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 1);
  other.OpenByID(0);
  EXPECT_TRUE(other.IsExist());
  // The handle from before the restart stays lost.
  EXPECT_FALSE(camera.IsExist());
}

TEST_F(CameraTest, AbsenceOutlastsTheRunThatResetTheCamera) {
  const int id = bench_.AddCamera();
  // The absence lasts 600000 ms and is started during the first run.
  bench_.Set(id, "/faults/absent_after_reset_ms", 600000);
  {
    qzAPIplus_Camera camera;
    camera.OpenByID(0);
    camera.SetDeviceReset(1);
    platform::SleepMs(1000);
    EXPECT_FALSE(camera.IsExist());
  }
  // After 1000 ms, the library's in-process state is reset as a new run would start. The camera
  // still stays absent, so the absence is not held in the state this call clears.
  sim::api::ResetLibraryState();  // the next run
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 0);
  // 1000 + 598000 = 599000 ms is still inside the absence; one more second reaches 600000 and the
  // camera is counted.
  platform::SleepMs(598000);
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 0);
  platform::SleepMs(1000);
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 1);
}

TEST_F(CameraTest, GlobalSettingsTakeANullHandle) {
  const int id = bench_.AddCamera();
  // A camera marked /golden is left out of the count until EnableCamEnumGoldenEnabled, a static
  // call, lets such cameras be enumerated.
  bench_.Set(id, "/golden", true);
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 0);
  qzAPIplus_Camera::EnableCamEnumGoldenEnabled();
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 1);

  qzAPIplus_Camera camera;
  // On a closed camera the sensor-init setting is the library's own, and the camera opened later
  // reports the value set before opening. After Close, disabling it turns it off again.
  EXPECT_FALSE(camera.IsCameraSensorInitDisabled());
  camera.EnableCameraSensorInitDisabled();  // closed: the library's setting
  camera.DisableAutoBandwidthCalculation();
  camera.OpenByID(0);
  EXPECT_TRUE(camera.IsCameraSensorInitDisabled());
  camera.Close();
  camera.DisableCameraSensorInitDisabled();
  EXPECT_FALSE(camera.IsCameraSensorInitDisabled());
  // File selection on the closed camera is refused with 1.
  EXPECT_EQ(Raised([&] { camera.SetFFSFileName("File_FW_CPU1"); }),
            "1:Invalid handle (qzAPIplus_Camera::SetFFSFileName)");
}

TEST_F(CameraTest, VersionsUnitsAndLeds) {
  const int id = bench_.AddCamera();
  // /version_units/2 sets the text read under version selector 2, and /versions/xmlman sets the
  // XMLMAN version.
  bench_.Set(id, "/version_units/2", "02.10");
  bench_.Set(id, "/versions/xmlman", "03.04");
  // /units/6/0 sets register 0 of device unit 6.
  bench_.Set(id, "/units/6/0", 0x30101);
  qzAPIplus_Camera camera;
  camera.OpenByID(0);
  char text[20];
  camera.SetVersionSelector(2);
  camera.GetVersion(text, sizeof text);
  EXPECT_EQ(std::string(text), "02.10");
  camera.GetVersionXMLMAN(text, sizeof text);
  EXPECT_EQ(std::string(text), "03.04");
  // Version selector 9 is refused with 101.
  EXPECT_EQ(Raised([&] { camera.SetVersionSelector(9); }),
            "101:Wrong parameter value (qzAPIplus_Camera::SetVersionSelector)");

  camera.SetDeviceUnitSelector(6);
  camera.SetDeviceUnitRegisterSelector(0);
  EXPECT_EQ(camera.GetDeviceUnitRegister(), 0x30101);
  camera.SetDeviceUnitRegisterSelector(1);
  // Register 1 of unit 6 was never set and reads 0. Unit selector 3 is refused with 101.
  EXPECT_EQ(camera.GetDeviceUnitRegister(), 0);
  EXPECT_EQ(Raised([&] { camera.SetDeviceUnitSelector(3); }),
            "101:Wrong parameter value (qzAPIplus_Camera::SetDeviceUnitSelector)");

  EXPECT_EQ(camera.GetLEDSelector_Minimum(), 0);
  // The LED selector range reported is 0 to 4.
  EXPECT_EQ(camera.GetLEDSelector_Maximum(), 4);
  camera.SetLEDSelector(3);
  camera.SetLEDMode(8);
  // The bench state records the last mode written for each LED selector, here mode 8 under
  // selector 3.
  EXPECT_EQ(bench_.Settings(id)["state"]["led_modes"]["3"], 8);
}

TEST_F(CameraTest, ForcedSerialNumberServesTheNextOpenOnly) {
  const int id = bench_.AddCamera();
  // /sne_models maps the serial prefix ABCDE to a model name, so a camera carrying such a serial
  // reports that model.
  bench_.Set(id, "/sne_models/ABCDE", "TV620YV-LN-HC-PW-ZMB");
  // On camera 0 the serial "abc" is refused with 101. Camera 1 does not exist (56). The
  // 12-character serial is accepted.
  EXPECT_EQ(qzSetDeviceInfoString(0, "device_sn", "abc", 3), 101);
  EXPECT_EQ(qzSetDeviceInfoString(1, "device_sn", "ABCDE1234FGH", 12), 56);
  ASSERT_EQ(qzSetDeviceInfoString(0, "device_sn", "ABCDE1234FGH", 12), 0);
  char serial[30], name[50];
  {
    qzAPIplus_Camera camera;
    camera.OpenByID(0);
    camera.GetQZAPIParamStr("device_sn", serial, sizeof serial);
    camera.GetCameraName(name, sizeof name);
    EXPECT_EQ(std::string(serial), "ABCDE1234FGH");
    EXPECT_EQ(std::string(name), "TV620YV-LN-HC-PW-ZMB");
  }
  // A second open gets the camera's own serial back, so the forced serial served only the first
  // open.
  qzAPIplus_Camera camera;
  camera.OpenByID(0);
  camera.GetSerialNumber(serial, sizeof serial);
  EXPECT_EQ(std::string(serial), "QZSIM1234000");
}

TEST_F(CameraTest, DeviceInfoOfACameraNotOpen) {
  bench_.AddCamera();
  char text[300];
  // Device info is read by index without opening the camera.
  ASSERT_EQ(qzGetDeviceInfoString(0, "device_loc_path", text, sizeof text), 0);
  EXPECT_EQ(std::string(text), "PCIROOT(0)#PCI(100)");
  // The location "PCIROOT(0)#PCI(100)" has 19 characters, so a length of 5 gives 105. An index
  // with no camera gives 56, and an unknown key gives 100.
  EXPECT_EQ(qzGetDeviceInfoString(0, "device_loc_path", text, 5), 105);
  EXPECT_EQ(qzGetDeviceInfoString(1, "device_loc_path", text, sizeof text), 56);
  EXPECT_EQ(qzGetDeviceInfoString(0, "bogus", text, sizeof text), 100);
}

TEST_F(CameraTest, UnknownAndClosedHandlesAreRefused) {
  bench_.AddCamera();
  int value = 0;
  int fake = 0;
  // A pointer to a local int was never returned by an open, so the library refuses it with 1, both
  // for reading and for closing.
  EXPECT_EQ(qzGetParamInt(&fake, "isexist", &value), 1);
  EXPECT_EQ(qzCloseDevice(&fake), 1);
  qzHANDLE handle = nullptr;
  ASSERT_EQ(qzOpenDevice(0, &handle), 0);
  ASSERT_EQ(qzCloseDevice(handle), 0);
  // A closed handle and a null handle are refused with 1. A null handle with an unknown key gets
  // 100 instead, so the key is checked before the handle.
  EXPECT_EQ(qzGetParamInt(handle, "isexist", &value), 1);
  EXPECT_EQ(qzGetParamInt(nullptr, "isexist", &value), 1);
  EXPECT_EQ(qzGetParamInt(nullptr, "no_such_key", &value), 100);
}

// USB3 cameras meet the camera API only through the maker's camera driver, and
// after the API cameras: one on the FX3 generic driver is out of its sight.
class Usb3CameraInApiTest : public CameraTest {
 protected:
  // One API camera is added first and takes index 0. The USB3 camera on the generic driver is
  // added but stays out of sight. The one with the camera driver's interface class becomes index
  // 1.
  void SetUp() override {
    bench_.AddCamera();
    sim::Usb3CameraOptions generic;
    generic.sn = "QZCAM2401AAA";
    sim::AddUsb3Camera(bench_.path(), generic);
    sim::Usb3CameraOptions options;
    options.interface_class = sim::api::kCameraDriverInterfaceClass;
    options.sn = "QZCAM2401BBB";
    options.path = "USB-PATH-B";
    options.location = "USB-LOCATION-B";
    id_ = sim::AddUsb3Camera(bench_.path(), options);
  }
  // The directory of the USB3 camera on the camera driver; its settings and flash files are
  // checked there.
  std::filesystem::path Dir() const { return sim::CameraDir(bench_.path(), "usb3", id_); }

  int id_ = 0;
};

TEST_F(Usb3CameraInApiTest, IsCountedAfterTheApiCamerasAndOpensByEverySelector) {
  // Two cameras are counted: the API camera and the USB3 camera on the camera driver.
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 2);
  const struct {
    const char* key;
    const char* text;
  } infos[] = {{"device_sn", "QZCAM2401BBB"},
               {"device_name", "u3v-gen1"},
               {"device_inst_path", "USB-PATH-B"},
               {"device_loc_path", "USB-LOCATION-B"},
               {"device_id", "QZU-1"}};
  for (const auto& info : infos) {
    char text[300] = {};
    // Every identity string of index 1 comes from the options set in SetUp, except its name and
    // device id.
    ASSERT_EQ(qzGetDeviceInfoString(1, info.key, text, sizeof text), 0) << info.key;
    EXPECT_EQ(std::string(text), info.text) << info.key;
  }
  const std::vector<std::function<void(qzAPIplus_Camera&)>> opens = {
      [](qzAPIplus_Camera& c) { c.OpenByID(1); },
      [](qzAPIplus_Camera& c) { c.OpenBySN("QZCAM2401BBB"); },
      [](qzAPIplus_Camera& c) { c.OpenByPath("USB-PATH-B"); },
      [](qzAPIplus_Camera& c) { c.OpenByLocation("USB-LOCATION-B"); },
  };
  for (const auto& open : opens) {
    qzAPIplus_Camera camera;
    open(camera);
    EXPECT_TRUE(camera.IsExist());
    char serial[30];
    camera.GetSerialNumber(serial, sizeof serial);
    EXPECT_EQ(std::string(serial), "QZCAM2401BBB");
    // This camera reports model id 0.
    EXPECT_EQ(camera.GetModelId(), 0);
  }
  qzAPIplus_Camera generic;
  // The generic-driver camera can be found neither by its serial nor as index 2.
  EXPECT_EQ(Raised([&] { generic.OpenBySN("QZCAM2401AAA"); }),
            "56:No Devices Found (qzAPIplus_Camera::OpenBySN)");
  EXPECT_EQ(Raised([&] { generic.OpenByID(2); }),
            "56:No Devices Found (qzAPIplus_Camera::OpenByID)");
}

TEST_F(Usb3CameraInApiTest, ServesItsFlashFilesAndNothingOfItsFirmware) {
  // The settings are loaded first, so the last check shows the API calls changed none of them.
  const nlohmann::json settings = sim::LoadJson(Dir() / "camera.json");
  qzAPIplus_Camera camera;
  camera.OpenBySN("QZCAM2401BBB");
  Bytes log(5000);
  // Each byte is i*7 cut to 8 bits, so a misplaced chunk would show in the comparison.
  for (size_t i = 0; i < log.size(); ++i) log[i] = static_cast<uint8_t>(i * 7);
  Write(camera, "FwOperationLog.zip", log);
  // The written file lands in the camera's ffs directory, and reads back with its 5000-byte size.
  EXPECT_EQ(sim::ReadBinaryFile(Dir() / "ffs" / "FwOperationLog.zip"), log);
  camera.SetFFSFileName("FwOperationLog.zip");
  EXPECT_EQ(camera.GetFFSFileSize(), 5000);
  EXPECT_EQ(Read(camera, "FwOperationLog.zip", 5000), log);
  camera.SetFFSFileName("NoSuchFile");
  EXPECT_EQ(Raised([&] { camera.GetFFSFileSize(); }),
            "113:FFS file not found (qzAPIplus_Camera::GetFFSFileSize)");

  // Its firmware, registers and restarts are the USB3 back-end's.
  char text[50];
  // Firmware version reads and resets are refused with 106. An unknown key still gives 100.
  EXPECT_EQ(Raised([&] { camera.GetVersionFPGA1(text, sizeof text); }),
            "106:Parameter is not supported (qzAPIplus_Camera::GetVersionFPGA1)");
  EXPECT_EQ(Raised([&] { camera.SetDeviceReset(1); }),
            "106:Parameter is not supported (qzAPIplus_Camera::SetDeviceReset)");
  EXPECT_EQ(Raised([&] { camera.GetQZAPIParamStr("no_such_key", text, sizeof text); }),
            "100:Unknown parameter (qzAPIplus_Camera::GetQZAPIParamStr - no_such_key)");
  // What the API did left the USB3 camera's settings as they were.
  EXPECT_EQ(sim::LoadJson(Dir() / "camera.json"), settings);
}

TEST_F(Usb3CameraInApiTest, LeavesTheApiWithTheBusAndLosesItsHandlesWhenItRestarts) {
  qzAPIplus_Camera before;
  before.OpenBySN("QZCAM2401BBB");
  {
    // A restart seen by another process: the camera counts one more start.
    sim::Usb3CameraStore store(Dir());
    // The boot count is edited under the store's Guard and saved, changing the camera as another
    // process would.
    const sim::Usb3CameraStore::Guard guard(store);
    store.Edit()["state"]["boot_count"] = 1;
    store.Save();
  }
  // The handle opened before the boot count changed is lost: IsExist is false and other calls fail
  // with 49. A new open succeeds.
  EXPECT_FALSE(before.IsExist());
  char serial[30];
  EXPECT_EQ(Raised([&] { before.GetSerialNumber(serial, sizeof serial); }),
            "49:Device not ready to operate (qzAPIplus_Camera::GetSerialNumber)");
  qzAPIplus_Camera after;
  after.OpenBySN("QZCAM2401BBB");
  EXPECT_TRUE(after.IsExist());

  // Powering the camera off loses the open handle, drops the count to the one API camera, and
  // makes opening by its serial fail with 56.
  sim::SetUsb3Camera(bench_.path(), id_, {"powered=false"});
  EXPECT_FALSE(after.IsExist());
  EXPECT_EQ(qzAPIplus_Camera::GetNumberOfConnectedCameras(), 1);
  qzAPIplus_Camera third;
  EXPECT_EQ(Raised([&] { third.OpenBySN("QZCAM2401BBB"); }),
            "56:No Devices Found (qzAPIplus_Camera::OpenBySN)");
}

}  // namespace
