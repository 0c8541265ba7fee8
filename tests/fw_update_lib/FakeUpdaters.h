/*
 * Test doubles for the two updater back-ends. Recording derives from either real base and
 * overrides camera selection and the firmware operations so that each one appends a line to the
 * shared Record instead of reaching hardware; some lines include the settings the front end pushed
 * in, as reported by State(). FakeFapi and FakeUsb30 add lines for their construction and
 * destruction, a camera count taken from Record, and State texts built from their own getters.
 * kFakeFactory creates them in place of the real updaters. Scope points g_record at its own
 * Record, resets g_front_end and installs the factory, then restores the previous factory when it
 * ends. Every fake dereferences g_record, so a Scope must exist before any fake is built.
 */
#pragma once
// Updaters that record what the front end asks of them, for the executor and
// entry-point tests.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/FrontEnd.h"
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"
#include "tests/support/RecordingConsole.h"

namespace fakes {

// What the fakes were asked, in order, shared by every fake of a test.
struct Record {
  // One line per call, in the order made, across every fake of the test.
  std::vector<std::string> calls;
  // Model text GetCameraModel writes into the caller's buffer.
  std::string model = "TV450KT-LN-W";
  // Count returned by both GetNumberOfCameras and GetCameraOnBusCount.
  int32_t cameras = 0;
  // Value UpdateFirmware returns, so a test can make a flash fail.
  bool update_result = true;
  void Add(const std::string& call) { calls.push_back(call); }
};
// Null outside a Scope.
inline Record* g_record = nullptr;

template <typename Base>
class Recording : public Base {
 public:
  // The settings the front end gave this updater, as one text.
  virtual std::string State() const = 0;

