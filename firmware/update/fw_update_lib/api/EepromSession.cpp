// The EEPROM calibration data operations of API cameras, but for the upgrade of
// the camera's data (EepromDataUpdate.cpp).

#include "firmware/update/fw_update_lib/api/EepromSession.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/file_name_text.h"
#include "common/text_exception.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibError.h"
#include "firmware/update/fw_update_lib/api/CameraQueries.h"
#include "firmware/update/fw_update_lib/api/EepromFile.h"
#include "firmware/update/fw_update_lib/api/EepromFormats.h"
#include "firmware/update/fw_update_lib/api/FfsFile.h"
#include "platform/files.h"

namespace {

// Size of the name buffer in the diff loop; it is passed as sizeof name, so the converter is told
// the whole length, terminator included.
constexpr int32_t kFieldNameSize = 260;
// Zeroed bytes kept past the data in the cache vector; cache_size_ records only the data's length,
// and the calls here pass cache_size_, so these bytes are never handed on as data.
constexpr uint32_t kSpareBytes = 1024;
// Most characters kept from a firmware version or model text; AssignCut stops at this count or at
// the first NUL, whichever comes first.
constexpr size_t kVersionTextMax = 199;
// Most characters kept from an EEPROM version text: "12.34" is kept whole, and anything past the
// ninth character is dropped.
constexpr size_t kEepromVersionMax = 9;

// A failure of an EEPROM operation ends the run with its error: a script must
// not take a failed extraction for a done one.
[[noreturn]] void Fail(const std::string& message) {
  // Each operation below reports its errors this way; ConvertDump catches it to print the text,
  // and DataVersion and Verdict catch it only around SetRawData.
  throw TextException(message);
}

// The size of the regular file `name`; false when there is none to read.
bool RegularFileSize(const char* name, uint64_t& size) {
  // A null name counts as no file, so callers report their own open error.
  if (name == nullptr) return false;
  const std::optional<uint64_t> found = platform::RegularFileSize(name);
  // On failure `size` keeps the value it had; every caller starts it at 0.
  if (found) size = *found;
  return found.has_value();
}

std::string VersionText(uint8_t structure, uint8_t defaults) {
  // Two-digit, zero-padded numbers: structure 3 and defaults 12 give "03.12"; values above 99
  // print with more digits.
  return StringPrintf("%02d.%02d", structure, defaults);
}

// The caller's buffer for a version text; `prefix` names the operation in the
// errors.
void CheckVersionBuffer(const char* buffer, int32_t size, const char* prefix) {
  // Both checks run before any camera access, so a bad buffer fails without reading the EEPROM.
  if (buffer == nullptr) Fail(std::string(prefix) + "Invalid buffer pointer");
  if (size <= 0) Fail(std::string(prefix) + "Invalid buffer length");
}

// Copies `text` with its terminator into the caller's buffer; `prefix` names the
// operation in the error of a buffer too small.
void CopyVersionText(const std::string& text, char* buffer, int32_t size, const char* prefix) {
  // The text needs room for its terminator: "03.12" has 5 characters and needs size 6 or more, so
  // size 5 fails. The cast relies on CheckVersionBuffer having rejected size <= 0.
  if (text.size() >= static_cast<size_t>(size)) Fail(std::string(prefix) + "Buffer too small");
  // Copies size() + 1 bytes so the terminator goes too.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

void AssignCut(std::string& field, const char* text, size_t max) {
  // strnlen reads at most `max` bytes of the text. A null text leaves the field as it was, while
  // an empty text clears it, which the operations treat as not set.
  if (text != nullptr) field.assign(text, strnlen(text, max));
}

}  // namespace

void EepromOptions::SetNewFirmwareVersion(const char* text) {
  AssignCut(new_firmware_version, text, kVersionTextMax);
}

void EepromOptions::SetCurrentFirmwareVersion(const char* text) {
  AssignCut(current_firmware_version, text, kVersionTextMax);
}

void EepromOptions::SetModel(const char* text) {
  AssignCut(model, text, kVersionTextMax);
}

void EepromOptions::SetEepromVersion(const char* text) {
  AssignCut(eeprom_version, text, kEepromVersionMax);
}

// ---- The cache of the camera's data

bool EepromSession::AllocateCacheIfNeeded(uint32_t size, const char* message) {
  // Returns false when a cache already exists, leaving its bytes and cache_size_ untouched.
  // DataVersion and Verdict use the result to decide whether to read the camera's file, so later
  // calls reuse the bytes read first.
  if (has_cache_) return false;
  try {
    // assign resizes and zero-fills. Widening to size_t before adding the spare bytes keeps a size
    // near the uint32_t limit from wrapping. Running out of memory becomes the caller's message
    // through Fail.
    cache_.assign(size_t{size} + kSpareBytes, 0);
  } catch (const std::bad_alloc&) {
    Fail(message);
  }
  // The data's length, not the vector's, is what callers pass on.
  cache_size_ = size;
  has_cache_ = true;
  return true;
}

void EepromSession::ReadIntoCache(FfsTransfer& ffs, uint32_t size, const char* message) {
  // The cache takes the file as it is now, however large it has become.
  if (cache_.size() < size_t{size} + kSpareBytes) has_cache_ = false;
  AllocateCacheIfNeeded(size, message);
  // Needed because AllocateCacheIfNeeded returns early without setting cache_size_ when the vector
  // was already large enough.
  cache_size_ = size;
  // Reads the file from offset 0 to the start of the cache.
  ffs.Read(cache_.data(), kFfsEepromFile, size, 0);
}

// ---- Extraction and insertion: image and CSV files, no camera

void EepromSession::Extract(const char* image_file) {
  constexpr const char* kPrefix = "FW_Updater_FAPI:ExtractData: ";
  // All three options are checked before the image is opened, so a missing one fails without
  // reading anything.
  if (options_.new_firmware_version.empty())
    Fail(std::string(kPrefix) +
         "New firmware version is not set, use '--new_fw_ver' parameter with value");
  if (options_.model.empty())
    Fail(std::string(kPrefix) + "Camera model name is not set, use '--model' parameter with value");
  if (options_.eeprom_version.empty())
    Fail(std::string(kPrefix) +
         "EEPROM data version is not set, use '--eeprom_ver' parameter with value");

  std::printf("Extracting EEPROM data  \n");
  CalibDataStructureConverter converter;
  converter.AllocateCacheIfNeeded();
  uint64_t size = 0;
  if (!RegularFileSize(image_file, size))
    Fail(std::string(kPrefix) + "Can not open EEPROM file " + (image_file ? image_file : ""));
  const char* version = options_.new_firmware_version.c_str();
  // The new firmware version goes as both version arguments.
  PrepareConverter(converter, options_.model.c_str(), version, version);
  converter.SetCameraCalibDataVersion(options_.eeprom_version.c_str());

  std::printf("Reading EEPROM data\n");
  // The image kind is chosen from the file size alone; a size EepromImageDataType does not know
  // gives 0 and fails here.
  const uint32_t data_type = EepromImageDataType(size);
  if (data_type == 0) Fail(std::string(kPrefix) + "EEPROM file has unexpected size");
  converter.ReadRawData(image_file, data_type);

  std::printf("Extracting EEPROM data started\n");
  converter.UnpackSensorModesData();
  // Output names are built on the image path: "cam.bin", model "M1" and EEPROM version "12.34"
  // give "cam.bin_M1_V12.34" followed by .txt, .csv or .bin.
  const std::string base =
      std::string(image_file) + "_" + options_.model + "_V" + options_.eeprom_version;
  converter.WriteUnpackedCalibData((base + ".txt").c_str(), false);
  converter.WriteUnpackedCalibData((base + ".csv").c_str(), true);
  std::printf("Extracting EEPROM data  OK\n");

  // An image without a partition record gets one, named with the version the
  // operator gave, so that it can be written back to a camera.
  if (!converter.IsPartitionValid() && data_type != CALIB_DATA_CAMERA_MODES) {
    converter.CreatePartition();
    // Set again after CreatePartition, so the version is in the record just created.
    converter.SetCameraCalibDataVersion(options_.eeprom_version.c_str());
    converter.WriteRawData((base + ".bin").c_str(), data_type);
  }
}

void EepromSession::Insert(const char* file_name, const char* patch_file, const char* output_file) {
  constexpr const char* kPrefix = "FW_Updater_FAPI:InsertData: ";
  // The patch file is optional; only the version and model are required.
  if (options_.current_firmware_version.empty())
    Fail(std::string(kPrefix) +
         "New firmware version is not set, use '--cur_fw_ver' parameter with value");
  if (options_.model.empty())
    Fail(std::string(kPrefix) + "Camera model name is not set, use '--model' parameter with value");

  std::printf("Updating EEPROM data from CSV\n");
  CalibDataStructureConverter converter;
  converter.AllocateCacheIfNeeded();
  // The record is created before any data is loaded; both branches below work on this converter.
  converter.CreatePartition();
  const char* version = options_.current_firmware_version.c_str();
  PrepareConverter(converter, options_.model.c_str(), version, version);
  // A non-empty patch name selects patch mode: file_name is then a whole EEPROM image and
  // patch_file the CSV applied to it. Otherwise file_name is itself the CSV, applied over the
  // model's defaults.
  if (patch_file != nullptr && *patch_file != '\0') {
    std::printf("Extracting EEPROM data from %s\n", file_name);
    converter.ReadRawData(file_name, CALIB_DATA_WHOLE_EEPROM);
    converter.UnpackSensorModesData();
    std::printf("Applying EEPROM data patch from %s\n", patch_file);
    converter.UpdateAllPagesFromCsv(patch_file);
  } else {
    std::printf("Extracting EEPROM data defaults start\n");
    converter.UnpackSensorModesDefaultsData();
    std::printf("Inserting EEPROM data from CSV\n");
    converter.UpdateAllPagesFromCsv(file_name);
    // The new record names the structure the pages were built in: without it a
    // camera given the image would report no version and take the layout its
    // CPU firmware expects for the one the data has.
    converter.SetCalibrationDataStructureVersion(converter.GetStructureVersion());
    converter.SetCameraModeDefaultsVersion(converter.GetDefaultsVersion());
  }

  std::printf("Storing EEPROM data to packed binary data format\n");
  // Packs the unpacked pages back into binary before anything is written.
  converter.PackSensorModesData();
  // The default name carries the versions of the data that was inserted into.
  const std::string output =
      output_file != nullptr && *output_file != '\0'
          ? std::string(output_file)
          : std::string(file_name) + "_" + options_.model + "_V" +
                VersionText(converter.GetStructureVersion(), converter.GetDefaultsVersion()) +
                "_inserted.bin";
  converter.WriteRawData(output.c_str(), CALIB_DATA_WHOLE_EEPROM);
  std::printf("Packed EEPROM data file was created\n");
}

// ---- The camera's data against the defaults

void EepromSession::Diff(FfsTransfer* ffs, const char* image_file) {
  constexpr const char* kPrefix = "FW_Updater_FAPI:DiffFirmwareContent: ";
  // Copies, so values taken from the camera never change options_.
  std::string model = options_.model;
  std::string version = options_.current_firmware_version;
  // With a camera, a model or version left unset is taken from it, while ones set in the options
  // win; without a camera both must be given.
  if (ffs != nullptr) {
    const std::string cpu_version = AssociatedCpuVersion(
        ffs->camera(), "DiffFirmwareContent ERROR: operation not supported for camera model");
    if (model.empty()) model = ReadCameraName(ffs->camera());
    if (version.empty()) version = cpu_version;
    std::printf("Using camera %s current CPU firmware version %s for diff operation.\n",
                model.c_str(), version.c_str());
  } else {
    if (model.empty())
      Fail(std::string(kPrefix) +
           "camera model name not defined, please use '--model' command line parameter");
    if (version.empty())
      Fail(std::string(kPrefix) +
           "firmware version not defined, please use '--cur_fw_ver' command line parameter");
  }

  CalibDataStructureConverter examined;
  CalibDataStructureConverter defaults;
  // Both converters get the same model and versions, so pages and fields line up by index; the
  // comparison loop relies on that.
  for (CalibDataStructureConverter* converter : {&examined, &defaults}) {
    converter->AllocateCacheIfNeeded();
    converter->SetCameraModel(model.c_str());
  }
  // Support is checked on one converter only, since both share the model and version.
  if (!examined.IsCpuFirmwareVersionSupported(version.c_str()))
    Fail(
        StringPrintf("DiffFirmwareContent ERROR: EEPROM diff for %s, CPU firmware %s is not "
                     "supported\n",
                     model.c_str(), version.c_str()));
  for (CalibDataStructureConverter* converter : {&examined, &defaults}) {
    converter->SetCurrentCpuFirmwareVersion(version.c_str());
    converter->SetPreparedCpuFirmwareVersion(version.c_str());
  }

  // A file name wins over the camera, even when one is connected.
  if (image_file != nullptr) {
    std::printf("Reading EEPROM data from file: %s\n", image_file);
    uint64_t size = 0;
    if (!RegularFileSize(image_file, size))
      Fail(std::string(kPrefix) + "failed to read EEPROM binary file");
    const uint32_t data_type = EepromImageDataType(size);
    if (data_type == 0) Fail(std::string(kPrefix) + "EEPROM file has unexpected size");
    examined.ReadRawData(image_file, data_type);
    std::printf("Loading EEPROM data from %s\n", image_file);
  } else {
    if (ffs == nullptr)
      Fail(std::string(kPrefix) + "No camera connected, cannot run 'diff' operation");
    std::printf("Reading EEPROM data from camera\n");
    // Unlike DataVersion and Verdict, the diff reads the camera's file on every call and replaces
    // the cache's bytes.
    const uint32_t size = EepromFileSize(*ffs, "Memory allocation error - diff buffer");
    ReadIntoCache(*ffs, size, "Memory allocation error - diff buffer");
    // cache_size_ keeps the spare bytes out of the data.
    examined.SetRawData(cache_.data(), cache_size_, CALIB_DATA_WHOLE_EEPROM);
  }

  uint8_t structure = 0;
  uint8_t defaults_version = 0;
  // A given EEPROM version is set on both converters and then read back; otherwise the numbers are
  // those the current CPU firmware expects. Either way they only feed the printed line and the
  // report's name.
  if (!options_.eeprom_version.empty()) {
    examined.SetCameraCalibDataVersion(options_.eeprom_version.c_str());
    defaults.SetCameraCalibDataVersion(options_.eeprom_version.c_str());
    examined.GetCalibrationDataStructureVersion(structure);
    examined.GetCameraModeDefaultsVersion(defaults_version);
  } else {
    structure = examined.GetEepromDataStructVersionForCurrentCpu();
    defaults_version = examined.GetCameraModeDefaultsVersionForCurrentCpu();
  }
  std::printf("Running diff operation for %s CPU %s EEPROM version %02d.%02d\n", model.c_str(),
              version.c_str(), structure, defaults_version);

  std::printf("Extracting EEPROM data started\n");
  examined.UnpackSensorModesData();
  std::printf("Loading EEPROM defaults\n");
  defaults.UnpackSensorModesDefaultsData();
  // Model and version may be the camera's texts: they stay inside this folder.
  const std::string report_name =
      StringPrintf("%s_CPU_%s_EEPROM_%02d_%02d_diff.txt", qz::SafeFileNameComponent(model).c_str(),
                   qz::SafeFileNameComponent(version).c_str(), structure, defaults_version);
  std::printf("Storing EEPROM defaults diff to file %s\n", report_name.c_str());
  // Text mode: the report's lines end as the platform's text files do.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> report(platform::OpenFile(report_name, "w"),
                                                               std::fclose);
  if (!report) Fail(std::string(kPrefix) + "Failed to create EEPROM diff file");

