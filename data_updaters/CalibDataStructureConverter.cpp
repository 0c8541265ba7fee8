// Model, versions, the raw image and its partition record.

#include "CalibDataStructureConverter.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "CalibCsv.h"
#include "CalibError.h"
#include "common/little_endian.h"
#include "platform/files.h"

namespace {

// Offsets within the partition record.
constexpr uint32_t kMagic1 = 0;
constexpr uint32_t kMagic2 = 1;
// Multi-byte fields are little-endian, as CreatePartition writes them; the version and flag fields
// are single bytes that are read straight from the cache.
constexpr uint32_t kRecordSizeField = 6;
constexpr uint32_t kEntryCountField = 8;
constexpr uint32_t kUpdateFlagField = 42;
constexpr uint32_t kModesOffsetField = 108;
constexpr uint32_t kModesSizeField = 112;
constexpr uint32_t kStructureVersionField = 116;
constexpr uint32_t kDefaultsVersionField = 117;
constexpr uint32_t kPartitionOffsetField = 120;
constexpr uint32_t kPartitionSizeField = 124;
constexpr uint32_t kLastAreaOffsetField = 132;
constexpr uint32_t kLastAreaSizeField = 136;

// IsPartitionValid requires these bytes at record offsets 0 and 1, and CreatePartition writes them
// there.
constexpr uint8_t kMagicByte1 = 0xCA;
constexpr uint8_t kMagicByte2 = 0x1B;

// Closes the file on every exit path, including the throws in ReadRawData; unique_ptr never calls
// it on null.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Null becomes empty, and longer text is cut: a 300-character model name keeps its first 259
// characters.
std::string Truncated(const char* text) {
  std::string value = text != nullptr ? text : "";
  if (value.size() > CalibDataStructureConverter::kMaxTextLength)
    value.resize(CalibDataStructureConverter::kMaxTextLength);
  return value;
}

// These types all cover the camera modes table at offset 0. Loading one rebuilds the pages, and
// saving one packs the pages first; the partition table alone touches no page.
bool LoadsPages(uint32_t data_type) {
  return data_type == CALIB_DATA_WHOLE_EEPROM || data_type == CALIB_DATA_MODES_AND_PARTITION ||
         data_type == CALIB_DATA_CAMERA_MODES;
}

// Only offset and size are set; GetDataTypeDescription zero-initializes `reserved` beforehand.
void FillInfo(const char* operation, CalibDataInfo* info, uint32_t offset, uint32_t size) {
  if (info == nullptr) ThrowCDSError(operation, "Partition info is null");
  info->offset = offset;
  info->size = size;
}

}  // namespace

CalibDataStructureConverter::CalibDataStructureConverter() = default;
CalibDataStructureConverter::~CalibDataStructureConverter() = default;

// Support is checked on the full name, before truncation. Dropping the description copy makes the
// next use look up the new model's row.
void CalibDataStructureConverter::SetCameraModel(const char* model) {
  if (model == nullptr) ThrowCDSError("SetCameraModel", "Model name is null");
  if (!IsCameraModelSupported(model))
    ThrowCDSError("SetCameraModel", "Unknown camera model", model);
  model_name_ = Truncated(model);
  current_desc_.reset();
}

void CalibDataStructureConverter::SetCurrentCpuFirmwareVersion(const char* version) {
  current_cpu_fw_ = Truncated(version);
  // An empty version is one no row holds, not a version left unset.
  if (current_cpu_fw_.empty() && !model_name_.empty())
    ThrowCDSError("GetEepromDataStructVersionForCurrentCpu",
                  "Missing EEPROM data structure definition",
                  model_name_ + " and current CPU firmware ");
  // The versions come from the compatibility row of this firmware, and SetObjectVersions drops the
  // cached description only if they changed.
  const uint8_t structure = GetEepromDataStructVersionForCurrentCpu();
  const uint8_t defaults = GetCameraModeDefaultsVersionForCurrentCpu();
  SetObjectVersions(structure, defaults);
}

void CalibDataStructureConverter::SetPreparedCpuFirmwareVersion(const char* version) {
  // The version is only stored, and no versions are derived from it here.
  prepared_cpu_fw_ = Truncated(version);
}

void CalibDataStructureConverter::SetObjectVersions(uint8_t structure, uint8_t defaults) {
  // The description copy belongs to one (structure, defaults) pair; a stale one
  // would pack pages with another version's layout.
  if (structure != structure_version_ || defaults != defaults_version_) current_desc_.reset();
  structure_version_ = structure;
  defaults_version_ = defaults;
}