  // Records the index and also sets camera_id, so a later GetCameraId sees the selection.
  void SelectCameraOnBus(int32_t index) override {
    g_record->Add("SelectCameraOnBus " + std::to_string(index));
    this->camera_id = index;
  }
  void SelectCameraByPath(const char* path) override {
    g_record->Add(std::string("SelectCameraByPath ") + path);
  }
  void SelectCameraBySN(const char* serial) override {
    g_record->Add(std::string("SelectCameraBySN ") + serial);
  }
  void SelectCameraByLocation(const char* location) override {
    g_record->Add(std::string("SelectCameraByLocation ") + location);
  }
  // The buffer size and current settings are recorded, so tests can check what the front end
  // passed. snprintf cuts "1.23" to fit size.
  void GetCurrentFirmwareVersion(char* buffer, int32_t size) override {
    g_record->Add("GetCurrentFirmwareVersion " + std::to_string(size) + " " + State());
    std::snprintf(buffer, static_cast<size_t>(size), "1.23");
  }
  void GetU3VFlag(uint8_t& flag) override {
    g_record->Add("GetU3VFlag");
    flag = 1;
  }
  // The model is copied with snprintf, so it is cut to size and always terminated when size is
  // positive.
  void GetCameraModel(char* buffer, int32_t size) override {
    g_record->Add("GetCameraModel");
    std::snprintf(buffer, static_cast<size_t>(size), "%s", g_record->model.c_str());
  }
  // The line shows type, file name ("(null)" when unset), plain as the inverse of encrypted_file,
  // and both addresses in hex. The 200-byte buffer cuts very long file names.
  bool UpdateFirmware() override {
    char line[200];
    std::snprintf(line, sizeof line, "UpdateFirmware type=%d file=%s plain=%d start=%x stop=%x",
                  this->firmware_type, this->file_name ? this->file_name : "(null)",
                  this->encrypted_file ? 0 : 1, this->start_address, this->stop_address);
    g_record->Add(line);
    return g_record->update_result;
  }
  void VerifyFirmware() override { g_record->Add("VerifyFirmware"); }
  void ResetCamera() override { g_record->Add("ResetCamera"); }
  // Records the file name held by the updater at the time of the call.
  void DumpFlash() override { g_record->Add(std::string("DumpFlash ") + this->file_name); }
  void ExtractData() override { g_record->Add("ExtractData"); }
  // Records the patch and output file names set on the updater.
  void InsertData() override {
    g_record->Add(std::string("InsertData patch=") + this->patch_file_name +
                  " out=" + this->output_file_name);
  }
  void UpgradeFirmware() override { g_record->Add("UpgradeFirmware"); }
  void ListOfCamerasLocations() override { g_record->Add("ListOfCamerasLocations"); }
  void DiffFirmwareContent() override { g_record->Add("DiffFirmwareContent"); }
};

class FakeFapi : public Recording<FW_Updater_FAPI> {
 public:
  // Creation and deletion are recorded, so tests can see when and how often the front end builds
  // and frees an updater.
  FakeFapi() { g_record->Add("new FAPI"); }
  ~FakeFapi() override { g_record->Add("delete FAPI"); }
  int32_t GetNumberOfCameras() override { return g_record->cameras; }
  // The text holds every FAPI-side setting as number or text; a progress callback shows only as 0
  // or 1.
  std::string State() const override {
    char text[600];
    std::snprintf(text, sizeof text,
                  "key=%x progress=%d sne=%d:%s new=%s cur=%s model=%s eeprom=%s skip=%d "
                  "assoc=%d blinks=%d",
                  GetAccessKey(), progress_callback != nullptr, IsModelSneForced(),
                  GetForcedModelSne().c_str(), GetNewFirmwareVersion().c_str(),
                  GetCurrentFirmwareVersionText().c_str(), GetCameraModelName().c_str(),
                  GetEepromVersion().c_str(), IsSkipEepromUpgrade(),
                  IsEepromVersionFromCpuVersion(), GetLedBlinks());
    return text;
  }
};

class FakeUsb30 : public Recording<FW_Updater_USB30> {
 public:
  FakeUsb30() { g_record->Add("new USB30"); }
  ~FakeUsb30() override { g_record->Add("delete USB30"); }
  // The driver is recorded as it stands at counting time, so a test can check that it was set
  // before the count.
  int32_t GetCameraOnBusCount() override {
    g_record->Add("GetCameraOnBusCount driver " + std::to_string(GetUsb3Driver()));
    return g_record->cameras;
  }
  // The text holds USB3-side settings only; these are the values a front end fills in for this
  // back-end.
  std::string State() const override {
    char text[200];
    std::snprintf(text, sizeof text, "driver=%d bulk=%d kind=%d ccd=%d progress=%d",
                  GetUsb3Driver(), GetBulkRequests(), GetUsb3CameraKind(), IsCcdMode(),
                  progress_callback != nullptr);
    return text;
  }
};

// The first maker builds the USB30 fake and the second the FAPI fake, in the order UpdaterFactory
// takes them.
inline const UpdaterFactory kFakeFactory{
    []() -> std::unique_ptr<FW_Updater_USB30> { return std::make_unique<FakeUsb30>(); },
    []() -> std::unique_ptr<FW_Updater_FAPI> { return std::make_unique<FakeFapi>(); }};

// Installs the fakes and a fresh front-end state for one test.
class Scope {
 public:
  // g_record is set before the factory is installed, so any fake built afterwards has somewhere to
  // record.
  Scope() {
    g_record = &record;
    g_front_end = FrontEndState{};
    previous_factory_ = SetUpdaterFactory(&kFakeFactory);
  }
  // The previous factory is restored before g_record is cleared, since fakes still alive may
  // record their deletion.
  ~Scope() {
    SetUpdaterFactory(previous_factory_);
    g_record = nullptr;
  }
  Record record;
  testsupport::RecordingConsole console;

 private:
  // The factory that was installed before this Scope, put back on destruction.
  const UpdaterFactory* previous_factory_;
};

}  // namespace fakes
