/*
 * Builds the shared calibration fixtures from the built-in compatibility table, giving each row a
 * model name its pattern finds. CalibDefaultsImage lays a row's mode defaults over an erased 64
 * KiB image and adds the partition record, and CalibCalibratedImage then unpacks every page, flips
 * low bits of its named fields and packs it back. PackedEntries follows each packing scheme's byte
 * layout to list the entries a pack keeps, and CheckSameValues compares pages on those entries
 * only. The directory classes hold the converter's files and undo their changes when destroyed.
 */
#include "fuzz/support/CalibCases.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "data_updaters/CalibCompatibilityTable.h"
#include "data_updaters/CalibDataPage.h"
#include "fuzz/support/FuzzEnvironment.h"

namespace fuzzsupport {
namespace {

// Model names as cameras report them, at least one for every pattern of the table.
constexpr const char* kModelNames[] = {
    "TestCam01",      "TestCam02",      "TestCam03", "TV450KT-T-LN-W", "TV450KT-T-LN-H",
    "TR083KT-Q4-RSE", "TR083KT-Q9-RSE", "TR260KT",   "TV620YV-LN",
};

constexpr uint32_t kPartitionOffset = CalibDataStructureConverter::kPartitionOffset;
constexpr uint32_t kPartitionRecordSize = CalibDataStructureConverter::kPartitionRecordSize;

// Two digits each, e.g. structure 3 and defaults 12 give "03.12"; 16 bytes hold the widest pair,
// "255.255".
std::string VersionText(uint8_t structure, uint8_t defaults) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d", structure, defaults);
  return text;
}

// The mode-defaults image of (model, structure, defaults): the row's own, or that
// of a row of the same versions that has one, as the converter finds it.
const uint8_t* ModeDefaults(const std::string& model, const CalibDataDesc& description) {
  const uint8_t* image = description.mode_defaults;
  // Only a null image is replaced, so the row's own image is kept, and otherwise the first
  // matching row in table order wins; null means no row has one.
  for (const CalibDataDesc& row : GetCalibCompatibilityTable())
    if (image == nullptr && row.mode_defaults != nullptr &&
        row.structure_version == description.structure_version &&
        row.defaults_version == description.defaults_version &&
        CalibPatternFindsModel(row, model.c_str()))
      image = row.mode_defaults;
  return image;
}

CalibDataDesc Description(const std::string& model, uint8_t structure, uint8_t defaults) {
  CalibDataDesc description{};
  // Aborts rather than return the zero-filled description, so callers always get a real layout.
  if (!CalibDataStructureConverter::GetCurrentCalibInfo(&description, model.c_str(), structure,
                                                        defaults))
    CheckFailed("no structure description for %s %s", model.c_str(),
                VersionText(structure, defaults).c_str());
  return description;
}

bool SchemeB(const CalibDataDesc& description) {
  // The scheme is chosen by page size alone: 512-byte packed pages use scheme B.
  return description.packed_page_size == 512;
}

// The width of an entry, and where the lists of a template end, as each packing
// reads them.
uint32_t Width(const CalibDataDesc& description, const calib_field_t& field) {
  // Scheme B widths use 9 bits, the other scheme's 8, e.g. descriptor 0x105 gives 261 under B and
  // 5 otherwise.
  return field.descriptor & (SchemeB(description) ? 0x1FFu : 0xFFu);
}

bool EndsList(const CalibDataDesc& description, const calib_field_t& field) {
  // Under B only an all-zero descriptor ends a list; otherwise any entry of width zero does,
  // whatever its upper bits hold.
  return SchemeB(description) ? field.descriptor == 0 : Width(description, field) == 0;
}

}  // namespace

const std::vector<CalibCase>& CalibCases() {
  // Built once, on the first call; every later call returns the same vector.
  static const std::vector<CalibCase> cases = [] {
    std::vector<CalibCase> built;
    for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
      const char* model = nullptr;
      // The first name in kModelNames order that the pattern finds; a row no name matches aborts.
      for (const char* name : kModelNames)
        if (model == nullptr && CalibPatternFindsModel(row, name)) model = name;
      if (model == nullptr) CheckFailed("no model name for the row of %s", row.model_pattern);
      built.push_back({model, row.cpu_version_from,
                       VersionText(row.structure_version, row.defaults_version), row});
    }
    return built;
  }();
  return cases;
}

