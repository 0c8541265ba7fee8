#pragma once
// What the calibration harnesses and their seeds share: one case per row of
// the compatibility table (a model name the row's pattern finds, the row's CPU
// firmware and data versions), the row's factory data as a whole EEPROM image,
// the entries of a page that packing keeps, and a working directory for the
// files and backups the converter writes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data_updaters/CalibDataDesc.h"
#include "data_updaters/CalibDataStructureConverter.h"

namespace fuzzsupport {

struct CalibCase {
  std::string model;
  std::string cpu_version;     // the row's lowest CPU firmware version
  std::string eeprom_version;  // the row's structure and defaults versions, "SS.DD"
  CalibDataDesc row;
};

// One case per row of the built-in table, in the table's order.
const std::vector<CalibCase>& CalibCases();

// The flags byte of a calib_image input (the harness describes the layout).
namespace calib_image_flags {
enum SizeClass : uint8_t { kWhole, kModesAndPartition, kModesTable, kDump };
inline constexpr uint8_t kSizeClass = 0x03;
inline constexpr uint8_t kFromFile = 0x04;
inline constexpr uint8_t kErased = 0x08;
inline constexpr uint8_t kUpgrade = 0x10;
// The files of the extraction, each over every page.
inline constexpr uint8_t kSummaryText = 0x20;
inline constexpr uint8_t kSummaryCsv = 0x40;
inline constexpr uint8_t kFieldFiles = 0x80;
}  // namespace calib_image_flags

// A whole 64 KiB image: the mode defaults of (model, structure, defaults) at
// offset 0, 0xFF elsewhere, and a partition record naming those versions.
std::vector<uint8_t> CalibDefaultsImage(const std::string& model, uint8_t structure,
                                        uint8_t defaults);
std::vector<uint8_t> CalibDefaultsImage(const CalibCase& calib_case);

// The same image with a camera's own calibration in it: every named field of
// 1 to 16 bits on every page differs from its default, so that an upgrade has
// values to carry.
std::vector<uint8_t> CalibCalibratedImage(const std::string& model, uint8_t structure,
                                          uint8_t defaults);

// The model set and both CPU firmware versions, as the EEPROM operations
// prepare a converter.
void PrepareConverter(CalibDataStructureConverter& converter, const std::string& model,
                      const std::string& current, const std::string& prepared);

// The structure description of the versions the converter holds now.
CalibDataDesc ConverterDescription(CalibDataStructureConverter& converter);

// Copies of a converter's pages, kept while it packs or changes its own.
CalibPages CopyPages(const CalibPages& pages);

// The indexes of the entries of a page that the description's packing stores:
// the bit chain and the words (not the entries some families never pack).
std::vector<size_t> PackedEntries(const CalibDataDesc& description);

// Aborts naming the first packed entry whose value differs between two sets
// of pages of the same description.
void CheckSameValues(const char* harness, const char* what, const CalibDataDesc& description,
                     const CalibPages& expected, const CalibPages& actual);

// A scratch directory, memory-backed where the machine has one, for the files
// the converter writes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  // Removes everything an input left behind.
  void Clean() const;

 private:
  std::filesystem::path dir_;
};

// Makes a directory the working directory while it lives: the upgrade writes
// its backups below the working directory, and the fuzzer's own paths (corpus,
// artifacts) are relative to the one it was started in.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& dir);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes);

}  // namespace fuzzsupport
