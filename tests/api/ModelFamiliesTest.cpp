// The model-family table: what each name implies, and its agreement with the
// converter's compatibility table on the CPU that carries the calibration data.
#include "firmware/update/fw_update_lib/api/ModelFamilies.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "data_updaters/CalibCompatibilityTable.h"

namespace {

TEST(ModelFamilies, EachTraitComesFromTheFirstRowThatStatesIt) {
  struct Case {
    const char* name;
    std::optional<BootloaderTypes> bootloaders;
    std::optional<uint32_t> cpu1_image_size;
    int32_t boot_cpu;
    bool reopen;
  };
  const BootloaderTypes kTr{2, 1};
  const BootloaderTypes kTv{4, 3};
  const BootloaderTypes kOwn{kNoBootloader, 5};
  const Case cases[] = {
      {"TV620YV-LN-HC-PW-ZMB", kOwn, 0xFC00, 1, false},
      {"TV730KT-DQ-N8J5-RR-K2W", kOwn, 0xFC00, 1, false},
      // Only the whole name makes a model of its own.
      {"TV620YV-LN-HC-PW-ZMB2", kTv, 0xFC00, 1, false},
      {"TV730YV-LN-HC-PW-ZMB", kTv, 0xFC00, 1, false},
      {"TV450KT-LN-W", kTv, 0xFC00, 1, false},
      {"TV100", kTv, std::nullopt, 1, false},
      {"TR083KT-Q4-RSE", kTr, std::nullopt, 2, true},
      {"TR", kTr, std::nullopt, 2, true},
      // The CPU1 image size goes by the name holding the family anywhere; the
      // bootloaders and the boot CPU by its beginning.
      {"XTV450", std::nullopt, 0xFC00, 1, false},
      {"TRTV620", kTr, 0xFC00, 2, true},
      {"TVTR083", kTv, std::nullopt, 1, false},
      {"tr083", std::nullopt, std::nullopt, 1, false},
      {"TestCam01", std::nullopt, std::nullopt, 1, false},
      {"", std::nullopt, std::nullopt, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelTraits traits = FindModelTraits(c.name);
    ASSERT_EQ(traits.bootloaders.has_value(), c.bootloaders.has_value());
    if (c.bootloaders) {
      EXPECT_EQ(traits.bootloaders->aux_type, c.bootloaders->aux_type);
      EXPECT_EQ(traits.bootloaders->main_type, c.bootloaders->main_type);
    }
    EXPECT_EQ(traits.cpu1_image_size, c.cpu1_image_size);
    EXPECT_EQ(traits.boot_cpu, c.boot_cpu);
    EXPECT_EQ(traits.reopen_after_reset, c.reopen);
  }
}

// The converter names the CPU that carries each model's calibration data; the
// family table's boot CPU must be the same one, or the firmware-ok mark and
// the EEPROM upgrade would be taken for different CPUs.
TEST(ModelFamilies, BootCpuIsTheCpuTheConverterKeepsTheCalibrationDataIn) {
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    // The literal beginning of the row's pattern ("^TV450.*T-LN-W.*": TV450).
    std::string model;
    for (const char* c = row.model_pattern + 1; std::isalnum(static_cast<unsigned char>(*c)); ++c)
      model += *c;
    SCOPED_TRACE(row.model_pattern);
    ASSERT_FALSE(model.empty());
    EXPECT_EQ(static_cast<int32_t>(row.associated_fw_type), FindModelTraits(model).boot_cpu);
  }
}

}  // namespace