  // The whole report is built in memory and written once after every page is compared, so a
  // failure while comparing leaves the created file empty.
  std::string text;
  int total = 0;
  const uint32_t pages = examined.GetPagesCount();
  // Page and field counts come from the examined data; defaults are read at the same indices.
  for (uint32_t page = 0; page < pages; ++page) {
    examined.SelectFieldsPage(page);
    defaults.SelectFieldsPage(page);
    std::string block;
    int changes = 0;
    const uint32_t fields = examined.GetFieldsCount();
    for (uint32_t field = 0; field < fields; ++field) {
      examined.SelectFieldByIndex(field);
      defaults.SelectFieldByIndex(field);
      // Zeroed for each field, so a name the converter leaves short still ends.
      char name[kFieldNameSize] = {};
      examined.GetFieldName(name, sizeof name);
      // These two names are never reported, even when they differ.
      if (std::strcmp(name, "No use") == 0 || std::strcmp(name, "Mode_ID") == 0) continue;
      // Values are compared as int32; the field type only shapes how they are printed.
      const int32_t value = examined.GetFieldValueInt32();
      const int32_t default_value = defaults.GetFieldValueInt32();
      if (value == default_value) continue;
      const uint32_t type = examined.GetFieldType();
      block += DiffReportLine(name, DiffValueText(value, type), DiffValueText(default_value, type));
      block += '\n';
      ++changes;
    }
    // A page without differences adds nothing to the report, not even its header.
    if (changes == 0) continue;
    std::printf("Found %d changes on calibration page %d\n", changes, static_cast<int>(page));
    text += "//-------------------------------------------\n";
    text += "Diff page " + std::to_string(page) + "\n";
    text += DiffReportLine("Field name", "Value", "Defaults ") + "\n";
    text += block;
    total += changes;
  }
  // A report cut short by a full disk must not pass for a complete one.
  if (std::fwrite(text.data(), 1, text.size(), report.get()) != text.size() ||
      std::fflush(report.get()) != 0)
    Fail(std::string(kPrefix) + "Failed to write EEPROM diff file");

