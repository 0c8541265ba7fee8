#pragma once
// What the end-to-end tests read out of a camera's EEPROM image: the partition
// record's versions and flag, the values of every page, and what the upgrade
// rules make of a calibrated image. The pages are read with the converter's
// definitions; the rules are stated here again, step by step.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data_updaters/CalibDataPage.h"
#include "data_updaters/CalibDataStructureConverter.h"

namespace e2e {

constexpr size_t kRecordOffset = 0xFE00;
constexpr size_t kImageSize = 0x10000;

struct Record {
  bool valid = false;
  int structure = -1;
  int defaults = -1;
  int in_progress = -1;
};

inline Record ReadRecord(const std::string& image) {
  if (image.size() < kRecordOffset + 180) return {};
  auto byte = [&](size_t at) { return static_cast<uint8_t>(image[kRecordOffset + at]); };
  return {byte(0) == 0xCA && byte(1) == 0x1B, byte(116), byte(117), byte(42)};
}

// One page: each field's name and value.
using PageValues = std::vector<std::pair<std::string, uint32_t>>;

inline PageValues Values(const std::vector<calib_field_t>& fields) {
  PageValues values;
  for (const calib_field_t& field : fields)
    values.emplace_back(field.name != nullptr ? field.name : "", field.value);
  return values;
}

inline CalibDataDesc Definition(const std::string& model, uint8_t structure, uint8_t defaults) {
  CalibDataDesc desc{};
  EXPECT_TRUE(
      CalibDataStructureConverter::GetCurrentCalibInfo(&desc, model.c_str(), structure, defaults));
  return desc;
}

// The pages of a whole image whose data has version S.D.
inline std::vector<PageValues> ImagePages(const std::string& model, uint8_t structure,
                                          uint8_t defaults, const std::string& image) {
  const CalibDataDesc desc = Definition(model, structure, defaults);
  std::vector<PageValues> pages;
  for (uint32_t p = 0; p < desc.pages_count; ++p) {
    std::vector<calib_field_t> fields(desc.field_template, desc.field_template + desc.fields_count);
    desc.Unpack(reinterpret_cast<const uint8_t*>(image.data()) + p * desc.packed_page_size,
                fields.data());
    pages.push_back(Values(fields));
  }
  return pages;
}

// The factory defaults of version S.D.
inline std::vector<PageValues> DefaultPages(const std::string& model, uint8_t structure,
                                            uint8_t defaults) {
  CalibPages pages;
  CalibDataStructureConverter::LoadAndUnpackDstModeDefaults(
      model.c_str(), Definition(model, structure, defaults), pages);
  std::vector<PageValues> values;
  for (const auto& page : pages) values.push_back(Values(page->unpacked_data));
  return values;
}

using Version = std::pair<uint8_t, uint8_t>;

// The pages an upgrade along `path` (the data's version first) makes of
// `pages`, by the rule of each step: a field takes the new default unless a
// field of its name held a value other than the old default, which it keeps.
// (For models without forced defaults and page mappings.)
inline std::vector<PageValues> Upgraded(const std::string& model, std::vector<PageValues> pages,
                                        const std::vector<Version>& path) {
  for (size_t step = 1; step < path.size(); ++step) {
    const std::vector<PageValues> old_defaults =
        DefaultPages(model, path[step - 1].first, path[step - 1].second);
    std::vector<PageValues> next = DefaultPages(model, path[step].first, path[step].second);
    for (size_t p = 0; p < next.size(); ++p) {
      for (auto& [name, value] : next[p]) {
        if (name.empty()) continue;
        for (size_t j = 0; j < pages[p].size(); ++j) {
          const uint32_t source = pages[p][j].second;
          if (pages[p][j].first == name && source != old_defaults[p][j].second && source != value)
            value = source;
        }
      }
    }
    pages = std::move(next);
  }
  return pages;
}

// How many fields of `pages` hold other values than `defaults`.
inline size_t Calibrated(const std::vector<PageValues>& pages,
                         const std::vector<PageValues>& defaults) {
  size_t count = 0;
  for (size_t p = 0; p < pages.size(); ++p)
    for (size_t i = 0; i < pages[p].size(); ++i)
      count += pages[p][i].second != defaults[p][i].second ? 1 : 0;
  return count;
}

}  // namespace e2e
