// The EEPROM calibration data operations of API cameras: extraction to text and
// CSV, insertion of CSV and patch values, the diff against the model's
// defaults, the version queries, the version record update and check, and the
// conversion of a dumped image. The upgrade before programming is in
// EepromDataUpdate.cpp.

#include "api/EepromOperations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "CalibDataStructureConverter.h"
#include "CalibError.h"
#include "api/ApiTargets.h"
#include "api/CameraQueries.h"
#include "api/FW_Updater_FAPI.h"
#include "common/file_name_text.h"
#include "common/text_exception.h"
#include "platform/files.h"

namespace {

// Size of the buffer a field name is read into for the diff report, terminator included.
constexpr int32_t kCameraNameSize = 260;
// Extra bytes kept past the file size in the EEPROM cache; a cache counts as large enough only
// when it holds the file size plus these.
constexpr uint32_t kSpareBytes = 1024;
constexpr size_t kReportColumnWidth = 20;
// The field type whose values the diff report prints in hexadecimal.
constexpr uint32_t kHexadecimalType = 5;

// The three image sizes the converter takes; 0xFF00 is the whole image less its last 256 bytes.
constexpr uint64_t kModesTableSize = 0x4000;
constexpr uint64_t kModesAndPartitionSize = 0xFF00;
constexpr uint64_t kWholeImageSize = 0x10000;

// A failure of an EEPROM operation ends the run with its error: a script must
// not take a failed extraction for a done one.
[[noreturn]] void Fail(const std::string& message) {
  throw TextException(message);
}

// The size of the regular file `name`; false when there is none to read.
bool RegularFileSize(const char* name, uint64_t& size) {
  // A null name counts as no file, so callers report it as a file that cannot be opened.
  if (name == nullptr) return false;
  const std::optional<uint64_t> found = platform::RegularFileSize(name);
  // size is left untouched when there is no file; every caller starts it at 0.
  if (found) size = *found;
  return found.has_value();
}

std::string VersionText(uint8_t structure, uint8_t defaults) {
  // Two digits each, zero padded: structure 2 and defaults 5 give "02.05".
  return StringPrintf("%02d.%02d", structure, defaults);
}

// The caller's buffer for a version text; `prefix` names the operation in the
// errors.
void CheckVersionBuffer(const char* buffer, int32_t size, const char* prefix) {
  if (buffer == nullptr) Fail(std::string(prefix) + "Invalid buffer pointer");
  if (size <= 0) Fail(std::string(prefix) + "Invalid buffer length");
}

// Copies `text` with its terminator into the caller's buffer; `prefix` names the
// operation in the error of a buffer too small.
void CopyVersionText(const std::string& text, char* buffer, int32_t size, const char* prefix) {
  // The text and its terminator must both fit: "02.05" needs 6 bytes, so a size of 5 fails and a
  // size of 6 is enough.
  if (text.size() >= static_cast<size_t>(size)) Fail(std::string(prefix) + "Buffer too small");
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

// Maps a file's exact size to the converter's data type; any other size gives 0, which both
// callers here turn into an "unexpected size" failure.
uint32_t EepromImageDataType(uint64_t size) {
  switch (size) {
    case kModesTableSize:
      return CALIB_DATA_CAMERA_MODES;
    case kModesAndPartitionSize:
      return CALIB_DATA_MODES_AND_PARTITION;
    case kWholeImageSize:
      return CALIB_DATA_WHOLE_EEPROM;
    default:
      return 0;
  }
}

EepromVersion ParseEepromVersion(const std::string& text) {
  // Only the first "." splits: "1.2.3" gives structure 1 and the defaults part "2.3", which strtol
  // reads as 2.
  const size_t point = text.find('.');
  // A text without "." is taken as version 0.0 and counted valid.
  if (point == std::string::npos) return {true, 0, 0};
  // Decimal numbers as atoi reads them; a number past a byte is no version.
  auto number = [](const std::string& part, bool& fits) {
    // strtol stops at the first non-digit and gives 0 for a part with no digits, so "x.5" reads as
    // 0.5 and stays valid.
    const long value = std::strtol(part.c_str(), nullptr, 10);
    // fits can only turn false, so one out-of-range part spoils the whole version; "256.1" is
    // invalid, and so is "-1.0".
    fits = fits && value >= 0 && value <= std::numeric_limits<uint8_t>::max();
    // The cast keeps the low byte of an out-of-range value; valid is what tells callers not to use
    // it.
    return static_cast<uint8_t>(value);
  };
  EepromVersion version;
  bool fits = true;
  version.structure = number(text.substr(0, point), fits);
  version.defaults = number(text.substr(point + 1), fits);
  version.valid = fits;
  return version;
}

std::string DiffValueText(int32_t value, uint32_t type) {
  // The int32 is printed as unsigned: -1 gives 4294967295 in decimal or 0xffffffff in hexadecimal.
  return StringPrintf(type == kHexadecimalType ? "0x%x" : "%u", static_cast<uint32_t>(value));
}

std::string DiffReportLine(const std::string& first, const std::string& second,
                           const std::string& third) {
  std::string line;
  for (const std::string* column : {&first, &second, &third}) {
    line += *column;
    // A column shorter than 20 characters is padded to 20; a longer one is appended whole and
    // pushes the later columns right.
    if (column->size() < kReportColumnWidth) line.append(kReportColumnWidth - column->size(), ' ');
  }
  return line;
}

std::string EepromBackupFileName(const std::string& camera_name, const std::string& serial) {
  // Name and serial are read from the camera, so each passes through SafeFileNameComponent before
  // being joined into a working-directory file name.
  return "eeprom_backup_" + qz::SafeFileNameComponent(camera_name) + "_" +
         qz::SafeFileNameComponent(serial) + ".bin";
}

std::string EepromUpdatePendingFileName(const std::string& backup_file) {
  // The mark's name is the backup's plus ".pending", so the mark can be found from the backup name
  // alone.
  return backup_file + ".pending";
}

// ---- Shared steps

std::string FW_Updater_FAPI::ReadCameraName() {
  // The leading :: calls the free function of the same name rather than this member, which would
  // call itself.
  return ::ReadCameraName(camera_.camera());
}

std::string FW_Updater_FAPI::AssociatedCpuVersion(const char* unknown_model) {
  return ::AssociatedCpuVersion(camera_.camera(), unknown_model);
}

void FW_Updater_FAPI::PrepareConverter(CalibDataStructureConverter& converter, const char* model,
                                       const char* current_version, const char* prepared_version) {
  // Model first, then the current and prepared versions: the same order every operation here uses
  // before giving the converter any data.
  converter.SetCameraModel(model);
  converter.SetCurrentCpuFirmwareVersion(current_version);
  converter.SetPreparedCpuFirmwareVersion(prepared_version);
}

uint32_t FW_Updater_FAPI::EepromFileSize(const char* message) {
  qzAPIplus_Camera& camera = camera_.camera();
  // The name is set before the size query, so the size returned is that of the EEPROM file.
  camera.SetFFSFileName(kFfsEepromFile.name);
  const int stored = camera.GetFFSFileSize();
  // A size no flash file can have is the camera's fault, not a reason to
  // allocate gigabytes.
  if (stored < 0 || static_cast<uint32_t>(stored) > qzAPIplus_Camera::kFfsFileSizeMax)
    Fail(message);
  return static_cast<uint32_t>(stored);
}

bool FW_Updater_FAPI::AllocateEepromCacheIfNeeded(uint32_t size, const char* message) {
  // An existing cache is reused whatever its size, and false tells the caller not to read the file
  // again; only a newly built cache returns true.
  if (has_eeprom_cache_) return false;
  try {
    // size_t{size} widens before the addition. The spare bytes sit past the data, so a 100-byte
    // file gets a 1124-byte buffer while eeprom_cache_size_ stays 100.
    eeprom_cache_.assign(size_t{size} + kSpareBytes, 0);
  } catch (const std::bad_alloc&) {
    Fail(message);
  }
  eeprom_cache_size_ = size;
  has_eeprom_cache_ = true;
  return true;
}

void FW_Updater_FAPI::ReadEepromIntoCache(uint32_t size, const char* message) {
  // The cache takes the file as it is now, however large it has become.
  if (eeprom_cache_.size() < size_t{size} + kSpareBytes) has_eeprom_cache_ = false;
  AllocateEepromCacheIfNeeded(size, message);
  // Set again because a kept cache makes the allocation return before it records the new size.
  eeprom_cache_size_ = size;
  // Unlike the version queries, this always reads, so the data reflects the camera at this moment.
  ReadFfsFile(eeprom_cache_.data(), kFfsEepromFile, size, 0);
}

// ---- Extraction and insertion: image and CSV files, no camera

void FW_Updater_FAPI::ExtractData() {
  constexpr const char* kPrefix = "FW_Updater_FAPI:ExtractData: ";
  // Each check fails on its own, in this order, so the first missing option is the one reported.
  if (firmware_type != FW_TYPE_EEPROM1) Fail(std::string(kPrefix) + "Unsupported firmware type");
  if (new_firmware_version_.empty())
    Fail(std::string(kPrefix) +
         "New firmware version is not set, use '--new_fw_ver' parameter with value");
  if (model_name_.empty())
    Fail(std::string(kPrefix) + "Camera model name is not set, use '--model' parameter with value");
  if (eeprom_version_.empty())
    Fail(std::string(kPrefix) +
         "EEPROM data version is not set, use '--eeprom_ver' parameter with value");

  std::printf("Extracting EEPROM data  \n");
  CalibDataStructureConverter converter;
  converter.AllocateCacheIfNeeded();
  uint64_t size = 0;
  // The file's size is taken first because it selects the data type below.
  if (!RegularFileSize(file_name, size))
    Fail(std::string(kPrefix) + "Can not open EEPROM file " + (file_name ? file_name : ""));
  const char* version = new_firmware_version_.c_str();
  // The new firmware version stands for both current and prepared; extraction runs no upgrade
  // between CPU versions.
  PrepareConverter(converter, model_name_.c_str(), version, version);
  converter.SetCameraCalibDataVersion(eeprom_version_.c_str());

  std::printf("Reading EEPROM data\n");
  const uint32_t data_type = EepromImageDataType(size);
  // A size other than the three accepted ones is rejected before the converter reads anything.
  if (data_type == 0) Fail(std::string(kPrefix) + "EEPROM file has unexpected size");
  converter.ReadRawData(file_name, data_type);

  std::printf("Extracting EEPROM data started\n");
  converter.UnpackSensorModesData();
  // All outputs share one base: file "dump.bin", model "X" and version "2.5" give
  // "dump.bin_X_V2.5.txt", ".csv" and, when a record is added, ".bin".
  const std::string base = std::string(file_name) + "_" + model_name_ + "_V" + eeprom_version_;
  converter.WriteUnpackedCalibData((base + ".txt").c_str(), false);
  converter.WriteUnpackedCalibData((base + ".csv").c_str(), true);
  std::printf("Extracting EEPROM data  OK\n");

  // An image without a partition record gets one, named with the version the
  // operator gave, so that it can be written back to a camera.
  if (!converter.IsPartitionValid() && data_type != CALIB_DATA_CAMERA_MODES) {
    converter.CreatePartition();
    // Set again after CreatePartition so that the new record carries the operator's version.
    converter.SetCameraCalibDataVersion(eeprom_version_.c_str());
    // Written in the data type it was read as, beside the text and CSV outputs.
    converter.WriteRawData((base + ".bin").c_str(), data_type);
  }
}

void FW_Updater_FAPI::InsertData() {
  constexpr const char* kPrefix = "FW_Updater_FAPI:InsertData: ";
  if (firmware_type != FW_TYPE_EEPROM1) Fail(std::string(kPrefix) + "Unsupported firmware type");
  if (current_firmware_version_.empty())
    Fail(std::string(kPrefix) +
         "New firmware version is not set, use '--cur_fw_ver' parameter with value");
  if (model_name_.empty())
    Fail(std::string(kPrefix) + "Camera model name is not set, use '--model' parameter with value");

  std::printf("Updating EEPROM data from CSV\n");
  CalibDataStructureConverter converter;
  converter.AllocateCacheIfNeeded();
  converter.CreatePartition();
  const char* version = current_firmware_version_.c_str();
  // The current version also serves as prepared, so no conversion between CPU versions takes
  // place.
  PrepareConverter(converter, model_name_.c_str(), version, version);
  // With a patch, file_name is a whole image and the patch CSV is applied over its unpacked pages;
  // without one, file_name is itself the CSV, applied over the model's default pages.
  if (patch_file_name != nullptr && *patch_file_name != '\0') {
    std::printf("Extracting EEPROM data from %s\n", file_name);
    // Read as a whole image whatever the file's size, unlike extraction, which picks the type from
    // the size.
    converter.ReadRawData(file_name, CALIB_DATA_WHOLE_EEPROM);
    converter.UnpackSensorModesData();
    std::printf("Applying EEPROM data patch from %s\n", patch_file_name);
    converter.UpdateAllPagesFromCsv(patch_file_name);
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
  // The unpacked pages are packed back before the image is written.
  converter.PackSensorModesData();
  // The default name carries the versions of the data that was inserted into.
  const std::string output =
      output_file_name != nullptr && *output_file_name != '\0'
          ? std::string(output_file_name)
          : std::string(file_name) + "_" + model_name_ + "_V" +
                VersionText(converter.GetStructureVersion(), converter.GetDefaultsVersion()) +
                "_inserted.bin";
  // Default name example: input "pages.csv", model "X", structure 2 and defaults 5 give
  // "pages.csv_X_V02.05_inserted.bin".
  converter.WriteRawData(output.c_str(), CALIB_DATA_WHOLE_EEPROM);
  std::printf("Packed EEPROM data file was created\n");
}

// ---- The camera's data against the defaults

void FW_Updater_FAPI::DiffFirmwareContent() {
  constexpr const char* kPrefix = "FW_Updater_FAPI:DiffFirmwareContent: ";
  if (firmware_type != FW_TYPE_EEPROM1)
    Fail("DiffFirmwareContent ERROR: Operation supported only for EEEPROM1 firmware type");
  std::string model = model_name_;
  std::string version = current_firmware_version_;
  // An attached camera is opened and fills in only the model and version the options left empty;
  // given options take precedence.
  const bool camera_attached = GetNumberOfCameras() > 0;
  if (camera_attached) {
    OpenSelectedCamera();
    const std::string cpu_version =
        AssociatedCpuVersion("DiffFirmwareContent ERROR: operation not supported for camera model");
    if (model.empty()) model = ReadCameraName();
    if (version.empty()) version = cpu_version;
    std::printf("Using camera %s current CPU firmware version %s for diff operation.\n",
                model.c_str(), version.c_str());
  } else {
    // Without a camera, both options are required.
    if (model.empty())
      Fail(std::string(kPrefix) +
           "camera model name not defined, please use '--model' command line parameter");
    if (version.empty())
      Fail(std::string(kPrefix) +
           "firmware version not defined, please use '--cur_fw_ver' command line parameter");
  }

  CalibDataStructureConverter examined;
  CalibDataStructureConverter defaults;
  // Both converters get the same model and, below, the same version, so each page and field index
  // means the same field in both.
  for (CalibDataStructureConverter* converter : {&examined, &defaults}) {
    converter->AllocateCacheIfNeeded();
    converter->SetCameraModel(model.c_str());
  }
  // The version is checked once, before it is set on either converter.
  if (!examined.IsCpuFirmwareVersionSupported(version.c_str()))
    Fail(
        StringPrintf("DiffFirmwareContent ERROR: EEPROM diff for %s, CPU firmware %s is not "
                     "supported\n",
                     model.c_str(), version.c_str()));
  for (CalibDataStructureConverter* converter : {&examined, &defaults}) {
    converter->SetCurrentCpuFirmwareVersion(version.c_str());
    converter->SetPreparedCpuFirmwareVersion(version.c_str());
  }

  // A file given is examined even when a camera is attached; the camera's own file is read only
  // when there is no file name.
  if (file_name != nullptr) {
    std::printf("Reading EEPROM data from file: %s\n", file_name);
    uint64_t size = 0;
    if (!RegularFileSize(file_name, size))
      Fail(std::string(kPrefix) + "failed to read EEPROM binary file");
    const uint32_t data_type = EepromImageDataType(size);
    if (data_type == 0) Fail(std::string(kPrefix) + "EEPROM file has unexpected size");
    examined.ReadRawData(file_name, data_type);
    std::printf("Loading EEPROM data from %s\n", file_name);
  } else {
    if (!camera_attached)
      Fail(std::string(kPrefix) + "No camera connected, cannot run 'diff' operation");
    std::printf("Reading EEPROM data from camera\n");
    // The size is read fresh and the cache refilled, so the diff uses the camera's current data.
    const uint32_t size = EepromFileSize("Memory allocation error - diff buffer");
    ReadEepromIntoCache(size, "Memory allocation error - diff buffer");
    // Only eeprom_cache_size_ bytes go to the converter; the spare bytes are not part of the data.
    examined.SetRawData(eeprom_cache_.data(), eeprom_cache_size_, CALIB_DATA_WHOLE_EEPROM);
  }

  uint8_t structure = 0;
  uint8_t defaults_version = 0;
  // With --eeprom_ver both converters take that version; otherwise the numbers are the ones the
  // CPU firmware expects, and both the message and the report name use them.
  if (!eeprom_version_.empty()) {
    examined.SetCameraCalibDataVersion(eeprom_version_.c_str());
    defaults.SetCameraCalibDataVersion(eeprom_version_.c_str());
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
  // The comparison side is built from the converter's defaults for this model and version, not
  // from any file.
  defaults.UnpackSensorModesDefaultsData();
  // Model and version may be the camera's texts: they stay inside this folder.
  const std::string report_name =
      StringPrintf("%s_CPU_%s_EEPROM_%02d_%02d_diff.txt", qz::SafeFileNameComponent(model).c_str(),
                   qz::SafeFileNameComponent(version).c_str(), structure, defaults_version);
  // Example name: model "X", version "1.2", structure 3, defaults 1 give
  // "X_CPU_1.2_EEPROM_03_01_diff.txt".
  std::printf("Storing EEPROM defaults diff to file %s\n", report_name.c_str());
  // Text mode: the report's lines end as the platform's text files do.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> report(platform::OpenFile(report_name, "w"),
                                                               std::fclose);
  if (!report) Fail(std::string(kPrefix) + "Failed to create EEPROM diff file");

  // The whole report is built in memory and written in one call below, so the file is touched only
  // once.
  std::string text;
  int total = 0;
  // Pages and fields are walked by index on both converters in step; the counts come from the
  // examined converter.
  const uint32_t pages = examined.GetPagesCount();
  for (uint32_t page = 0; page < pages; ++page) {
    examined.SelectFieldsPage(page);
    defaults.SelectFieldsPage(page);
    std::string block;
    int changes = 0;
    const uint32_t fields = examined.GetFieldsCount();
    for (uint32_t field = 0; field < fields; ++field) {
      examined.SelectFieldByIndex(field);
      defaults.SelectFieldByIndex(field);
      // A fresh zeroed buffer for each field, so one field's name never carries into the next.
      char name[kCameraNameSize] = {};
      examined.GetFieldName(name, sizeof name);
      // Unused fields and mode identifiers are left out even when their values differ.
      if (std::strcmp(name, "No use") == 0 || std::strcmp(name, "Mode_ID") == 0) continue;
      const int32_t value = examined.GetFieldValueInt32();
      const int32_t default_value = defaults.GetFieldValueInt32();
      // The comparison is of the 32-bit values, whatever the field's type.
      if (value == default_value) continue;
      // The examined converter's type formats both columns, so value and default read in the same
      // base.
      const uint32_t type = examined.GetFieldType();
      block += DiffReportLine(name, DiffValueText(value, type), DiffValueText(default_value, type));
      block += '\n';
      ++changes;
    }
    // A page with no differences gets no section at all, and is not counted in the printed totals.
    if (changes == 0) continue;
    std::printf("Found %d changes on calibration page %d\n", changes, static_cast<int>(page));
    text += "//-------------------------------------------\n";
    text += "Diff page " + std::to_string(page) + "\n";
    // Each page section opens with a separator, its page number and this column header, then its
    // differing fields.
    text += DiffReportLine("Field name", "Value", "Defaults ") + "\n";
    text += block;
    total += changes;
  }
  // A report cut short by a full disk must not pass for a complete one.
  if (std::fwrite(text.data(), 1, text.size(), report.get()) != text.size() ||
      std::fflush(report.get()) != 0)
    Fail(std::string(kPrefix) + "Failed to write EEPROM diff file");

  std::printf("Diff evaluation finished\n");
  if (total > 0)
    std::printf("Diff Found %d changes\n", total);
  else
    std::printf("No changes found\n");
}

// ---- Versions

void FW_Updater_FAPI::GetEEPROMDataVersion(char* buffer, int32_t size) {
  constexpr const char* kPrefix = "GetEEPROMDataVersion ERROR: ";
  constexpr const char* kAllocation = "Memory allocation error - dump buffer";
  // The buffer is checked first, so a null or empty buffer fails before the camera is queried.
  CheckVersionBuffer(buffer, size, kPrefix);
  const std::string cpu_version =
      AssociatedCpuVersion((std::string(kPrefix) + "Unknown camera model").c_str());

  std::printf("Reading EEPROM data...\n");
  const uint32_t file_size = EepromFileSize(kAllocation);
  // An existing cache is reused without reading the camera again; only a newly allocated cache is
  // filled here.
  const bool allocated = AllocateEepromCacheIfNeeded(file_size, kAllocation);
  CalibDataStructureConverter converter;
  PrepareConverter(converter, ReadCameraName().c_str(), cpu_version.c_str(), cpu_version.c_str());
  if (allocated) ReadFfsFile(eeprom_cache_.data(), kFfsEepromFile, file_size, 0);
  try {
    converter.SetRawData(eeprom_cache_.data(), eeprom_cache_size_, CALIB_DATA_WHOLE_EEPROM);
  } catch (const TextException&) {
    // Pages the converter cannot read do not hide the versions of the record.
  }
  // Without a valid record there is no version to report, so this fails rather than returning the
  // CPU's expected version.
  if (!converter.IsPartitionValid())
    Fail(std::string(kPrefix) + "EEPROM partition data is not valid");
  uint8_t structure = 0;
  uint8_t defaults = 0;
  converter.GetCalibrationDataStructureVersion(structure);
  converter.GetCameraModeDefaultsVersion(defaults);
  // Structure 3 and defaults 1 give "03.01", which needs a buffer of at least 6 bytes.
  CopyVersionText(VersionText(structure, defaults), buffer, size, kPrefix);
}

void FW_Updater_FAPI::GetLatestAvailableEEPROMDataVersion(char* buffer, int32_t size) {
  constexpr const char* kPrefix = "GetLatestAvailableEEPROMDataVersion ERROR: ";
  CheckVersionBuffer(buffer, size, kPrefix);
  const std::string cpu_version =
      AssociatedCpuVersion((std::string(kPrefix) + "Unknown camera model").c_str());
  CalibDataStructureConverter converter;
  PrepareConverter(converter, ReadCameraName().c_str(), cpu_version.c_str(), cpu_version.c_str());
  // The latest version is the one the current CPU firmware expects, found from the converter's
  // tables without reading the EEPROM.
  CopyVersionText(VersionText(converter.GetEepromDataStructVersionForCurrentCpu(),
                              converter.GetCameraModeDefaultsVersionForCurrentCpu()),
                  buffer, size, kPrefix);
}

bool FW_Updater_FAPI::IsUpdatePossible() {
  return EepromVerdict(true);
}

bool FW_Updater_FAPI::IsDataUpgradeNeeded() {
  return EepromVerdict(false);
}

// One body serves both queries; possible picks which verdict is returned.
bool FW_Updater_FAPI::EepromVerdict(bool possible) {
  // For any other firmware type the EEPROM is not read: IsUpdatePossible gives true and
  // IsDataUpgradeNeeded gives false.
  if (firmware_type != FW_TYPE_EEPROM1) return possible;
  constexpr const char* kAllocation = "Memory allocation error - dump buffer";
  OpenSelectedCamera();
  const std::string cpu_version = AssociatedCpuVersion(
      possible ? "IsUpdatePossible ERROR: operation not supported for camera model"
               : "IsDataUpgradeNeeded ERROR: operation not supported for camera model");

  std::printf("Reading EEPROM data...\n");
  const uint32_t size = EepromFileSize(kAllocation);
  const bool allocated = AllocateEepromCacheIfNeeded(size, kAllocation);
  CalibDataStructureConverter converter;
  // Current version from the camera, prepared from --new_fw_ver: the verdict concerns moving the
  // data from one to the other.
  PrepareConverter(converter, ReadCameraName().c_str(), cpu_version.c_str(),
                   new_firmware_version_.c_str());
  if (allocated) ReadFfsFile(eeprom_cache_.data(), kFfsEepromFile, size, 0);
  try {
    converter.SetRawData(eeprom_cache_.data(), eeprom_cache_size_, CALIB_DATA_WHOLE_EEPROM);
  } catch (const TextException&) {
    return false;  // data the converter cannot load is neither upgradable nor to be upgraded
  }
  // Both verdicts come from the same loaded data; only which converter query answers differs.
  return possible ? converter.IsDataUpgradePossible() : converter.IsDataUpgradeNeeded();
}

// ---- The version record (type EEPROM1_VER)

void FW_Updater_FAPI::OperationEEPROMVersionUpdate() {
  constexpr const char* kPrefix = "OperationEEPROMVersionUpdate ERROR: ";
  constexpr const char* kAllocation =
      "OperationEEPROMVersionUpdate ERROR: Failed to allocate buffer for EEPROM version update";
  const std::string cpu_version =
      AssociatedCpuVersion((std::string(kPrefix) + "operation not supported").c_str());
  const std::string name = ReadCameraName();
  // The camera's own name is set as the model, so the rest of the run uses the name the camera
  // reports.
  SetCameraModelName(name.c_str());

  CalibDataStructureConverter converter;
  PrepareConverter(converter, name.c_str(), cpu_version.c_str(), cpu_version.c_str());
  std::printf("Reading EEPROM data...\n");
  const uint32_t size = EepromFileSize(kAllocation);
  // A fresh read rather than the cache, so the record is built over the data as it is now.
  const std::vector<uint8_t> image = ReadWholeEeprom(size, kAllocation);
  // Versions taken from the CPU firmware need none from the record.
  converter.SetRawData(
      image.data(), size,
      eeprom_version_from_cpu_version_ ? CALIB_DATA_CAMERA_MODES : CALIB_DATA_WHOLE_EEPROM);
  // A missing or invalid record is created so that there is one to carry the version.
  if (!converter.IsPartitionValid()) converter.CreatePartition();

  EepromVersion version;
  if (eeprom_version_from_cpu_version_) {
    version = {true, converter.GetEepromDataStructVersionForCurrentCpu(),
               converter.GetCameraModeDefaultsVersionForCurrentCpu()};
    // The derived version is stored as the option, so the success message below prints it.
    SetEepromVersion(StringPrintf("%0d.%0d", version.structure, version.defaults).c_str());
  } else {
    if (eeprom_version_.empty()) Fail(std::string(kPrefix) + "New EEPROM version is not defined");
    // A given version must parse into bytes and be one the current CPU firmware supports; "300.1"
    // fails as invalid before the support check runs.
    version = ParseEepromVersion(eeprom_version_);
    if (!version.valid ||
        !converter.IsEEPROMStructModeDefaultsVersionSupported(version.structure, version.defaults))
      Fail(std::string(kPrefix) + "Provided EEPROM structure version is not supported by camera");
  }
  converter.SetCalibrationDataStructureVersion(version.structure);
  converter.SetCameraModeDefaultsVersion(version.defaults);
  // Only the partition record is written back; the camera's data pages stay as they were.
  WriteEepromRecord(converter);
  std::printf("%s (CPU %s) EEPROM version was successfully updated to %s\n", name.c_str(),
              cpu_version.c_str(), eeprom_version_.c_str());
}

void FW_Updater_FAPI::OperationVerifyEEPROMVersions() {
  constexpr const char* kPrefix = "OperationVerifyEEPROMVersions ERROR: ";
  if (current_firmware_version_.empty())
    Fail(std::string(kPrefix) +
         "CPU firmware version was not provided, please use '--cur_fw_ver' parameter");
  if (model_name_.empty())
    Fail(std::string(kPrefix) +
         "Camera model name was not provided, please use '--model' parameter");
  if (eeprom_version_.empty())
    Fail(std::string(kPrefix) +
         "EEPROM version wasnot provided, please use '--eeprom_ver' parameter");

  const char* model = model_name_.c_str();
  const char* cpu = current_firmware_version_.c_str();
  const char* eeprom = eeprom_version_.c_str();
  CalibDataStructureConverter converter;
  converter.SetCameraModel(model);
  // The CPU version is checked before it is set, so an unsupported one fails with its own message.
  if (!converter.IsCpuFirmwareVersionSupported(cpu))
    Fail(StringPrintf("%sEEPROM update for %s, CPU firmware %s is not supported\n", kPrefix, model,
                      cpu));
  converter.SetCurrentCpuFirmwareVersion(cpu);
  converter.SetPreparedCpuFirmwareVersion(cpu);
  // A text without "." parses as 0.0 and is then judged by the support check like any other.
  const EepromVersion version = ParseEepromVersion(eeprom_version_);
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

void FW_Updater_FAPI::ConvertEEPROMDumpData(uint8_t* buffer, uint32_t length) {
  const std::string cpu_version =
      AssociatedCpuVersion("ConvertEEPROMDumpData ERROR: Unknown camera model");
  const std::string name = ReadCameraName();

  std::printf("Converting EEPROM data  \n");
  // The dump is done: a failed conversion is reported, and the dump stands.
  try {
    // The converter is built inside the try, so a failure at any step, construction included,
    // reaches the handlers below.
    CalibDataStructureConverter converter;
    converter.AllocateCacheIfNeeded();
    converter.CreatePartition();
    PrepareConverter(converter, name.c_str(), cpu_version.c_str(), cpu_version.c_str());
    // length comes from the caller's dump and is passed as given.
    converter.SetRawData(buffer, length, CALIB_DATA_WHOLE_EEPROM);
    converter.UnpackSensorModesData();
    // Without a file name, the outputs are named "_VemraFormat.txt" and "_CalibData.csv" in the
    // working directory.
    const std::string base = file_name != nullptr ? file_name : "";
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
