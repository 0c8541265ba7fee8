// Sensor-mode pages: loading from and saving to the cache, packing and
// unpacking, and the field cursor.

#include <algorithm>
#include <cstring>
#include <string>

#include "CalibCompatibilityTable.h"
#include "CalibDataStructureConverter.h"
#include "CalibError.h"
#include "CalibFamily.h"
#include "common/number_text.h"

namespace {

constexpr char kCtrlWord[] = "IMG_CTRL";
constexpr char kCtr2Word[] = "IMG_CTR2";
// Each control word has 16 bits, so reading IMG_CTR2 bits uses table entries up to index 31.
constexpr uint32_t kSpecificBits = 16;

// A field with a null name matches no name.
bool NameIs(const calib_field_t& field, const char* name) {
  return field.name != nullptr && std::strcmp(field.name, name) == 0;
}

// First bit of the specific-fields table for a word entry, or -1 for other entries.
int32_t SpecificTableBase(const calib_field_t& field) {
  if (NameIs(field, kCtrlWord)) return 0;
  if (NameIs(field, kCtr2Word)) return kSpecificBits;
  return -1;
}

// pages_count pages of packed_page_size bytes each from `image`, packed.
void BuildPages(const CalibDataDesc& desc, const uint8_t* image, CalibPages& pages) {
  pages.clear();
  pages.reserve(desc.pages_count);
  for (uint32_t i = 0; i < desc.pages_count; ++i) {
    auto page = std::make_unique<CalibDataPage>();
    page->AllocateBuffers(desc.packed_page_size, desc.unpacked_page_size);
    // For example, page 2 with 0x100-byte pages starts at offset 0x200. The size_t cast keeps the
    // product from wrapping in 32 bits.
    page->SetPackedData(image + static_cast<size_t>(i) * desc.packed_page_size,
                        desc.packed_page_size);
    page->SetUnPackedData(desc.field_template, desc.unpacked_page_size);
    page->page_index = i;
    pages.push_back(std::move(page));
  }
}

}  // namespace

// Checks in a fixed order and reports only the first missing item. For example, an empty model
// name together with version 0 reports just the model name.
void CalibDataStructureConverter::CheckDefined(const char* operation) const {
  const char* missing = nullptr;
  if (model_name_.empty())
    missing = "model name is not defined";
  else if (structure_version_ == 0)
    missing = "EEPROM data structure is not defined";
  else if (current_cpu_fw_.empty())
    missing = "current firmware version is not defined";
  else if (prepared_cpu_fw_.empty())
    missing = "prepared firmware version is not defined";
  if (missing != nullptr) ThrowCDSText(std::string(operation) + " - " + missing);
}

void CalibDataStructureConverter::CheckPagesLoaded(const char* operation) const {
  CheckDefined(operation);
  if (raw_data_cache_.empty())
    ThrowCDSText(std::string(operation) + " - partition was not allocated");
  if (pages_.empty()) ThrowCDSText(std::string(operation) + " - camera mode data was not loaded");
}

// Each call refreshes current_desc_ through UpdateCurrentCalibDataDesc and returns what it then
// points to.
const CalibDataDesc& CalibDataStructureConverter::RequireDescription(const char* operation) {
  if (!UpdateCurrentCalibDataDesc()) ThrowCDSError(operation, "CDS definition not available");
  return *current_desc_;
}

// The cursor's page must exist and be unpacked, since the field accessors read its field array.
CalibDataPage& CalibDataStructureConverter::SelectedUnpackedPage(const char* operation) {
  CheckPagesLoaded(operation);
  if (selected_page_ >= pages_.size())
    ThrowCDSError(operation, "Page index is too high",
                  StringPrintf("curr. %d, max. %d", static_cast<int>(selected_page_),
                               static_cast<int>(pages_.size())));
  CalibDataPage& page = *pages_[selected_page_];
  if (page.IsPacked()) ThrowCDSError(operation, "Selected page was not unpacked");
  return page;
}

calib_field_t& CalibDataStructureConverter::SelectedField(const char* operation) {
  CalibDataPage& page = SelectedUnpackedPage(operation);
  // The field index is checked against this page's own field vector, not the description's count.
  if (selected_field_ >= page.unpacked_data.size())
    ThrowCDSError(operation, "Field index is too high",
                  StringPrintf("curr. %d, max. %d", static_cast<int>(selected_field_),
                               static_cast<int>(page.unpacked_data.size())));
  return page.unpacked_data[selected_field_];
}

