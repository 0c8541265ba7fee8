// EEPROM calibration images as the updater reads them from a camera or from a
// file, for every row of the compatibility table and every size class: the
// extraction to the calibration summary (text and CSV), the field CSV and the
// page dumps; the conversion of a camera's dump; and the data upgrade before
// a new CPU firmware is written.
//
// Input:
//   byte 0   the case: a row of the compatibility table (CalibCases)
//   byte 1   bits 0-1 the size class: 0 the whole image (65536 bytes), 1 the
//            modes table and partition (65280), 2 the modes table (16384),
//            3 a camera's dump of any length;
//            bit 2 read from a file instead of a buffer;
//            bit 3 the image erased (0xFF) instead of the row's factory data;
//            bit 4 the data upgrade instead of the extraction;
//            bits 5-7 the extraction writes the summary text, the summary CSV,
//            the field CSV and page dumps (each file covers every page, so
//            most inputs leave them out)
//   byte 2   the page the dumps show; for the upgrade, which row of the same
//            model gives the new CPU firmware
//   u16      where the rest lands in the image
//   rest     bytes over the image (a dump ends with them)
//
// Whatever the image holds, what the converter unpacked must come back from
// the image it packs, and bytes outside the modes table that no step rewrites
// must stay as they were loaded.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "data_updaters/CalibDataPage.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "fuzz/support/CalibCases.h"
#include "fuzz/support/FuzzEnvironment.h"
#include "tests/support/ByteReader.h"

