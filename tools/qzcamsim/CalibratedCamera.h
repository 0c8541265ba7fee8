#pragma once
// What a camera of a model with calibration data carries: its "File_EEPROM1"
// image at a structure version, the CPU that runs the data, and its device
// unit with the bootloader versions. Made with the converter's definitions.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qzcamsim {

// The whole 64 KiB EEPROM image of `model` at structure version S.D ("S.D"):
// the version's factory mode defaults, a partition record naming S.D, the rest
// erased. With `calibrated` a few calibration words of every page differ from
// their defaults, as a calibrated camera's do. Throws std::runtime_error for a
// model or version the converter has no definition of.
std::vector<uint8_t> MakeEepromImage(const std::string& model, const std::string& version,
                                     bool calibrated);

// The lowest CPU firmware version whose compatibility row holds data version
// S.D of `model`.
std::string CpuVersionOfEepromVersion(const std::string& model, const std::string& version);

// Settings of a camera of `model` running CPU firmware `cpu_version` (empty:
// unchanged): the version its calibration CPU reports, and the bootloader
// registers of that CPU's device unit. Throws for a model without calibration
// data.
void SetCalibratedCameraSettings(nlohmann::json& settings, const std::string& model,
                                 const std::string& cpu_version);

}  // namespace qzcamsim
