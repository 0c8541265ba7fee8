/*
 * Checks the base FW_Updater alone, with no back-end: its defaults after construction, and the
 * TextException naming the operation that each default virtual throws. It also checks lookups by
 * name and by id in the firmware type table, and that ReportProgress reaches a registered callback
 * along with its context pointer.
 */
#include "firmware/update/fw_update_lib/FW_Updater.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/text_exception.h"

namespace {

// A fresh updater has no camera selected (id -1), treats its file as encrypted until told
// otherwise, holds no file name, has empty texts and has key and type set to zero.
TEST(FW_Updater, FreshUpdaterHasNoSelectionAndExpectsEncryptedFile) {
  FW_Updater updater;
  EXPECT_EQ(updater.GetCameraId(), -1);
  EXPECT_TRUE(updater.IsEncryptedFile());
  EXPECT_FALSE(updater.IsHexFileFormat());
  EXPECT_EQ(updater.GetFileName(), nullptr);
  EXPECT_EQ(updater.GetCameraSn(), "");
  EXPECT_EQ(updater.GetCameraPath(), "");
  EXPECT_EQ(updater.GetCameraLocation(), "");
  EXPECT_EQ(updater.GetAccessKey(), 0u);
  EXPECT_EQ(updater.GetFirmwareType(), 0);
}

// Pairs the exact refusal text with a call that should produce it.
struct Slot {
  const char* message;
  std::function<void(FW_Updater&)> call;
};

TEST(FW_Updater, EveryDefaultOperationRefusesNamingItself) {
  // The buffer and flag outlive the lambdas that capture them by reference; 100 is the size those
  // calls pass.
  char buffer[100];
  uint8_t flag = 0;
  const Slot slots[] = {
      {"Function SelectCameraOnBus is not implemented for this camera.",
       [](FW_Updater& u) { u.SelectCameraOnBus(0); }},
      {"Function SelectCameraByPath is not implemented for this camera.",
       [](FW_Updater& u) { u.SelectCameraByPath("p"); }},
      {"Function SelectCameraBySN is not implemented for this camera.",
       [](FW_Updater& u) { u.SelectCameraBySN("s"); }},
      {"Function SelectCameraByLocation is not implemented for this camera.",
       [](FW_Updater& u) { u.SelectCameraByLocation("l"); }},
      {"Function ListOfCamerasLocations is not implemented. Try --qzapi",
       [](FW_Updater& u) { u.ListOfCamerasLocations(); }},
      {"Function DiffFirmwareContent is not implemented. Try --qzapi",
       [](FW_Updater& u) { u.DiffFirmwareContent(); }},
      {"Function GetU3VFlag is not implemented for this camera.",
       [&](FW_Updater& u) { u.GetU3VFlag(flag); }},
      {"Function GetCurrentFirmwareVersion is not implemented for this camera.",
       [&](FW_Updater& u) { u.GetCurrentFirmwareVersion(buffer, 100); }},
      {"Function UpdateFirmware is not implemented for this camera.",
       [](FW_Updater& u) { u.UpdateFirmware(); }},
      {"Function VerifyFirmware is not implemented for this camera.",
       [](FW_Updater& u) { u.VerifyFirmware(); }},
      {"Function EmergencyBoot is not implemented for this camera.",
       [](FW_Updater& u) { u.EmergencyBoot(); }},
      {"Function ResetCamera is not implemented for this camera.",
       [](FW_Updater& u) { u.ResetCamera(); }},
      {"Function DumpFlash is not implemented for this camera.",
       [](FW_Updater& u) { u.DumpFlash(); }},
      {"Function ExtractData is not implemented for this camera.",
       [](FW_Updater& u) { u.ExtractData(); }},
      {"Function InsertData is not implemented for this camera.",
       [](FW_Updater& u) { u.InsertData(); }},
      {"Function IsUpdatePossible is not implemented for this camera.",
       [](FW_Updater& u) { u.IsUpdatePossible(); }},
      {"Function IsDataUpgradeNeeded is not implemented for this camera.",
       [](FW_Updater& u) { u.IsDataUpgradeNeeded(); }},
      {"Function UpgradeFirmware is not implemented for this camera.",
       [](FW_Updater& u) { u.UpgradeFirmware(); }},
      {"Function SetNewFirmwareVersion is not implemented for this camera.",
       [](FW_Updater& u) { u.SetNewFirmwareVersion("2.00"); }},
      {"Function GetCameraModel is not implemented for this camera.",
       [&](FW_Updater& u) { u.GetCameraModel(buffer, 100); }},
      {"Function SetLedBlinkCumberAfterInfo is not implemented for this camera.",
       [](FW_Updater& u) { u.SetLedBlinkCumberAfterInfo(3); }},
      {"Function SetCameraHandle is not implemented for this camera.",
       [](FW_Updater& u) { u.SetCameraHandle(nullptr); }},
      {"Function GetLatestAvailableEEPROMDataVersion is not implemented for this camera.",
       [&](FW_Updater& u) { u.GetLatestAvailableEEPROMDataVersion(buffer, 100); }},
  };
  // One updater serves every call, so each refusal must leave it usable for the next.
  FW_Updater updater;
  for (const Slot& slot : slots) {
    try {
      slot.call(updater);
      // ADD_FAILURE rather than FAIL, so a missing refusal is reported and the loop still tries
      // the remaining slots.
      ADD_FAILURE() << "no refusal: " << slot.message;
    } catch (const TextException& e) {
      // Most texts end "for this camera."; ListOfCamerasLocations and DiffFirmwareContent instead
      // point the user at --qzapi.
      EXPECT_STREQ(e.what(), slot.message);
    }
  }
}

TEST(FW_Updater, TypeTableLookups) {
  // Lookup by name gives the whole entry, including whether the type checks the model and whether
  // it takes a file.
  const FirmwareTypeEntry& fpga2 = FW_Updater::FindFirmwareTypeByName("FPGA2");
  EXPECT_EQ(fpga2.id, 11);
  EXPECT_TRUE(fpga2.model_check);
  EXPECT_TRUE(fpga2.takes_file);

  // Name lookup is case-sensitive. A miss throws nothing and returns an entry with id 0, an empty
  // name and both flags false.
  const FirmwareTypeEntry& lower = FW_Updater::FindFirmwareTypeByName("fpga2");
  EXPECT_EQ(lower.id, 0);
  EXPECT_STREQ(lower.name, "");
  EXPECT_FALSE(lower.model_check || lower.takes_file);

  // Lookup by id works the same way; DEVVER takes a file but skips the model check.
  const FirmwareTypeEntry& devver = FW_Updater::FindFirmwareTypeById(302);
  EXPECT_STREQ(devver.name, "DEVVER");
  EXPECT_FALSE(devver.model_check);
  EXPECT_TRUE(devver.takes_file);

  // An unknown id gives an empty name rather than an error.
  EXPECT_STREQ(FW_Updater::GetFirmwareTypeName(52), "");
  EXPECT_STREQ(FW_Updater::GetFirmwareTypeName(1002), "FFC");
  // The table can also be indexed directly: entry 0 is CPU1, entry 1 is MCU1 and entry 29 is FFC.
  EXPECT_STREQ(kFirmwareTypes[0].name, "CPU1");
  EXPECT_STREQ(kFirmwareTypes[1].name, "MCU1");
  EXPECT_STREQ(kFirmwareTypes[29].name, "FFC");
}

TEST(FW_Updater, ReportProgressReachesCallbackWithContext) {
  FW_Updater updater;
  // With no callback registered, reporting must do nothing and must not fail.
  updater.ReportProgress(50);  // no callback: nothing happens

  struct Sink {
    std::vector<int> seen;
  } sink;
  // A captureless lambda converts to the plain function pointer the setter takes; the context
  // pointer carries the sink back into it.
  updater.SetProgressCallback(
      [](int32_t percent, void* context) { static_cast<Sink*>(context)->seen.push_back(percent); },
      &sink);
  updater.ReportProgress(5);
  updater.ReportProgress(100);
  // Every report arrives, in the order it was made.
  EXPECT_EQ(sink.seen, (std::vector<int>{5, 100}));
}

}  // namespace