namespace {

using fuzzsupport::CalibCase;
using Bytes = std::vector<uint8_t>;

constexpr const char* kHarness = "calib image";
constexpr uint32_t kImageSize = CalibDataStructureConverter::kCacheSize;
constexpr uint32_t kPartitionOffset = CalibDataStructureConverter::kPartitionOffset;
constexpr uint32_t kRecordSize = CalibDataStructureConverter::kPartitionRecordSize;
constexpr uint32_t kStructureVersionByte = kPartitionOffset + 116;
constexpr uint32_t kDefaultsVersionByte = kPartitionOffset + 117;

using namespace fuzzsupport::calib_image_flags;

std::unique_ptr<fuzzsupport::ScratchDirectory> g_scratch;

[[noreturn]] void Fail(const char* what) {
  fuzzsupport::CheckFailed("%s: %s", kHarness, what);
}

struct Input {
  const CalibCase* calib_case;
  uint8_t flags;
  uint8_t page;
  Bytes image;
  uint32_t data_type;
};

// The factory data of each row as a whole image, made once.
const Bytes& FactoryImage(size_t index) {
  static std::vector<Bytes> images(fuzzsupport::CalibCases().size());
  if (images[index].empty())
    images[index] = fuzzsupport::CalibDefaultsImage(fuzzsupport::CalibCases()[index]);
  return images[index];
}

Input Read(const uint8_t* data, size_t size) {
  testsupport::ByteReader reader(data, size);
  Input input{};
  const size_t index = reader.U8() % fuzzsupport::CalibCases().size();
  input.calib_case = &fuzzsupport::CalibCases()[index];
  input.flags = reader.U8();
  input.page = reader.U8();
  const uint16_t offset = reader.U16();
  const Bytes overlay = reader.Rest();
  const SizeClass size_class = static_cast<SizeClass>(input.flags & kSizeClass);
  const Bytes background =
      (input.flags & kErased) != 0 ? Bytes(kImageSize, 0xFF) : FactoryImage(index);
  static constexpr uint32_t kClassSize[] = {kImageSize, 0xFF00, 0x4000};
  static constexpr uint32_t kClassType[] = {CALIB_DATA_WHOLE_EEPROM, CALIB_DATA_MODES_AND_PARTITION,
                                            CALIB_DATA_CAMERA_MODES};
  if (size_class == kDump) {
    // A dump is as long as the camera's file: up to the end of the bytes given.
    input.image = background;
    input.image.resize(offset + overlay.size(), 0xFF);
    input.data_type = CALIB_DATA_WHOLE_EEPROM;
  } else {
    input.image.assign(background.begin(), background.begin() + kClassSize[size_class]);
    input.data_type = kClassType[size_class];
  }
  for (size_t i = 0; i < overlay.size() && offset + i < input.image.size(); ++i)
    input.image[offset + i] = overlay[i];
  return input;
}

void Load(CalibDataStructureConverter& converter, const Input& input) {
  if ((input.flags & kFromFile) != 0) {
    const std::string file = g_scratch->File("eeprom.bin");
    fuzzsupport::WriteBytes(file, input.image);
    converter.ReadRawData(file.c_str(), input.data_type);
  } else {
    converter.SetRawData(input.image.empty() ? nullptr : input.image.data(),
                         static_cast<uint32_t>(input.image.size()), input.data_type);
  }
}

Bytes WholeImage(CalibDataStructureConverter& converter) {
  Bytes image(kImageSize);
  converter.GetRawData(image.data(), kImageSize, CALIB_DATA_WHOLE_EEPROM);
  return image;
}

// The packed image read by a fresh converter for `cpu` must unpack into the
// values the pages held.
void CheckReadsBack(const CalibCase& calib_case, const std::string& cpu, const Bytes& image,
                    const CalibDataDesc& description, const CalibPages& pages) {
  CalibDataStructureConverter reader;
  fuzzsupport::PrepareConverter(reader, calib_case.model, cpu, cpu);
  reader.SetRawData(image.data(), kImageSize, CALIB_DATA_WHOLE_EEPROM);
  reader.UnpackSensorModesData();
  fuzzsupport::CheckSameValues(kHarness, "packed image read back", description, pages,
                               reader.GetPages());
}

// Bytes between the end of the modes table and the end of the image, leaving
// out the partition record when a step rewrote it.
void CheckOutsideModesTable(const CalibDataDesc& description, const Bytes& loaded,
                            const Bytes& written, bool partition_rewritten) {
  const size_t table_end =
      static_cast<size_t>(description.pages_count) * description.packed_page_size;
  if (std::equal(loaded.begin() + table_end, loaded.end(), written.begin() + table_end)) return;
  for (size_t i = table_end; i < kImageSize; ++i) {
    if (partition_rewritten && i >= kPartitionOffset && i < kPartitionOffset + kRecordSize)
      continue;
    if (loaded[i] != written[i])
      fuzzsupport::CheckFailed(
          "%s: byte 0x%zX outside the modes table changed from 0x%02X to 0x%02X", kHarness, i,
          loaded[i], written[i]);
  }
}

// The extraction of an image file, or the conversion of a camera's dump.
void Extract(const Input& input) {
  const CalibCase& calib_case = *input.calib_case;
  const bool dump = (input.flags & kSizeClass) == kDump;
  CalibDataStructureConverter converter;
  converter.AllocateCacheIfNeeded();
  if (dump) converter.CreatePartition();
  fuzzsupport::PrepareConverter(converter, calib_case.model, calib_case.cpu_version,
                                calib_case.cpu_version);
  if (!dump) converter.SetCameraCalibDataVersion(calib_case.eeprom_version.c_str());
  Load(converter, input);
  const Bytes loaded = WholeImage(converter);
  converter.UnpackSensorModesData();
  if ((input.flags & kSummaryText) != 0)
    converter.WriteUnpackedCalibData(g_scratch->File("calib.txt").c_str(), false);
  if ((input.flags & kSummaryCsv) != 0)
    converter.WriteUnpackedCalibData(g_scratch->File("calib.csv").c_str(), true);
  if ((input.flags & kFieldFiles) != 0) {
    converter.WriteUnpackedCalibDataCsv(g_scratch->File("fields.csv").c_str());
    try {
      converter.WriteUnpackedPageData(g_scratch->File("page.txt").c_str(), input.page);
      converter.WritePackedPageData(g_scratch->File("page.bin").c_str(), input.page);
    } catch (const TextException&) {
      if (input.page < converter.GetPages().size()) throw;
    }
  }
  const bool rewritten = !converter.IsPartitionValid();
  if (rewritten) {
    converter.CreatePartition();
    converter.SetCameraCalibDataVersion(calib_case.eeprom_version.c_str());
    if (input.data_type != CALIB_DATA_CAMERA_MODES)
      converter.WriteRawData(g_scratch->File("image.bin").c_str(), input.data_type);
  }
  const CalibDataDesc description = fuzzsupport::ConverterDescription(converter);
  const Bytes written = WholeImage(converter);
  CheckOutsideModesTable(description, loaded, written, rewritten);
  CheckReadsBack(calib_case, calib_case.cpu_version, written, description, converter.GetPages());
}

// The data upgrade before a new CPU firmware is written, on the camera's image.
void Upgrade(const Input& input) {
  const CalibCase& calib_case = *input.calib_case;
  std::vector<const CalibCase*> same_model;
  for (const CalibCase& other : fuzzsupport::CalibCases())
    if (other.model == calib_case.model) same_model.push_back(&other);
  const std::string& prepared = same_model[input.page % same_model.size()]->cpu_version;

  CalibDataStructureConverter converter;
  fuzzsupport::PrepareConverter(converter, calib_case.model, calib_case.cpu_version, prepared);
  Load(converter, input);
  if (!converter.IsPartitionValid()) {
    converter.CreatePartition();
    converter.SetCalibrationDataStructureVersion(
        converter.GetEepromDataStructVersionForCurrentCpu());
    converter.SetCameraModeDefaultsVersion(converter.GetCameraModeDefaultsVersionForCurrentCpu());
  }
  if (!converter.IsDataUpgradeNeeded() || !converter.IsDataUpgradePossible()) return;
  converter.SetUpdateInProgressFlag(1);
  const Bytes loaded = WholeImage(converter);
  converter.UnpackSensorModesData();
  {
    const fuzzsupport::ScopedWorkingDirectory backups(g_scratch->path());
    converter.UpgradeData();
  }
  const CalibDataDesc description = fuzzsupport::ConverterDescription(converter);
  const CalibPages upgraded = fuzzsupport::CopyPages(converter.GetPages());
  converter.PackSensorModesData();
  converter.SetUpdateInProgressFlag(0);
  const Bytes written = WholeImage(converter);

  CalibDataStructureConverter target;
  fuzzsupport::PrepareConverter(target, calib_case.model, prepared, prepared);
  if (written[kStructureVersionByte] != target.GetStructureVersion() ||
      written[kDefaultsVersionByte] != target.GetDefaultsVersion())
    Fail("the upgraded partition names other versions than the new firmware's");
  CheckOutsideModesTable(description, loaded, written, true);
  CheckReadsBack(calib_case, prepared, written, description, upgraded);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  fuzzsupport::FixLocalTime();
  g_scratch = std::make_unique<fuzzsupport::ScratchDirectory>();
  std::atexit([] { g_scratch.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input input = Read(data, size);
  try {
    if ((input.flags & kUpgrade) != 0)
      Upgrade(input);
    else
      Extract(input);
  } catch (const TextException&) {
    // The converter refuses what it cannot read; the caller reports it.
  }
  g_scratch->Clean();
  return 0;
}
