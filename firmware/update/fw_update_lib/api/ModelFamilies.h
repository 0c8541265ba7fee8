#pragma once
// What a camera's model family implies for the work around its firmware: its
// bootloaders, the part of its CPU1 file a dump reads, the CPU that boots it
// and whether it leaves the bus while that CPU restarts. A new family is one
// row of the table; no other code tests a model name's letters.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The bootloader types of one kind of camera.
struct BootloaderTypes {
  int32_t aux_type;  // kNoBootloader: the camera has no aux bootloader
  int32_t main_type;
};
inline constexpr int32_t kNoBootloader = 0;

// How a row's name is found in a model name.
enum class ModelMatch {
  kWholeName,  // the model name is the row's name
  kPrefix,     // the model name begins with it
  kContains,   // the model name holds it anywhere
};

// One family. A model may belong to several rows (a TV450 camera to "TV450"
// and to "TV"): each trait comes from the first matching row that states it,
// so the more particular rows stand first.
struct ModelFamily {
  const char* name = nullptr;
  ModelMatch match = ModelMatch::kPrefix;
  std::optional<BootloaderTypes> bootloaders = std::nullopt;
  // How much of "File_FW_CPU1" a dump reads, whatever the file's stored size.
  std::optional<uint32_t> cpu1_image_size = std::nullopt;
  // The CPU that boots the camera: its firmware carries the firmware-ok mark,
  // and it carries the calibration data (the converter's association of the
  // family's models names the same CPU).
  std::optional<int32_t> boot_cpu = std::nullopt;
  // The camera leaves the bus while its boot CPU restarts after programming.
  std::optional<bool> reopen_after_reset = std::nullopt;
};

// What the rows say of one model name.
struct ModelTraits {
  std::optional<BootloaderTypes> bootloaders;  // none: no family defines them
  std::optional<uint32_t> cpu1_image_size;     // none: a dump reads the stored size
  int32_t boot_cpu = 1;
  bool reopen_after_reset = false;
};

// The rows, most particular first.
std::span<const ModelFamily> GetModelFamilies();

// The traits of `name`: a camera's name, or for the reopening after a reset
// the --model option, which decides it there.
ModelTraits FindModelTraits(std::string_view name);