// Builds pages_ from the cache, replacing any pages already loaded along with their unpacked
// edits.
void CalibDataStructureConverter::LoadSensorModes() {
  CheckDefined("LoadSensorModes");
  if (raw_data_cache_.empty()) ThrowCDSError("LoadSensorModes", "Partition was not allocated");
  if (!UpdateCurrentCalibDataDesc())
    ThrowCDSText("LoadSensorModes CDS definition not available for model and eeprom_version");
  const CalibDataDesc& desc = *current_desc_;
  // The product is taken in 64 bits so a large page count cannot wrap below cache_size_.
  if (static_cast<uint64_t>(desc.pages_count) * desc.packed_page_size > cache_size_)
    ThrowCDSError("LoadSensorModes", "New data are out of bounds of camera memory space");
  BuildPages(desc, raw_data_cache_.data(), pages_);
}

// Packs any unpacked page first, setting its flag but leaving its fields. It then copies every
// page's packed bytes back to back into the cache from offset 0. If a page would overrun the
// cache, it throws, and the pages before it stay copied.
void CalibDataStructureConverter::SaveSensorModes() {
  CheckDefined("SaveSensorModes");
  if (raw_data_cache_.empty()) ThrowCDSError("SaveSensorModes", "Partition was not allocated");
  const CalibDataDesc& desc = RequireDescription("SaveSensorModes");
  size_t offset = 0;
  for (const auto& page : pages_) {
    if (!page->IsPacked()) {
      desc.Pack(page->packed_data.data(), page->unpacked_data.data());
      page->packed_flag = 1;
    }
    if (offset + page->packed_size > raw_data_cache_.size())
      ThrowCDSError("SaveSensorModes", "New data are out of bounds of camera memory space");
    std::memcpy(CacheAt(static_cast<uint32_t>(offset)), page->packed_data.data(),
                page->packed_size);
    offset += page->packed_size;
  }
}

void CalibDataStructureConverter::UnpackSensorModesData() {
  CheckPagesLoaded("UnpackSensorModesData");
  const CalibDataDesc& desc = RequireDescription("UnpackSensorModesData");
  // A page already unpacked holds the newer values (perhaps edited); unpacking its
  // stale packed bytes again would throw the edits away.
  for (const auto& page : pages_)
    if (page->IsPacked()) page->UnpackWith(desc);
}

void CalibDataStructureConverter::PackSensorModesData() {
  CheckPagesLoaded("PackSensorModesData");
  const CalibDataDesc& desc = RequireDescription("PackSensorModesData");
  // Only unpacked pages have fields to pack: the field array of a packed page is
  // no calibration, and packing it would overwrite the page's real bytes.
  for (const auto& page : pages_) {
    if (page->IsPacked()) continue;
    desc.Pack(page->packed_data.data(), page->unpacked_data.data());
    page->packed_flag = 1;
    // After clearing, packed_data is the page's only copy of its values. Reading fields again
    // needs UnpackSensorModesData.
    std::fill(page->unpacked_data.begin(), page->unpacked_data.end(), calib_field_t{});
  }
}

// pages_ is emptied before loading, so if no defaults image is found, pages_ is left empty.
void CalibDataStructureConverter::UnpackSensorModesDefaultsData() {
  CheckDefined("UnpackSensorModesDefaultsData");
  const CalibDataDesc& desc = RequireDescription("UnpackSensorModesDefaultsData");
  pages_.clear();
  LoadAndUnpackDstModeDefaults(model_name_.c_str(), desc, pages_);
}

// Uses the description's own defaults image. Failing that, it uses a compatibility-table row with
// the same structure and defaults versions whose pattern finds the model. The loop does not stop,
// so the last such row wins. Pages are built and unpacked in a local list and moved in only at the
// end, so a throw leaves pages unchanged.
void CalibDataStructureConverter::LoadAndUnpackDstModeDefaults(const char* model,
                                                               const CalibDataDesc& description,
                                                               CalibPages& pages) {
  const uint8_t* image = description.mode_defaults;
  if (image == nullptr) {
    for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
      if (row.mode_defaults != nullptr && row.structure_version == description.structure_version &&
          row.defaults_version == description.defaults_version &&
          CalibPatternFindsModel(row, model))
        image = row.mode_defaults;
    }
  }
  if (image == nullptr)
    ThrowCDSError("LoadAndUnpackDstModeDefaults", "ERROR mode defaults file is not defined");
  CalibPages built;
  BuildPages(description, image, built);
  for (const auto& page : built) page->UnpackWith(description);
  pages = std::move(built);
}