  std::printf("Diff evaluation finished\n");
  // total sums the changes found on every page.
  if (total > 0)
    std::printf("Diff Found %d changes\n", total);
  else
    std::printf("No changes found\n");
}

// ---- Versions

void EepromSession::DataVersion(FfsTransfer& ffs, char* buffer, int32_t size) {
  constexpr const char* kPrefix = "GetEEPROMDataVersion ERROR: ";
  constexpr const char* kAllocation = "Memory allocation error - dump buffer";
  // The buffer is checked before the camera is touched.
  CheckVersionBuffer(buffer, size, kPrefix);
  qzAPIplus_Camera& camera = ffs.camera();
  const std::string cpu_version =
      AssociatedCpuVersion(camera, (std::string(kPrefix) + "Unknown camera model").c_str());

  std::printf("Reading EEPROM data...\n");
  // The file size is always asked for, but it is only used when this call allocates the cache;
  // otherwise the bytes and size from an earlier read are reused.
  const uint32_t file_size = EepromFileSize(ffs, kAllocation);
  const bool allocated = AllocateCacheIfNeeded(file_size, kAllocation);
  CalibDataStructureConverter converter;
  PrepareConverter(converter, ReadCameraName(camera).c_str(), cpu_version.c_str(),
                   cpu_version.c_str());
  if (allocated) ffs.Read(cache_.data(), kFfsEepromFile, file_size, 0);
  // Only TextException is swallowed here; any other exception still ends the call.
  try {
    converter.SetRawData(cache_.data(), cache_size_, CALIB_DATA_WHOLE_EEPROM);
  } catch (const TextException&) {
    // Pages the converter cannot read do not hide the versions of the record.
  }
  // Whether or not SetRawData threw, the answer rests on the record's validity test.
  if (!converter.IsPartitionValid())
    Fail(std::string(kPrefix) + "EEPROM partition data is not valid");
  uint8_t structure = 0;
  uint8_t defaults = 0;
  converter.GetCalibrationDataStructureVersion(structure);
  converter.GetCameraModeDefaultsVersion(defaults);
  // "03.12" needs a buffer of at least 6 bytes.
  CopyVersionText(VersionText(structure, defaults), buffer, size, kPrefix);
}

