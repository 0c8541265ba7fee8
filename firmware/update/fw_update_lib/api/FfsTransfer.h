#pragma once
// Transfers of whole files of an API camera's flash file system over the
// camera object: write, read, read back and compare, dump to a host file; and
// the routing of the camera API's progress reports to the updater whose
// transfer runs.

#include <cstdint>
#include <vector>

#include "firmware/update/fw_update_lib/api/FfsFile.h"
#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"

class FW_Updater;

// The camera API reports the progress of flash file system transfers to one
// function of the process; this record routes it to the updater whose transfer
// runs, scaled into that updater's share of its operation. The library may call
// the function from a thread of its own, so the record is guarded.
struct ProgressRouting {
  FW_Updater* updater = nullptr;
  float offset = 0.0f;
  float scale = 1.0f;
};

// Reports go to `updater` as offset + percent * scale.
void SetProgressRouting(const ProgressRouting& routing);
// Reports go nowhere.
void ClearProgressRouting();
ProgressRouting GetProgressRouting();

// The function registered with the camera API under "api_progress_callback".
void ApiProgressFunction(int percent);

class FfsTransfer {
 public:
  // Transfers of the open `camera`; files other than the EEPROM file are
  // opened with `access_key`.
  FfsTransfer(qzAPIplus_Camera& camera, uint32_t access_key)
      : camera_(camera), access_key_(access_key) {}

  qzAPIplus_Camera& camera() const { return camera_; }

  // Writes `length` bytes at `offset` of the file (erasing what it replaces).
  void Write(const uint8_t* data, const FfsFile& file, uint32_t length, uint32_t offset);
  // Reads `length` bytes at `offset` of the file, with or without the
  // messages that tell the operator.
  void Read(uint8_t* buffer, const FfsFile& file, uint32_t length, uint32_t offset);
  void ReadQuietly(uint8_t* buffer, const FfsFile& file, uint32_t length, uint32_t offset);
  // Compares the file with `expected`, taking the boot CPU's firmware-ok mark
  // as the camera holds it (into `expected`); fails when they differ.
  void Verify(uint8_t* expected, const FfsFile& file, uint32_t length, uint32_t offset);
  // Whether the file holds `expected` over `length` bytes at `offset` and,
  // where a write would replace the whole file, nothing more; read without
  // telling the operator, the firmware-ok mark taken as Verify takes it. False
  // when the file is not there or cannot be read.
  bool Holds(const uint8_t* expected, const FfsFile& file, uint32_t length, uint32_t offset);
  // Copies the file into the host file `out_name` and returns what was read
  // (`length` bytes, then spare zero bytes).
  std::vector<uint8_t> Dump(const FfsFile& file, const char* out_name, uint32_t& length);

  // Routes the camera API's progress reports to `updater` (offset 0, scale 1)
  // and registers the progress function with the camera.
  void StartProgress(FW_Updater& updater);
  // Scales the reports into `updater`'s share from here on.
  void RouteProgress(FW_Updater& updater, float offset, float scale);
  // Clears the routing and unregisters the progress function.
  void EndProgress();
  // The same after a failure: nothing it meets raises a second error.
  void AbandonProgress();

 private:
  qzAPIplus_Camera& camera_;
  uint32_t access_key_;
};
