#pragma once
// The EEPROM calibration data operations of API cameras, with the options they
// work by and the cache of the camera's data that a session's queries share:
// extraction to text and CSV, insertion of CSV and patch values, the diff
// against the model's defaults, the version queries, the version record update
// and check, the conversion of a dumped image, and the upgrade of the camera's
// data with its backup, pending mark and restore (EepromDataUpdate.cpp). Each
// operation builds the converters it needs; the camera, where one is needed,
// comes with the call as the transfer of the open camera.

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/api/FfsTransfer.h"
#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"

// The options of the EEPROM operations. The operations may fill some of them
// from the camera (the upgrade's new firmware version, the version record's
// model and EEPROM version).
struct EepromOptions {
  std::string new_firmware_version;       // --new_fw_ver, at most 199 characters
  std::string current_firmware_version;   // --cur_fw_ver, at most 199 characters
  std::string model;                      // --model, at most 199 characters
  std::string eeprom_version;             // --eeprom_ver, at most 9 characters
  bool skip_upgrade = false;              // --skip_eeprom_upgrade
  bool version_from_cpu_version = false;  // --eeprom_ver_associate_from_cpu_ver

  // Each setter ignores null and cuts the text to its field's length.
  void SetNewFirmwareVersion(const char* text);
  void SetCurrentFirmwareVersion(const char* text);
  void SetModel(const char* text);
  void SetEepromVersion(const char* text);
};

// Where the new version handed to DataUpdate comes from, for the error that
// names a --new_fw_ver differing from it.
enum class NewVersionSource { kFirmwareFile, kCamera };

class EepromSession {
 public:
  EepromOptions& options() { return options_; }
  const EepromOptions& options() const { return options_; }

  // Writes the text and CSV forms of the EEPROM image file `image_file` (and a
  // whole image with a new partition record when it has none).
  void Extract(const char* image_file);
  // Packs the CSV values of `file_name` into the model's defaults, or the patch
  // values of `patch_file` into the image `file_name`, as `output_file` (or a
  // name made from the versions).
  void Insert(const char* file_name, const char* patch_file, const char* output_file);
  // Compares the camera's data (`ffs` of the open camera; null when none is
  // attached), or the image file `image_file`, with the model's defaults and
  // writes the report.
  void Diff(FfsTransfer* ffs, const char* image_file);

  // IsUpdatePossible (`possible`) or IsDataUpgradeNeeded of the open camera's
  // data for the new firmware version.
  bool Verdict(FfsTransfer& ffs, bool possible);
  // The version of the open camera's data, and the newest its CPU firmware reads.
  void DataVersion(FfsTransfer& ffs, char* buffer, int32_t size);
  void LatestDataVersion(qzAPIplus_Camera& camera, char* buffer, int32_t size);

  // Rewrites the open camera's version record with the EEPROM version option
  // (or the version its CPU firmware reads).
  void UpdateVersionRecord(FfsTransfer& ffs);
  // Checks that the CPU firmware version option reads data of the EEPROM
  // version option, for the model option; needs no camera.
  void VerifyVersions();
  // Writes the text and CSV forms of a dumped EEPROM image beside the dump
  // file `dump_file`.
  void ConvertDump(qzAPIplus_Camera& camera, uint8_t* buffer, uint32_t length,
                   const char* dump_file);

  // Upgrades the open camera's calibration data from the structure of CPU
  // firmware current_version to that of the new firmware version, with a
  // backup in the working directory and the update-in-progress flag in the
  // camera; an update that an earlier run left unfinished is restored from its
  // backup first.
  void DataUpdate(FfsTransfer& ffs, const char* current_version, const char* new_version,
                  NewVersionSource source);
  // Removes the pending mark of the open camera's data, once they were replaced.
  void ForgetPendingUpdate(qzAPIplus_Camera& camera);

 private:
  // Allocates the cache for `size` bytes when it is absent; true when this call
  // allocated it.
  bool AllocateCacheIfNeeded(uint32_t size, const char* message);
  // Reads the whole file into the cache (allocated for its size).
  void ReadIntoCache(FfsTransfer& ffs, uint32_t size, const char* message);

  EepromOptions options_;
  // The camera's "File_EEPROM1" as first read (its size, then 1024 spare zero
  // bytes); absent until an operation allocates it.
  std::vector<uint8_t> cache_;
  uint32_t cache_size_ = 0;
  bool has_cache_ = false;
};