// No EEPROM data is read: the versions are those the camera's current CPU firmware expects.
void EepromSession::LatestDataVersion(qzAPIplus_Camera& camera, char* buffer, int32_t size) {
  constexpr const char* kPrefix = "GetLatestAvailableEEPROMDataVersion ERROR: ";
  CheckVersionBuffer(buffer, size, kPrefix);
  const std::string cpu_version =
      AssociatedCpuVersion(camera, (std::string(kPrefix) + "Unknown camera model").c_str());
  CalibDataStructureConverter converter;
  PrepareConverter(converter, ReadCameraName(camera).c_str(), cpu_version.c_str(),
                   cpu_version.c_str());
  CopyVersionText(VersionText(converter.GetEepromDataStructVersionForCurrentCpu(),
                              converter.GetCameraModeDefaultsVersionForCurrentCpu()),
                  buffer, size, kPrefix);
}

// `possible` chooses which question is asked; reading and error handling are shared, apart from
// the text given for an unsupported model.
bool EepromSession::Verdict(FfsTransfer& ffs, bool possible) {
  constexpr const char* kAllocation = "Memory allocation error - dump buffer";
  qzAPIplus_Camera& camera = ffs.camera();
  const std::string cpu_version = AssociatedCpuVersion(
      camera, possible ? "IsUpdatePossible ERROR: operation not supported for camera model"
                       : "IsDataUpgradeNeeded ERROR: operation not supported for camera model");

  std::printf("Reading EEPROM data...\n");
  const uint32_t size = EepromFileSize(ffs, kAllocation);
  const bool allocated = AllocateCacheIfNeeded(size, kAllocation);
  CalibDataStructureConverter converter;
  // The new firmware version from the options is the target the converter judges the data against.
  PrepareConverter(converter, ReadCameraName(camera).c_str(), cpu_version.c_str(),
                   options_.new_firmware_version.c_str());
  // As in DataVersion, the camera is read only when this call allocates the cache.
  if (allocated) ffs.Read(cache_.data(), kFfsEepromFile, size, 0);
  try {
    converter.SetRawData(cache_.data(), cache_size_, CALIB_DATA_WHOLE_EEPROM);
  } catch (const TextException&) {
    return false;  // data the converter cannot load is neither upgradable nor to be upgraded
  }
  // true asks whether an upgrade can be done, false whether one is needed.
  return possible ? converter.IsDataUpgradePossible() : converter.IsDataUpgradeNeeded();
}