// Returns the description's page count, not pages_.size(). It is the same value as
// GetPackedPagesCount.
uint32_t CalibDataStructureConverter::GetPagesCount() {
  CheckDefined("GetPagesCount");
  return RequireDescription("GetPagesCount").pages_count;
}

uint32_t CalibDataStructureConverter::GetPackedPagesCount() {
  CheckDefined("GetPackedPagesCount");
  return RequireDescription("GetPackedPagesCount").pages_count;
}

uint32_t CalibDataStructureConverter::GetPackedPageSize() {
  CheckDefined("GetPackedPageSize");
  return RequireDescription("GetPackedPageSize").packed_page_size;
}

void CalibDataStructureConverter::SelectFieldsPage(uint32_t page_index) {
  CheckPagesLoaded("SelectFieldsPage");
  const CalibDataDesc& desc = RequireDescription("SelectFieldsPage");
  // The index must fit both the description's count and the loaded pages. The message shows the
  // description's count.
  if (page_index >= desc.pages_count || page_index >= pages_.size())
    ThrowCDSError("SelectFieldsPage", "Page index is too high",
                  StringPrintf("curr. %d, max. %d", static_cast<int>(page_index),
                               static_cast<int>(desc.pages_count)));
  selected_page_ = page_index;
}

// This is the description's count. SelectFieldByIndex also checks each index against the page's
// own field vector.
uint32_t CalibDataStructureConverter::GetFieldsCount() {
  CheckDefined("GetFieldsCount");
  const CalibDataDesc& desc = RequireDescription("GetFieldsCount");
  if (desc.unpacked_page_size == 0 || desc.entry_size == 0)
    ThrowCDSError("GetFieldsCount", "Invalid unpacked data definitions");
  return desc.fields_count;
}

void CalibDataStructureConverter::SelectFieldByIndex(uint32_t field_index) {
  CheckPagesLoaded("SelectFieldByIndex");
  const CalibDataDesc& desc = RequireDescription("SelectFieldByIndex");
  if (desc.unpacked_page_size == 0 || desc.entry_size == 0)
    ThrowCDSError("SelectFieldByIndex", "Invalid unpacked data definitions");
  if (field_index >= desc.fields_count)
    ThrowCDSError("SelectFieldByIndex", "Field index is too high",
                  StringPrintf("curr. %d, max. %d", static_cast<int>(field_index),
                               static_cast<int>(desc.fields_count)));
  const CalibDataPage& page = SelectedUnpackedPage("SelectFieldByIndex");
  if (field_index >= page.unpacked_data.size())
    ThrowCDSError("SelectFieldByIndex", "Field index is too high",
                  StringPrintf("curr. %d, max. %d", static_cast<int>(field_index),
                               static_cast<int>(page.unpacked_data.size())));
  const calib_field_t& field = page.unpacked_data[field_index];
  selected_field_ = field_index;
  selected_field_name_ = field.name != nullptr ? field.name : "";
  // Chosen by index, a name holding "." (such as "Vdd1.8A") is still a whole field.
  selected_specific_ = false;
}

void CalibDataStructureConverter::SelectFieldByName(const char* name) {
  // Any name with a point is taken as WORD.bit, so fields whose names hold a point can be chosen
  // only by index.
  if (name != nullptr && std::strchr(name, '.') != nullptr) {
    SelectSpecificFieldByName(name);
    return;
  }
  CheckPagesLoaded("SelectFieldByName");
  const CalibDataDesc& desc = RequireDescription("SelectFieldByName");
  if (desc.unpacked_page_size == 0 || desc.entry_size == 0)
    ThrowCDSError("SelectFieldByName", "Invalid unpacked data definitions");
  const CalibDataPage& page = SelectedUnpackedPage("SelectFieldByName");
  const size_t count = std::min<size_t>(desc.fields_count, page.unpacked_data.size());
  // A null name skips the search and ends in the not-present error.
  for (size_t i = 0; name != nullptr && i < count; ++i) {
    if (NameIs(page.unpacked_data[i], name)) {
      selected_field_ = static_cast<uint32_t>(i);
      selected_field_name_ = name;
      selected_specific_ = false;
      return;
    }
  }
  ThrowCDSError("SelectFieldByName", "Field name not present in unpacked calibration data");
}

namespace {

// Needs room for the text and its terminator. For example, "IMG_CTRL" needs 9 bytes, so a length
// of 8 throws. Null text is copied as "".
void CopyFieldText(const char* operation, const char* text, char* buffer, uint32_t length,
                   const char* too_small) {
  if (buffer == nullptr) ThrowCDSError(operation, "Invalid field name buffer provided");
  if (text == nullptr) text = "";
  const size_t needed = std::strlen(text) + 1;
  if (needed > length) ThrowCDSError(operation, too_small);
  std::memcpy(buffer, text, needed);
}

}  // namespace