void CalibDataStructureConverter::AllocateCacheIfNeeded() {
  // The image is allocated once: later calls keep its contents, so loading several data types
  // fills the same image piece by piece.
  if (!raw_data_cache_.empty()) return;
  try {
    // Every byte starts as 0xFF, which the version and flag getters read as unset.
    raw_data_cache_.assign(kCacheSize, 0xFF);
  } catch (const std::bad_alloc&) {
    ThrowCDSError("AllocateCacheIfNeeded", "Failed to allocate raw data cache");
  }
  // Set only after the allocation succeeded, so a failed attempt leaves cache_size_ at 0.
  cache_size_ = kCacheSize;
}

void CalibDataStructureConverter::GetWholeEepromDataInfo(CalibDataInfo* info) {
  FillInfo("GetWholeEepromDataInfo", info, 0, kCacheSize);
}

void CalibDataStructureConverter::GetPartitionTableDataInfo(CalibDataInfo* info) {
  // The record area runs from 0xFE00 to 0xFE00 + 0x100 = 0xFF00, inside the 0xFF00 bytes of the
  // modes-and-partition area.
  FillInfo("GetPartitionTableDataInfo", info, kPartitionOffset, 0x100);
}

void CalibDataStructureConverter::GetCameraModesTableDataInfo(CalibDataInfo* info) {
  FillInfo("GetCameraModesTableDataInfo", info, 0, 0x4000);
}

void CalibDataStructureConverter::GetCameraModesAndPartitionDataInfo(CalibDataInfo* info) {
  FillInfo("GetCameraModesAndPartitionDataInfo", info, 0, 0xFF00);
}

void CalibDataStructureConverter::GetDataTypeDescription(uint32_t data_type, uint32_t* offset,
                                                         uint32_t* size) {
  if (offset == nullptr) ThrowCDSError("GetDataTypeDescription", "Partition base is null");
  if (size == nullptr) ThrowCDSError("GetDataTypeDescription", "Partition size is null");
  CalibDataInfo info{};
  // Unknown types throw before either output is written.
  switch (data_type) {
    case CALIB_DATA_WHOLE_EEPROM:
      GetWholeEepromDataInfo(&info);
      break;
    case CALIB_DATA_MODES_AND_PARTITION:
      GetCameraModesAndPartitionDataInfo(&info);
      break;
    case CALIB_DATA_PARTITION_TABLE:
      GetPartitionTableDataInfo(&info);
      break;
    case CALIB_DATA_CAMERA_MODES:
      GetCameraModesTableDataInfo(&info);
      break;
    default:
      ThrowCDSError("GetDataTypeDescription", "Unknown data type selected",
                    std::to_string(data_type));
  }
  *offset = info.offset;
  *size = info.size;
}

void CalibDataStructureConverter::AfterRawDataLoaded(uint32_t data_type) {
  // A record without its magic is no record: its version bytes would load the
  // pages in a layout that a fresh record (the callers' answer to an invalid
  // one) then names otherwise, and the image would be written back garbled.
  if (data_type <= CALIB_DATA_PARTITION_TABLE && IsPartitionValid()) {
    // The search starts from the current versions. The getters leave them unchanged when the
    // stored byte is unset, so a record without versions keeps the versions derived from the
    // firmware.
    uint8_t structure = structure_version_;
    uint8_t defaults = defaults_version_;
    GetCalibrationDataStructureVersion(structure);
    GetCameraModeDefaultsVersion(defaults);
    SetObjectVersions(structure, defaults);
  }
  // The pages are rebuilt after the version update, so they unpack with the layout the record
  // names.
  if (LoadsPages(data_type)) LoadSensorModes();
}

void CalibDataStructureConverter::ReadRawData(const char* file_name, uint32_t data_type) {
  if (file_name == nullptr) ThrowCDSError("ReadRawData", "File name is not defined");
  uint32_t offset = 0;
  uint32_t size = 0;
  GetDataTypeDescription(data_type, &offset, &size);
  File file(platform::OpenFile(file_name, "rb"));
  if (!file) ThrowCDSError("ReadRawData", "Failed to open file", file_name);
  long length = -1;
  // The length comes from seeking to the end. A negative result or a failed seek back is reported
  // as an open failure.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) length = std::ftell(file.get());
  if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
    ThrowCDSError("ReadRawData", "Failed to open file", file_name);
  // A file longer than its area is refused. A shorter one fills only the start of the area and
  // leaves the rest of the cache as it was.
  if (static_cast<unsigned long>(length) > size) {
    file.reset();
    ThrowCDSError(
        "ReadRawData", "Failed to open file",
        StringPrintf("expected %d, read %d", static_cast<int>(size), static_cast<int>(length)));
  }
  AllocateCacheIfNeeded();
  if (offset + static_cast<uint32_t>(length) > cache_size_)
    ThrowCDSError("ReadRawData", "New data are out of bounds of camera memory space",
                  StringPrintf("%d is higher than %d", static_cast<int>(offset + length),
                               static_cast<int>(cache_size_)));
  const size_t read = std::fread(CacheAt(offset), 1, static_cast<size_t>(length), file.get());
  // Closing before the length check means a short read throws with the file already closed.
  file.reset();
  if (read != static_cast<size_t>(length))
    ThrowCDSError("ReadRawData", "Failed to read file", file_name);
  AfterRawDataLoaded(data_type);
}