std::vector<uint8_t> CalibDefaultsImage(const std::string& model, uint8_t structure,
                                        uint8_t defaults) {
  const CalibDataDesc description = Description(model, structure, defaults);
  const uint8_t* modes = ModeDefaults(model, description);
  if (modes == nullptr)
    CheckFailed("no mode defaults for %s %s", model.c_str(),
                VersionText(structure, defaults).c_str());
  // Erased bytes everywhere, then pages_count × packed_page_size bytes of mode defaults from
  // offset 0.
  std::vector<uint8_t> image(CalibDataStructureConverter::kCacheSize, 0xFF);
  std::copy(modes,
            modes + static_cast<size_t>(description.pages_count) * description.packed_page_size,
            image.begin());
  // The partition record as the converter writes it.
  CalibDataStructureConverter partition;
  // A fresh partition needs both versions set before its raw record is taken, so the bytes at
  // kPartitionOffset are those the converter itself would write.
  partition.CreatePartition();
  partition.SetCalibrationDataStructureVersion(structure);
  partition.SetCameraModeDefaultsVersion(defaults);
  partition.GetRawData(image.data() + kPartitionOffset, kPartitionRecordSize,
                       CALIB_DATA_PARTITION_TABLE);
  return image;
}

std::vector<uint8_t> CalibDefaultsImage(const CalibCase& calib_case) {
  return CalibDefaultsImage(calib_case.model, calib_case.row.structure_version,
                            calib_case.row.defaults_version);
}

std::vector<uint8_t> CalibCalibratedImage(const std::string& model, uint8_t structure,
                                          uint8_t defaults) {
  std::vector<uint8_t> image = CalibDefaultsImage(model, structure, defaults);
  const CalibDataDesc description = Description(model, structure, defaults);
  std::vector<calib_field_t> fields(description.fields_count);
  for (uint32_t p = 0; p < description.pages_count; ++p) {
    uint8_t* page = image.data() + static_cast<size_t>(p) * description.packed_page_size;
    // The template is copied again for every page, so Unpack starts from the template's
    // descriptors and not from the previous page's values.
    std::copy(description.field_template, description.field_template + description.fields_count,
              fields.begin());
    description.Unpack(page, fields.data());
    for (const size_t i : PackedEntries(description)) {
      calib_field_t& field = fields[i];
      const uint32_t width = Width(description, field);
      // Unnamed entries, entries over 16 bits and Mode_ID keep their defaults.
      if (field.name == nullptr || width > 16 || std::string(field.name) == "Mode_ID") continue;
      // The mask is 1 | (p mod 8) << 1, cut to the width: page 3 gives 7, so a 2-bit field is
      // XORed with 3; bit 0 is always set, so every field of one bit or more changes.
      field.value ^= (1u | (p & 7u) << 1) & ((1u << width) - 1);
    }
    // Packs the changed values back into the same page of the image.
    description.Pack(page, fields.data());
  }
  return image;
}

void PrepareConverter(CalibDataStructureConverter& converter, const std::string& model,
                      const std::string& current, const std::string& prepared) {
  converter.SetCameraModel(model.c_str());
  converter.SetCurrentCpuFirmwareVersion(current.c_str());
  converter.SetPreparedCpuFirmwareVersion(prepared.c_str());
}

CalibDataDesc ConverterDescription(CalibDataStructureConverter& converter) {
  return Description(converter.GetCameraModelName(), converter.GetStructureVersion(),
                     converter.GetDefaultsVersion());
}

CalibPages CopyPages(const CalibPages& pages) {
  CalibPages copy;
  copy.reserve(pages.size());
  // Each page is copied, so later changes to the converter's pages leave the copy as it was.
  for (const auto& page : pages) copy.push_back(std::make_unique<CalibDataPage>(*page));
  return copy;
}