void CalibDataStructureConverter::GetFieldName(char* buffer, uint32_t length) {
  const calib_field_t& field = SelectedField("GetFieldName");
  CopyFieldText("GetFieldName", field.name, buffer, length, "Field name buffer too small");
}

void CalibDataStructureConverter::GetFieldDescription(char* buffer, uint32_t length) {
  const calib_field_t& field = SelectedField("GetFieldDescription");
  CopyFieldText("GetFieldDescription", field.comment, buffer, length,
                "Field description buffer too small");
}

uint32_t CalibDataStructureConverter::GetFieldType() {
  const calib_field_t& field = SelectedField("GetFieldType");
  // The type is cached in selected_field_type_ for GetEnumValueItem.
  selected_field_type_ = RequireDescription("GetFieldType").GetFieldType(field);
  return selected_field_type_;
}

void CalibDataStructureConverter::SetFieldType(uint32_t type) {
  // Changes only the cached type used by GetEnumValueItem, not the field.
  selected_field_type_ = type;
}

int32_t CalibDataStructureConverter::GetFieldValueInt32() {
  // With a bit selected, only that bit's value, 0 or 1, is returned.
  if (selected_specific_) return GetSpecificFieldValueInt32();
  const calib_field_t& field = SelectedField("GetFieldValueInt32");
  return RequireDescription("GetFieldValueInt32").GetFieldValue(field);
}

void CalibDataStructureConverter::SetFieldValueInt32(int32_t value) {
  if (selected_specific_) {
    SetSpecificFieldValueInt32(value);
    return;
  }
  calib_field_t& field = SelectedField("SetFieldValueInt32");
  RequireDescription("SetFieldValueInt32").SetFieldValue(value, field);
}

uint32_t CalibDataStructureConverter::GetEnumValueCount() {
  // GetFieldType also refreshes the cached type that GetEnumValueItem reads.
  const uint32_t type = GetFieldType();
  return type == ToU32(CalibPublicType::kGainThousandths) ||
                 type == ToU32(CalibPublicType::kGainCode)
             ? kCalibGainSlots
             : 0;
}

int32_t CalibDataStructureConverter::GetEnumValueItem() {
  CheckDefined("GetEnumValueItem");
  const CalibDataDesc& desc = RequireDescription("GetEnumValueItem");
  // Uses the type cached by the last GetFieldType or SetFieldType. Other types yield 0.
  if (selected_field_type_ == ToU32(CalibPublicType::kGainThousandths))
    return desc.GetEnumValue(selected_enum_index_);
  if (selected_field_type_ == ToU32(CalibPublicType::kGainCode))
    return static_cast<int32_t>(desc.GetEnumValueRaw(selected_enum_index_));
  return 0;
}

// Splits the name at its first point. For example, "IMG_CTR2.X" looks for a field named IMG_CTR2
// and a bit named X among table entries 16 to 31. The search runs over every field, so a later
// matching field overrides an earlier one. Throws when nothing matches or the description has no
// table.
void CalibDataStructureConverter::SelectSpecificFieldByName(const char* name) {
  constexpr const char* kOperation = "SelectSpecificFieldByName";
  CheckPagesLoaded(kOperation);
  const CalibDataDesc& desc = RequireDescription(kOperation);
  const CalibDataPage& page = SelectedUnpackedPage(kOperation);
  const calib_field_t* table = desc.GetSpecificFields ? desc.GetSpecificFields() : nullptr;
  if (table == nullptr)
    ThrowCDSError(kOperation, "ERROR, not supported for specified camera model and EEPROM version");
  const std::string full = name != nullptr ? name : "";
  const size_t point = full.find('.');
  const std::string word = full.substr(0, point);
  const std::string bit = point == std::string::npos ? std::string() : full.substr(point + 1);
  int64_t found_field = -1;
  uint32_t found_bit = 0;
  const size_t count = std::min<size_t>(desc.fields_count, page.unpacked_data.size());
  for (size_t i = 0; i < count; ++i) {
    const int32_t base = SpecificTableBase(page.unpacked_data[i]);
    if (base < 0 || !NameIs(page.unpacked_data[i], word.c_str())) continue;
    for (uint32_t b = 0; b < kSpecificBits; ++b) {
      if (NameIs(table[base + b], bit.c_str())) {
        found_field = static_cast<int64_t>(i);
        found_bit = b;
        break;
      }
    }
  }
  if (found_field < 0)
    ThrowCDSError(kOperation, "ERROR, field name not present in unpacked calibration data", full);
  selected_field_ = static_cast<uint32_t>(found_field);
  selected_bit_ = found_bit;
  selected_field_name_ = full;
  selected_specific_ = true;
}