// ---- The version record (type EEPROM1_VER)

void EepromSession::UpdateVersionRecord(FfsTransfer& ffs) {
  constexpr const char* kPrefix = "OperationEEPROMVersionUpdate ERROR: ";
  constexpr const char* kAllocation =
      "OperationEEPROMVersionUpdate ERROR: Failed to allocate buffer for EEPROM version update";
  qzAPIplus_Camera& camera = ffs.camera();
  const std::string cpu_version =
      AssociatedCpuVersion(camera, (std::string(kPrefix) + "operation not supported").c_str());
  const std::string name = ReadCameraName(camera);
  // The camera's own name replaces any model set in the options.
  options_.SetModel(name.c_str());

  CalibDataStructureConverter converter;
  PrepareConverter(converter, name.c_str(), cpu_version.c_str(), cpu_version.c_str());
  std::printf("Reading EEPROM data...\n");
  const uint32_t size = EepromFileSize(ffs, kAllocation);
  // Read into a local vector rather than the cache, so this operation ignores, and leaves
  // unchanged, any cached bytes.
  const std::vector<uint8_t> image = ReadWholeEeprom(ffs, size, kAllocation);
  // Versions taken from the CPU firmware need none from the record.
  converter.SetRawData(
      image.data(), size,
      options_.version_from_cpu_version ? CALIB_DATA_CAMERA_MODES : CALIB_DATA_WHOLE_EEPROM);
  // A missing record is created, so the version can be set and written.
  if (!converter.IsPartitionValid()) converter.CreatePartition();

  EepromVersion version;
  if (options_.version_from_cpu_version) {
    version = {true, converter.GetEepromDataStructVersionForCurrentCpu(),
               converter.GetCameraModeDefaultsVersionForCurrentCpu()};
    // Stored back into the options, so the final message prints it; structure 3 and defaults 12
    // give "3.12", unpadded, unlike VersionText's "03.12".
    options_.SetEepromVersion(StringPrintf("%0d.%0d", version.structure, version.defaults).c_str());
  } else {
    if (options_.eeprom_version.empty())
      Fail(std::string(kPrefix) + "New EEPROM version is not defined");
    version = ParseEepromVersion(options_.eeprom_version);
    // An unparsable text and an unsupported pair fail alike, before anything is written to the
    // camera.
    if (!version.valid ||
        !converter.IsEEPROMStructModeDefaultsVersionSupported(version.structure, version.defaults))
      Fail(std::string(kPrefix) + "Provided EEPROM structure version is not supported by camera");
  }
  // Both numbers are set on the record before the single write below.
  converter.SetCalibrationDataStructureVersion(version.structure);
  converter.SetCameraModeDefaultsVersion(version.defaults);
  WriteEepromRecord(ffs, converter);
  std::printf("%s (CPU %s) EEPROM version was successfully updated to %s\n", name.c_str(),
              cpu_version.c_str(), options_.eeprom_version.c_str());
}

