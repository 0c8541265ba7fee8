/*
 * Fixtures shared by the converter tests. MakeImage lays a mode-defaults table into a 64 KiB
 * 0xFF-filled image and writes a partition record at 0xFE00 carrying the structure and defaults
 * versions, and Tv450Image uses it for the built-in TV450 tables. TestCamBTable swaps the global
 * compatibility table for a single TestCamB row, built lazily from a definition with 512-byte
 * packing whose defaults image is packed page by page with PackSchemeB, and restores the previous
 * table when destroyed; ConfigureTestCamB then prepares a converter for that row. The other
 * helpers read and write files, capture TextException messages and read field values either
 * through the converter's selection calls or straight from its pages.
 */
#include "CalibTestSupport.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/text_exception.h"
#include "data_updaters/CalibCompatibilityTable.h"
#include "data_updaters/CalibDefinition.h"
#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/tv450/Tv450Family.h"
#include "data_updaters/models/tv450/Tv450ModeDefaults.h"

namespace calibtest {

// The same firmware as current and prepared, so no upgrade is wanted.
void ConfigureTv450(CalibDataStructureConverter& converter, const char* model) {
  converter.SetCameraModel(model);
  converter.SetCurrentCpuFirmwareVersion("02.00");
  converter.SetPreparedCpuFirmwareVersion("02.00");
}

std::vector<uint8_t> MakeImage(const uint8_t* modes, size_t modes_size, uint8_t structure,
                               uint8_t defaults) {
  // Bytes outside the modes table and the record stay 0xFF, like erased memory.
  std::vector<uint8_t> image(0x10000, 0xFF);
  std::memcpy(image.data(), modes, modes_size);
  uint8_t* record = image.data() + 0xFE00;
  // The record's 180 bytes start zeroed so only the bytes set below are nonzero.
  std::memset(record, 0, 180);
  record[0] = 0xCA;
  record[1] = 0x1B;
  record[6] = 180;
  record[8] = 3;
  record[113] = 0x40;  // modes table size 0x4000
  // The tests read these two back at 0xFE00 + 116 and + 117 after an upgrade.
  record[116] = structure;
  record[117] = defaults;
  record[121] = 0xFE;  // partition table at 0xFE00, 0x100 bytes
  record[125] = 0x01;
  record[133] = 0xFF;  // last area at 0xFF00, 0x100 bytes
  record[137] = 0x01;
  return image;
}

std::vector<uint8_t> Tv450Image(uint8_t defaults_version) {
  // Indexed by defaults_version - 1, so only versions 1 to 3 are valid; the structure is always 2.
  const uint8_t* modes[] = {kTV450KT_LN_V2_1_ModeDefaults, kTV450KT_LN_V2_2_ModeDefaults,
                            kTV450KT_LN_V2_3_ModeDefaults};
  return MakeImage(modes[defaults_version - 1], kTv450ModeDefaultsSize, 2, defaults_version);
}

uint32_t ChainBits(const uint8_t* page, uint32_t high, uint32_t low) {
  uint32_t value = 0;
  // n runs from high down to low, the post-decrement letting low be 0 without wrapping; each bit
  // is shifted in below the earlier ones, so for high 3 and low 1 the result holds bits 3, 2, 1
  // from most to least significant.
  for (uint32_t n = high + 1; n-- > low;)
    value = (value << 1) | ((page[80 + n / 8] >> (n % 8)) & 1);
  return value;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadFileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFileText(const std::filesystem::path& file, const std::string& text) {
  // Binary mode writes the text without newline translation, replacing any earlier contents.
  std::ofstream out(file, std::ios::binary);
  out << text;
}

std::string ErrorText(const std::function<void()>& call) {
  try {
    // TextException is caught first, so any other exception type counts as a failure; the empty
    // string returned then also fails the caller's comparison.
    call();
  } catch (const TextException& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a TextException: " << e.what();
    return std::string();
  }
  // Reached only when call returns normally.
  ADD_FAILURE() << "nothing thrown";
  return std::string();
}

int32_t FieldValue(CalibDataStructureConverter& converter, uint32_t page, const char* name) {
  // Goes through the converter's page and field selection and returns what GetFieldValueInt32
  // reports, unlike RawFieldValue below.
  converter.SelectFieldsPage(page);
  converter.SelectFieldByName(name);
  return converter.GetFieldValueInt32();
}

uint32_t RawFieldValue(const CalibDataStructureConverter& converter, uint32_t page,
                       const char* name) {
  // Reads the stored value straight from the converter's unpacked page; the converter is const, so
  // its current selection is left as it was.
  for (const calib_field_t& field : converter.GetPages().at(page)->unpacked_data)
    if (field.name != nullptr && std::strcmp(field.name, name) == 0) return field.value;
  ADD_FAILURE() << "no field " << name;
  return 0;
}

// --- TestCamB ---------------------------------------------------------------

const calib_field_t TestCamBTable::kTemplate[kFields] = {
    {CalibDescriptor(5, 0), 3, "A5", "five bits"},
    {CalibDescriptor(1, 0), 1, "B1", nullptr},
    {CalibDescriptor(40, 0), 0, "WIDE No use", nullptr},
    {CalibDescriptor(6, 4), 11, "GAIN", "PGA gain"},
    {0, 0, nullptr, nullptr},
    {CalibDescriptor(16, 1), 0x5A00, "Mode_ID", nullptr},
    {CalibDescriptor(16, 1), 0, "IMG_CTRL", nullptr},
    {CalibDescriptor(16, 1), 0, "IMG_CTR2", nullptr},
    {CalibDescriptor(16, 2), 1800, "Vdd1.8A", nullptr},
    {CalibDescriptor(16, 2), 1500, "VRD", nullptr},
    {0, 0, nullptr, nullptr},
};

namespace {

// Six entries, matching the 3 rows and 2 columns the definition gives.
constexpr uint16_t kTestCamBGrid[] = {3, 9, 0, 8, 1, 5};

// 32 names, 16 per word: index 3 is bit 3 of the first word and index 21 = 16 + 5 is bit 5 of the
// second, the two entries sharing the name "HDR".
const calib_field_t kSpecificFields[32] = {
    {0, 0, "C0", nullptr},  {0, 0, "C1", nullptr},  {0, 0, "C2", nullptr},  {0, 0, "HDR", nullptr},
    {0, 0, "C4", nullptr},  {0, 0, "C5", nullptr},  {0, 0, "C6", nullptr},  {0, 0, "C7", nullptr},
    {0, 0, "C8", nullptr},  {0, 0, "C9", nullptr},  {0, 0, "C10", nullptr}, {0, 0, "C11", nullptr},
    {0, 0, "C12", nullptr}, {0, 0, "C13", nullptr}, {0, 0, "C14", nullptr}, {0, 0, "C15", nullptr},
    {0, 0, "D0", nullptr},  {0, 0, "D1", nullptr},  {0, 0, "D2", nullptr},  {0, 0, "D3", nullptr},
    {0, 0, "D4", nullptr},  {0, 0, "HDR", nullptr}, {0, 0, "D6", nullptr},  {0, 0, "D7", nullptr},
    {0, 0, "D8", nullptr},  {0, 0, "D9", nullptr},  {0, 0, "D10", nullptr}, {0, 0, "D11", nullptr},
    {0, 0, "D12", nullptr}, {0, 0, "D13", nullptr}, {0, 0, "D14", nullptr}, {0, 0, "D15", nullptr},
};

// The TV450 family with the 512-byte packing and a specific-fields table.
constexpr CalibDefinition kTestCamBDefinition = {.class_name = "RegTestCamB_Def",
                                                 .family = &kTv450Family,
                                                 .field_template = TestCamBTable::kTemplate,
                                                 .fields_count = TestCamBTable::kFields,
                                                 .scheme = &kCalibSchemeB,
                                                 .pages_count = TestCamBTable::kPages,
                                                 .grid = kTestCamBGrid,
                                                 .rows = 3,
                                                 .columns = 2,
                                                 .cell_base = 22,
                                                 .specific_fields = kSpecificFields};
// The descriptor is derived from the definition at compile time.
constexpr CalibDataDesc kTestCamBDesc = CalibDefinitionDesc<kTestCamBDefinition>();

// Page p: the template with Mode_ID 0x5A00 + p and IMG_CTRL p.
const std::vector<uint8_t>& TestCamBDefaults() {
  // Built once on first use and kept for the program, since the table row stores a pointer into
  // it.
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> bytes(TestCamBTable::kPages * kSchemeBPageSize);
    for (uint32_t p = 0; p < TestCamBTable::kPages; ++p) {
      calib_field_t fields[TestCamBTable::kFields];
      std::copy(std::begin(TestCamBTable::kTemplate), std::end(TestCamBTable::kTemplate), fields);
      // Entries 5 and 6 are Mode_ID and IMG_CTRL in kTemplate.
      fields[5].value = 0x5A00 + p;
      fields[6].value = p;
      // Each page goes into its own slot at p times kSchemeBPageSize.
      PackSchemeB(bytes.data() + p * kSchemeBPageSize, fields);
    }
    return bytes;
  }();
  return image;
}

CalibDataDesc MakeTestCamBRow() {
  // mode_defaults points into the static image above, so it stays valid as long as the row.
  return CalibCompatibilityRow({.model_pattern = "^TestCamB",
                                .cpu_version_from = "01.00",
                                .cpu_version_to = "01.99",
                                .structure_version = 1,
                                .defaults_version = 1,
                                .definition = &kTestCamBDesc,
                                .mode_defaults = TestCamBDefaults().data(),
                                .forced_defaults_csv = nullptr,
                                .update_procedure = nullptr,
                                .association = {1, 2, 6, "File_FW_CPU1"}});
}

}  // namespace

const CalibDataDesc& TestCamBTable::Row() {
  // A function-local static gives the installed one-row span a stable address.
  static const CalibDataDesc row = MakeTestCamBRow();
  return row;
}

TestCamBTable::TestCamBTable()
    : previous_(SetCalibCompatibilityTable(std::span<const CalibDataDesc>(&Row(), 1))) {}

TestCamBTable::~TestCamBTable() {
  SetCalibCompatibilityTable(previous_);
}

void ConfigureTestCamB(CalibDataStructureConverter& converter) {
  converter.SetCameraModel(kTestCamB);
  converter.SetCurrentCpuFirmwareVersion("01.00");
  converter.SetPreparedCpuFirmwareVersion("01.00");
  // The cache is allocated before the defaults are unpacked, the order UpgradeData's precondition
  // checks also expect.
  converter.AllocateCacheIfNeeded();
  converter.UnpackSensorModesDefaultsData();
}

}  // namespace calibtest