std::vector<size_t> PackedEntries(const CalibDataDesc& description) {
  const calib_field_t* fields = description.field_template;
  const size_t count = description.fields_count;
  const size_t page_size = description.packed_page_size;
  // The chain runs up to the first terminator and the words from just after it to the next one;
  // without a chain terminator word_count is zero.
  size_t chain_end = 0;
  while (chain_end < count && !EndsList(description, fields[chain_end])) ++chain_end;
  size_t words_end = chain_end + 1;
  while (words_end < count && !EndsList(description, fields[words_end])) ++words_end;
  const size_t word_count = words_end > chain_end ? words_end - chain_end - 1 : 0;
  // Words go to bytes 0 upward, at most into the word area; chain bits the words
  // or the check byte cover, or past the page, are not the field's to keep.
  const size_t word_area = SchemeB(description) ? 128 : page_size;
  // Two bytes per word, capped at the word area: 70 words under B give min(140, 128) = 128.
  const size_t words_top = std::min(2 * word_count, word_area);
  std::vector<size_t> entries;
  if (SchemeB(description)) {
    // From byte 128 upward, the last chain entry first; byte 511 is the check byte.
    size_t bit = 0;
    for (size_t e = chain_end; e-- > 0;) {
      bit += Width(description, fields[e]);
      // The chain starts at byte 128; an entry is kept while its last bit lies below byte 511,
      // e.g. a running total of 3064 bits ends in byte 510 and is kept, while 3072 reaches 511 and
      // is not.
      if (bit == 0 || 128 + (bit - 1) / 8 < page_size - 1) entries.push_back(e);
    }
  } else {
    // From bit 7 of the last byte downward, the first chain entry first.
    size_t bit = 0;
    for (size_t e = 0; e < chain_end; ++e) {
      bit += Width(description, fields[e]);
      // Here an entry's lowest bit falls in byte page_size − 1 − (bit − 1)/8: on a 64-byte page
      // with 10 words (words_top 20), a running total of 352 bits reaches byte 20 and is kept, and
      // 360 reaches byte 19 and is dropped.
      if (bit <= 8 * page_size && page_size - 1 - (bit == 0 ? 0 : (bit - 1) / 8) >= words_top)
        entries.push_back(e);
    }
  }
  // Word w holds bytes 2w and 2w+1 and is kept only when both lie inside the word area.
  for (size_t w = 0; w < word_count; ++w)
    if (2 * w + 2 <= word_area) entries.push_back(chain_end + 1 + w);
  return entries;
}

void CheckSameValues(const char* harness, const char* what, const CalibDataDesc& description,
                     const CalibPages& expected, const CalibPages& actual) {
  // A difference in page count aborts before any entry is compared.
  if (expected.size() != actual.size())
    CheckFailed("%s: %s: %zu pages, expected %zu", harness, what, actual.size(), expected.size());
  const std::vector<size_t> entries = PackedEntries(description);
  for (size_t p = 0; p < expected.size(); ++p) {
    const std::vector<calib_field_t>& want = expected[p]->unpacked_data;
    const std::vector<calib_field_t>& got = actual[p]->unpacked_data;
    for (const size_t i : entries) {
      // An index past either page's entries aborts instead of being read.
      if (i >= want.size() || i >= got.size())
        CheckFailed("%s: %s: page %zu has no entry %zu", harness, what, p, i);
      if (want[i].value != got[i].value)
        CheckFailed("%s: %s: page %zu, entry %zu (%s): 0x%X, expected 0x%X", harness, what, p, i,
                    want[i].name != nullptr ? want[i].name : "", got[i].value, want[i].value);
    }
  }
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (TempRoot() / "qzfuzz-calib-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so the string holds the created path afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a scratch folder");
  dir_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code form reports failures in ec instead of throwing from a destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

void ScratchDirectory::Clean() const {
  std::error_code ec;
  // Only the entries are removed; the directory itself stays, so path() remains valid for the next
  // input.
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed as well, so this one check covers both opening and
  // writing.
  if (!out) CheckFailed("cannot write %s", file.c_str());
}

}  // namespace fuzzsupport
