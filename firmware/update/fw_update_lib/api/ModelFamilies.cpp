#include "firmware/update/fw_update_lib/api/ModelFamilies.h"

namespace {

// The CPU1 file of these cameras keeps its image in the first 63 KiB.
constexpr uint32_t kCpu1ImageSize = 0xFC00;

constexpr ModelFamily kModelFamilies[] = {
    // Two models with a main bootloader only, of a type of their own.
    {.name = "TV620YV-LN-HC-PW-ZMB",
     .match = ModelMatch::kWholeName,
     .bootloaders = BootloaderTypes{kNoBootloader, 5}},
    {.name = "TV730KT-DQ-N8J5-RR-K2W",
     .match = ModelMatch::kWholeName,
     .bootloaders = BootloaderTypes{kNoBootloader, 5}},
    {.name = "TV450", .match = ModelMatch::kContains, .cpu1_image_size = kCpu1ImageSize},
    {.name = "TV620", .match = ModelMatch::kContains, .cpu1_image_size = kCpu1ImageSize},
    {.name = "TV730", .match = ModelMatch::kContains, .cpu1_image_size = kCpu1ImageSize},
    // The TR family boots from CPU2, and its USB cameras leave the bus while it
    // restarts.
    {.name = "TR",
     .match = ModelMatch::kPrefix,
     .bootloaders = BootloaderTypes{2, 1},
     .boot_cpu = 2,
     .reopen_after_reset = true},
    {.name = "TV",
     .match = ModelMatch::kPrefix,
     .bootloaders = BootloaderTypes{4, 3},
     .boot_cpu = 1,
     .reopen_after_reset = false},
};

bool Matches(const ModelFamily& row, std::string_view name) {
  switch (row.match) {
    case ModelMatch::kWholeName:
      return name == row.name;
    case ModelMatch::kPrefix:
      return name.starts_with(row.name);
    case ModelMatch::kContains:
      return name.find(row.name) != std::string_view::npos;
  }
  return false;
}

}  // namespace

std::span<const ModelFamily> GetModelFamilies() {
  return kModelFamilies;
}

ModelTraits FindModelTraits(std::string_view name) {
  std::optional<int32_t> boot_cpu;
  std::optional<bool> reopen;
  ModelTraits traits;
  for (const ModelFamily& row : kModelFamilies) {
    if (!Matches(row, name)) continue;
    if (!traits.bootloaders) traits.bootloaders = row.bootloaders;
    if (!traits.cpu1_image_size) traits.cpu1_image_size = row.cpu1_image_size;
    if (!boot_cpu) boot_cpu = row.boot_cpu;
    if (!reopen) reopen = row.reopen_after_reset;
  }
  traits.boot_cpu = boot_cpu.value_or(traits.boot_cpu);
  traits.reopen_after_reset = reopen.value_or(traits.reopen_after_reset);
  return traits;
}