void CalibDataStructureConverter::SetRawData(const uint8_t* buffer, uint32_t size,
                                             uint32_t data_type) {
  if (buffer == nullptr) ThrowCDSError("SetRawData", "Data pointer is null");
  if (size == 0) ThrowCDSError("SetRawData", "Data size is zero");
  uint32_t offset = 0;
  uint32_t area_size = 0;
  GetDataTypeDescription(data_type, &offset, &area_size);
  // Camera modes data may run past its 0x4000 area, bounded only by the cache end: 0x5000 bytes at
  // offset 0 pass, since 0x5000 <= 0x10000.
  if (size > area_size && data_type != CALIB_DATA_CAMERA_MODES)
    ThrowCDSError(
        "SetRawData - unexpected data size",
        StringPrintf("current %d, expected %d", static_cast<int>(size), static_cast<int>(area_size))
            .c_str());
  AllocateCacheIfNeeded();
  // The sum is done in 64 bits, so an offset plus a size near 2^32 cannot wrap past the check.
  if (static_cast<uint64_t>(offset) + size > cache_size_)
    ThrowCDSError("SetRawData", "New data are out of bounds of camera memory space",
                  StringPrintf("%d is bigger than %d", static_cast<int>(offset + size),
                               static_cast<int>(cache_size_)));
  std::memcpy(CacheAt(offset), buffer, size);
  // Reloads versions and pages exactly as ReadRawData does.
  AfterRawDataLoaded(data_type);
}

void CalibDataStructureConverter::GetRawData(uint8_t* buffer, uint32_t size, uint32_t data_type) {
  if (buffer == nullptr) ThrowCDSError("GetRawData", "Data buffer is null");
  if (size == 0) ThrowCDSError("GetRawData", "Data size is zero");
  if (raw_data_cache_.empty()) ThrowCDSError("GetRawData", "Data cache was not allocated");
  uint32_t offset = 0;
  uint32_t area_size = 0;
  GetDataTypeDescription(data_type, &offset, &area_size);
  // Size is bounded by the cache end, not by the area size.
  if (static_cast<uint64_t>(offset) + size > cache_size_)
    ThrowCDSError("GetRawData", "New data are out of bounds of camera memory space",
                  StringPrintf("%d is bigger than %d", static_cast<int>(offset + size),
                               static_cast<int>(cache_size_)));
  // The pages are packed into the cache first, so the bytes copied out reflect edits to the
  // unpacked fields.
  if (LoadsPages(data_type)) SaveSensorModes();
  std::memcpy(buffer, CacheAt(offset), size);
}

void CalibDataStructureConverter::WriteRawData(const char* file_name, uint32_t data_type) {
  if (file_name == nullptr) ThrowCDSError("WriteRawData", "Data file is not defined");
  if (raw_data_cache_.empty()) ThrowCDSError("WriteRawData", "Data cache was not allocated");
  uint32_t offset = 0;
  uint32_t size = 0;
  GetDataTypeDescription(data_type, &offset, &size);
  if (LoadsPages(data_type)) SaveSensorModes();
  // Writes exactly the area's size from its offset, for example all 0x10000 bytes for the whole
  // EEPROM.
  WriteWholeFile("WriteRawData", file_name, CacheAt(offset), size, "Failed to open file");
}

void CalibDataStructureConverter::ReadPartitionRecord(uint8_t* record) {
  // Type 3 packs no pages, so reading the record leaves the pages alone.
  GetRawData(record, kPartitionRecordSize, CALIB_DATA_PARTITION_TABLE);
}

void CalibDataStructureConverter::WritePartitionRecord(const uint8_t* record) {
  // Only the first 180 bytes of the 0x100 area are written. Going through SetRawData means that,
  // when the magic is present, AfterRawDataLoaded reloads the versions from the record just
  // written.
  SetRawData(record, kPartitionRecordSize, CALIB_DATA_PARTITION_TABLE);
}

bool CalibDataStructureConverter::IsPartitionValid() {
  uint8_t record[kPartitionRecordSize];
  ReadPartitionRecord(record);
  // GetRawData throws when the cache is not allocated, so validity is never read from an absent
  // image.
  return record[kMagic1] == kMagicByte1 && record[kMagic2] == kMagicByte2;
}