int32_t CalibDataStructureConverter::GetSpecificFieldValueInt32() {
  const calib_field_t& field = SelectedField("GetSpecificFieldValueInt32");
  const CalibDataDesc& desc = RequireDescription("GetSpecificFieldValueInt32");
  if (desc.GetSpecificFields == nullptr || desc.GetSpecificFields() == nullptr)
    ThrowCDSError("GetSpecificFieldValueInt32",
                  "ERROR, not supported for specified camera model and EEPROM version");
  // Reads the raw field value directly, not the public value from GetFieldValue.
  return static_cast<int32_t>((field.value >> selected_bit_) & 1);
}

void CalibDataStructureConverter::SetSpecificFieldValueInt32(int32_t value) {
  calib_field_t& field = SelectedField("SetSpecificFieldValueInt32");
  const CalibDataDesc& desc = RequireDescription("SetSpecificFieldValueInt32");
  if (desc.GetSpecificFields == nullptr || desc.GetSpecificFields() == nullptr)
    ThrowCDSError("SetSpecificFieldValueInt32",
                  "ERROR, not supported for specified camera model and EEPROM version");
  // Any nonzero value sets the bit, -1 included.
  if (value != 0)
    field.value |= uint32_t{1} << selected_bit_;
  else
    field.value &= ~(uint32_t{1} << selected_bit_);
}

void CalibDataStructureConverter::UpdateUnpackedSpecificField(calib_field_t* fields,
                                                              const char* name, int32_t value) {
  MatchSpecificBits(fields, name, &value);
}

// Counts the (field, bit) pairs whose table name equals the part of name after its point. A name
// with no point is used whole. With a null value it only counts. Otherwise it sets the bit for
// values of 1 or more and clears it for 0 and below. The fields array must hold fields_count
// entries.
size_t CalibDataStructureConverter::MatchSpecificBits(calib_field_t* fields, const char* name,
                                                      const int32_t* value) {
  const CalibDataDesc& desc = RequireDescription("UpdateUnpackedSpecificField");
  const calib_field_t* table = desc.GetSpecificFields ? desc.GetSpecificFields() : nullptr;
  if (table == nullptr || fields == nullptr || name == nullptr) return 0;
  const char* point = std::strchr(name, '.');
  const char* bit = point != nullptr ? point + 1 : name;
  size_t matched = 0;
  for (uint32_t i = 0; i < desc.fields_count; ++i) {
    const int32_t base = SpecificTableBase(fields[i]);
    if (base < 0) continue;
    for (uint32_t b = 0; b < kSpecificBits; ++b) {
      if (!NameIs(table[base + b], bit)) continue;
      ++matched;
      if (value == nullptr) continue;
      if (*value >= 1)
        fields[i].value |= uint32_t{1} << b;
      else
        fields[i].value &= ~(uint32_t{1} << b);
    }
  }
  return matched;
}

// Takes "FIELD::n", reads the field's public value, sets or clears bit n, and writes the value
// back. This moves the cursor to that page and field. For example, "GAIN::3" with value 1 turns
// 0x10 into 0x18.
void CalibDataStructureConverter::UpdateUnpackedFieldBit(uint32_t page_index, const char* name,
                                                         int32_t value) {
  const std::string full = name != nullptr ? name : "";
  const size_t separator = full.find("::");
  const std::string field_name = full.substr(0, separator);
  const std::string bit_text = separator == std::string::npos ? "" : full.substr(separator + 2);
  const int bit = qz::TextToInt32(bit_text);
  // A negative bit number would shift out of range just as 32 and above.
  if (bit < 0 || bit >= 32)
    ThrowCDSError("UpdateUnpackedFieldBit",
                  "ERROR, not supported to update other bits than in range 0-31",
                  std::to_string(bit));
  // SelectFieldsPage checks the page, and SelectFieldByName throws for a name missing on the page,
  // before any value changes.
  SelectFieldsPage(page_index);
  SelectFieldByName(field_name.c_str());
  uint32_t public_value = static_cast<uint32_t>(GetFieldValueInt32());
  // Only values above 0 set the bit, so -1 clears it here, unlike SetSpecificFieldValueInt32.
  if (value > 0)
    public_value |= uint32_t{1} << bit;
  else
    public_value &= ~(uint32_t{1} << bit);
  SetFieldValueInt32(static_cast<int32_t>(public_value));
}