// No camera is used: the check runs against the converter's tables for the model and CPU version
// given in the options.
void EepromSession::VerifyVersions() {
  constexpr const char* kPrefix = "OperationVerifyEEPROMVersions ERROR: ";
  if (options_.current_firmware_version.empty())
    Fail(std::string(kPrefix) +
         "CPU firmware version was not provided, please use '--cur_fw_ver' parameter");
  if (options_.model.empty())
    Fail(std::string(kPrefix) +
         "Camera model name was not provided, please use '--model' parameter");
  if (options_.eeprom_version.empty())
    Fail(std::string(kPrefix) +
         "EEPROM version wasnot provided, please use '--eeprom_ver' parameter");

  const char* model = options_.model.c_str();
  const char* cpu = options_.current_firmware_version.c_str();
  const char* eeprom = options_.eeprom_version.c_str();
  CalibDataStructureConverter converter;
  converter.SetCameraModel(model);
  // CPU support is checked before the versions are set on the converter.
  if (!converter.IsCpuFirmwareVersionSupported(cpu))
    Fail(StringPrintf("%sEEPROM update for %s, CPU firmware %s is not supported\n", kPrefix, model,
                      cpu));
  converter.SetCurrentCpuFirmwareVersion(cpu);
  converter.SetPreparedCpuFirmwareVersion(cpu);
  // An invalid parse fails with the same message as an unsupported pair.
  const EepromVersion version = ParseEepromVersion(options_.eeprom_version);
  if (!version.valid ||
      !converter.IsEEPROMStructModeDefaultsVersionSupported(version.structure, version.defaults))
    Fail(
        StringPrintf("%sEEPROM update for %s, CPU firmware %s and EEPROM version %s is not "
                     "supported\n",
                     kPrefix, model, cpu, eeprom));
  std::printf("EEPROM update for %s, CPU firmware %s and EEPROM version %s is supported\n", model,
              cpu, eeprom);
}

