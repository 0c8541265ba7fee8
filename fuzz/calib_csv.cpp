// CSV files a calibration engineer edits: the insertion of a CSV into the
// model's factory defaults, a patch file applied to an EEPROM image, and CSV
// updates of a range or a list of pages, for every row of the compatibility
// table.
//
// Input:
//   byte 0   the case: a row of the compatibility table (CalibCases)
//   byte 1   the form: 0 insert into the factory defaults, 1 patch an image,
//            2 update pages first to last, 3 update the pages of a list
//   byte 2   first page (signed) or the first listed page
//   byte 3   last page (signed) or the second listed page
//   rest     the CSV file
//
// Pages the update may not touch keep every field; the fields of the packed
// image the insertion writes read back as the update left them.

#include <cstdint>
#include <cstdlib>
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

constexpr const char* kHarness = "calib csv";

enum Form : uint8_t { kInsert, kPatch, kRange, kList, kFormCount };

std::unique_ptr<fuzzsupport::ScratchDirectory> g_scratch;

// The calibrated image of each case, written once: the images patch files edit.
std::vector<std::string> g_image_files;

bool Touchable(Form form, int32_t first, int32_t last, uint32_t page) {
  if (form == kRange)
    return static_cast<int64_t>(page) >= first && static_cast<int64_t>(page) <= last;
  if (form == kList)
    return page == static_cast<uint32_t>(static_cast<uint8_t>(first)) ||
           page == static_cast<uint32_t>(static_cast<uint8_t>(last));
  return true;
}

void CheckUntouchedPages(Form form, int32_t first, int32_t last, const CalibPages& before,
                         const CalibPages& after) {
  for (size_t p = 0; p < before.size() && p < after.size(); ++p) {
    if (Touchable(form, first, last, static_cast<uint32_t>(p))) continue;
    const std::vector<calib_field_t>& was = before[p]->unpacked_data;
    const std::vector<calib_field_t>& is = after[p]->unpacked_data;
    for (size_t i = 0; i < was.size() && i < is.size(); ++i)
      if (was[i].value != is[i].value)
        fuzzsupport::CheckFailed("%s: page %zu outside the update changed (entry %zu)", kHarness, p,
                                 i);
  }
}

// Whether the update went through; a refused line ends it where it stands.
bool Update(CalibDataStructureConverter& converter, Form form, int32_t first, int32_t last,
            const std::string& csv_file) {
  try {
    if (form == kRange) {
      converter.UpdatePagesFromCsv(csv_file.c_str(), first, last);
    } else if (form == kList) {
      const std::vector<uint32_t> pages = {static_cast<uint8_t>(first), static_cast<uint8_t>(last)};
      converter.UpdatePagesFromCsv(csv_file.c_str(), pages);
    } else {
      converter.UpdateAllPagesFromCsv(csv_file.c_str());
    }
    return true;
  } catch (const TextException&) {
  } catch (const std::invalid_argument&) {
    // A number cell that holds no number fails as the string conversion does.
  } catch (const std::out_of_range&) {
  }
  return false;
}

void Run(uint32_t index, Form form, int32_t first, int32_t last, const std::string& csv_file) {
  const CalibCase& calib_case = fuzzsupport::CalibCases()[index];
  const std::string& cpu = calib_case.cpu_version;
  CalibDataStructureConverter converter;
  converter.AllocateCacheIfNeeded();
  converter.CreatePartition();
  fuzzsupport::PrepareConverter(converter, calib_case.model, cpu, cpu);
  if (form == kInsert) {
    converter.UnpackSensorModesDefaultsData();
  } else {
    converter.ReadRawData(g_image_files[index].c_str(), CALIB_DATA_WHOLE_EEPROM);
    converter.UnpackSensorModesData();
  }
  const CalibPages before = fuzzsupport::CopyPages(converter.GetPages());
  const bool updated = Update(converter, form, first, last, csv_file);
  CheckUntouchedPages(form, first, last, before, converter.GetPages());
  if (!updated) return;

  const CalibDataDesc description = fuzzsupport::ConverterDescription(converter);
  const CalibPages result = fuzzsupport::CopyPages(converter.GetPages());
  converter.PackSensorModesData();
  const std::string output = g_scratch->File("inserted.bin");
  converter.WriteRawData(output.c_str(), CALIB_DATA_WHOLE_EEPROM);
  CalibDataStructureConverter reader;
  fuzzsupport::PrepareConverter(reader, calib_case.model, cpu, cpu);
  reader.ReadRawData(output.c_str(), CALIB_DATA_WHOLE_EEPROM);
  reader.UnpackSensorModesData();
  fuzzsupport::CheckSameValues(kHarness, "inserted image read back", description, result,
                               reader.GetPages());
}

// A byte as a two's complement number: a range may start below page 0.
int32_t SignedByte(uint8_t byte) {
  return byte < 0x80 ? byte : static_cast<int32_t>(byte) - 0x100;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  g_scratch = std::make_unique<fuzzsupport::ScratchDirectory>();
  std::atexit([] { g_scratch.reset(); });
  for (const CalibCase& calib_case : fuzzsupport::CalibCases()) {
    g_image_files.push_back(g_scratch->File("image" + std::to_string(g_image_files.size())));
    fuzzsupport::WriteBytes(
        g_image_files.back(),
        fuzzsupport::CalibCalibratedImage(calib_case.model, calib_case.row.structure_version,
                                          calib_case.row.defaults_version));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::ByteReader input(data, size);
  const uint32_t index = input.U8() % fuzzsupport::CalibCases().size();
  const Form form = static_cast<Form>(input.U8() % kFormCount);
  const int32_t first = SignedByte(input.U8());
  const int32_t last = SignedByte(input.U8());
  const std::string csv_file = g_scratch->File("update.csv");
  fuzzsupport::WriteBytes(csv_file, input.Rest());
  try {
    Run(index, form, first, last, csv_file);
  } catch (const TextException& e) {
    // Only the update may fail: loading the row's own data, packing and reading
    // the result back may not.
    fuzzsupport::CheckFailed("%s: %s", kHarness, e.what());
  }
  return 0;
}
