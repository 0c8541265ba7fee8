// Writes the TV450 mode-defaults images (see data_updaters/defaults/README.md):
//   tv450_defaults_generator OUT_DIR
// Each image is the packed camera modes table of one defaults version: every
// page starts from the field template, takes the version's factory settings and
// carries its own mode identifier.

#include <cstdio>
#include <string>
#include <vector>

#include "Tv450Definitions.h"
#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/CalibFactoryData.h"

namespace {

// Each version keeps the settings of the one before and adds its own.
const std::vector<FactorySetting> kV21 = {
    {"297 PGA_GAIN_T", 11},  // gain 1.4 on both readout chains
    {"124 PGA_GAIN_B", 11},
};
const std::vector<FactorySetting> kV22 = {
    {" 51 VRAMP_SLOPE", 31},  // ramp retuned for the faster ADC clock
    {"VLDC", 2050},           // 2.050 V
};
const std::vector<FactorySetting> kV23 = {
    {"HDR_GAIN", 4500},
    {"FFC_OT", 1024},
    {"FFC_OB", 1024},
};

std::vector<FactorySetting> Join(std::initializer_list<const std::vector<FactorySetting>*> parts) {
  std::vector<FactorySetting> all;
  for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

void WriteTv450(const std::string& dir) {
  const FactoryTemplate fields(
      std::vector<calib_field_t>(kTv450FieldTemplate, kTv450FieldTemplate + kTv450FieldsCount));
  const struct {
    const char* file_name;
    std::vector<FactorySetting> settings;
  } versions[] = {
      {"TV450KT_LN_V2_1.bin", Join({&kV21})},
      {"TV450KT_LN_V2_2.bin", Join({&kV21, &kV22})},
      {"TV450KT_LN_V2_3.bin", Join({&kV21, &kV22, &kV23})},
  };
  for (const auto& version : versions)
    WriteFactoryFile(
        dir, version.file_name,
        FactoryModeDefaults(fields, 128, kSchemeAPageSize, PackSchemeA, version.settings));
}
}  // namespace

int main(int argc, char** argv) {
  return FactoryMain(argc, argv, WriteTv450);
}