void CalibDataStructureConverter::CreatePartition() {
  AllocateCacheIfNeeded();
  // Every byte is zero except those set below: the update flag reads as cleared.
  uint8_t record[kPartitionRecordSize] = {};
  record[kMagic1] = kMagicByte1;
  record[kMagic2] = kMagicByte2;
  WriteLe16(record + kRecordSizeField, kPartitionRecordSize);
  WriteLe16(record + kEntryCountField, 3);
  WriteLe32(record + kModesOffsetField, 0);
  WriteLe32(record + kModesSizeField, 0x4000);
  // 0xFF marks the versions as unset, which the getters skip, so writing this record leaves the
  // converter's versions unchanged.
  record[kStructureVersionField] = 0xFF;
  record[kDefaultsVersionField] = 0xFF;
  WriteLe32(record + kPartitionOffsetField, kPartitionOffset);
  WriteLe32(record + kPartitionSizeField, 0x100);
  WriteLe32(record + kLastAreaOffsetField, 0xFF00);
  WriteLe32(record + kLastAreaSizeField, 0x100);
  WritePartitionRecord(record);
}

void CalibDataStructureConverter::SetCameraCalibDataVersion(const char* version) {
  if (version == nullptr) ThrowCDSError("SetCameraCalibDataVersion", "Version is null");
  if (raw_data_cache_.empty())
    ThrowCDSError("SetCameraCalibDataVersion", "Raw data cache not allocated");
  int32_t major = 0;
  int32_t minor = 0;
  // The major number goes to the structure byte and the minor to the defaults byte: "3.12" gives 3
  // and 12, while "300.1" throws because 300 > 255.
  SplitVersionString(version, &major, &minor);
  // The record keeps each number in a byte: a larger one would label the data
  // with a version nobody named.
  if (major < 0 || major > UINT8_MAX || minor < 0 || minor > UINT8_MAX)
    ThrowCDSError("SetCameraDataVersion", "Version string does not contain major/minor definition",
                  version);
  SetCalibrationDataStructureVersion(static_cast<uint8_t>(major));
  SetCameraModeDefaultsVersion(static_cast<uint8_t>(minor));
}

void CalibDataStructureConverter::WritePartitionByte(const char* operation, uint32_t field,
                                                     uint8_t value) {
  if (raw_data_cache_.empty()) ThrowCDSError(operation, "Raw data cache not allocated");
  // The whole record is read, changed and written back, so the write re-runs AfterRawDataLoaded,
  // which can reload the versions, including the byte just set.
  uint8_t record[kPartitionRecordSize];
  ReadPartitionRecord(record);
  record[field] = value;
  WritePartitionRecord(record);
}

uint8_t CalibDataStructureConverter::ReadPartitionByte(const char* operation, uint32_t field) {
  if (raw_data_cache_.empty()) ThrowCDSError(operation, "Raw data cache not allocated");
  // Reads the byte straight from the cache at 0xFE00 + field, with no record copy.
  return *CacheAt(kPartitionOffset + field);
}

void CalibDataStructureConverter::SetCalibrationDataStructureVersion(uint8_t version) {
  WritePartitionByte("SetCalibrationDataStructureVersion", kStructureVersionField, version);
  // Follows the written byte even when the record has no magic, in which case AfterRawDataLoaded
  // left the versions alone.
  SetObjectVersions(version, defaults_version_);
}

void CalibDataStructureConverter::GetCalibrationDataStructureVersion(uint8_t& version) {
  const uint8_t stored =
      ReadPartitionByte("GetCalibrationDataStructureVersion", kStructureVersionField);
  // Both 0xFF and 0 mean no structure version, and the caller's value stays as passed.
  if (stored != 0xFF && stored != 0) version = stored;
}

void CalibDataStructureConverter::SetCameraModeDefaultsVersion(uint8_t version) {
  WritePartitionByte("SetCameraModeDefaultsVersion", kDefaultsVersionField, version);
  SetObjectVersions(structure_version_, version);
}

void CalibDataStructureConverter::GetCameraModeDefaultsVersion(uint8_t& version) {
  const uint8_t stored = ReadPartitionByte("GetCameraModeDefaultsVersion", kDefaultsVersionField);
  if (stored != 0xFF) version = stored;  // 0 is a valid defaults version
}

void CalibDataStructureConverter::SetUpdateInProgressFlag(uint8_t flag) {
  WritePartitionByte("SetUpdateInProgressFlag", kUpdateFlagField, flag);
}

uint8_t CalibDataStructureConverter::GetUpdateInProgressFlag() {
  const uint8_t stored = ReadPartitionByte("GetUpdateInProgressFlag", kUpdateFlagField);
  // 0xFF reads as 0, the same as a cleared flag.
  return stored == 0xFF ? 0 : stored;
}