// ---- A dumped image in text and CSV

void EepromSession::ConvertDump(qzAPIplus_Camera& camera, uint8_t* buffer, uint32_t length,
                                const char* dump_file) {
  // Camera queries stay outside the try, so an unknown model ends the call with its error.
  const std::string cpu_version =
      AssociatedCpuVersion(camera, "ConvertEEPROMDumpData ERROR: Unknown camera model");
  const std::string name = ReadCameraName(camera);

  std::printf("Converting EEPROM data  \n");
  // The dump is done: a failed conversion is reported, and the dump stands.
  try {
    CalibDataStructureConverter converter;
    converter.AllocateCacheIfNeeded();
    converter.CreatePartition();
    PrepareConverter(converter, name.c_str(), cpu_version.c_str(), cpu_version.c_str());
    converter.SetRawData(buffer, length, CALIB_DATA_WHOLE_EEPROM);
    converter.UnpackSensorModesData();
    // A null dump name gives "_VemraFormat.txt" and "_CalibData.csv" in the current directory.
    const std::string base = dump_file != nullptr ? dump_file : "";
    converter.WriteUnpackedCalibData((base + "_VemraFormat.txt").c_str(), false);
    converter.WriteUnpackedCalibData((base + "_CalibData.csv").c_str(), true);
    std::printf("Converting EEPROM data  OK\n");
  } catch (const TextException& e) {
    std::printf("%s\n", e.what());
    std::printf("Failed to convert EEPROM calibration file.\n");
  } catch (const std::exception&) {
    std::printf("Failed to convert EEPROM calibration file.\n");
  }
}
