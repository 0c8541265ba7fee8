#pragma once
// Pieces of the factory data generators (models/<family>/Generate*.cpp), never
// part of the converter: field templates built from readable lists, and the data
// files a family keeps in its defaults/ folder (templates and grids as C
// initializer lists, mode-defaults images, texts).

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "data_updaters/CalibDataDesc.h"

// One template entry as a generator lists it.
struct FactoryField {
  std::string name;
  uint32_t width;
  uint32_t kind;
  uint32_t value;
  std::string comment = {};  // empty: none
};

// Prints `message` and ends the generator with exit code 1.
[[noreturn]] void FactoryFail(const std::string& message);

// A field template: the bit chain (first field on the highest bits), the words
// and, for the 512-byte page family, entries that are never packed; each list
// ends with a terminator.
class FactoryTemplate {
 public:
  FactoryTemplate(const std::vector<FactoryField>& chain, const std::vector<FactoryField>& words,
                  const std::vector<FactoryField>& unpacked = {});
  // A copy of an existing template (its texts stay where they are).
  explicit FactoryTemplate(const std::vector<calib_field_t>& fields);
  // The entries point into the object's own texts.
  FactoryTemplate(const FactoryTemplate&) = delete;
  FactoryTemplate& operator=(const FactoryTemplate&) = delete;

  const std::vector<calib_field_t>& Fields() const { return fields_; }
  // The index of the entry named `name`, or of the chain field numbered
  // "<n> name"; the generator fails when there is none.
  uint16_t Index(const std::string& name) const;
  uint32_t ChainFields() const;
  uint32_t ChainBits(uint32_t width_mask) const;
  uint32_t Words() const;
  // Fails unless the template has this shape.
  void Expect(uint32_t chain_fields, uint32_t chain_bits, uint32_t words, uint32_t fields,
              uint32_t width_mask = 0xFF) const;

 private:
  void Add(const FactoryField& field);
  void AddEnd();
  std::deque<std::string> texts_;
  std::vector<calib_field_t> fields_;
  std::map<std::string, uint16_t> bare_names_;
};

// `count` fields named by `format` with their number 0, 1, ..., all of one
// width, kind and value.
std::vector<FactoryField> FactoryBlock(const char* format, uint32_t count, uint32_t width,
                                       uint32_t kind = 0, uint32_t value = 0);
// Appends the list's fields to `chain`.
void FactoryAppend(std::vector<FactoryField>& chain, const std::vector<FactoryField>& fields);
// Ends `chain` with one reserved field "No use" over the bits left to `bits`, and
// fails unless that makes `fields` fields.
void FactoryFillChain(std::vector<FactoryField>& chain, uint32_t fields, uint32_t bits);

// Names chain fields "%3d <name>" by their lowest chain bit, the first field
// holding the highest bits of `total_bits`.
std::vector<FactoryField> NumberedChain(const std::vector<FactoryField>& chain,
                                        uint32_t total_bits);

// A default of one version: the stored value of a field on page p is
// value + step * p.
struct FactorySetting {
  std::string name;
  uint32_t value;
  uint32_t step = 0;
};

// The packed camera modes table: every page the template with the settings
// (applied in order) and Mode_ID 0x5A00 + p, packed with `pack`.
std::string FactoryModeDefaults(const FactoryTemplate& fields, uint32_t pages, uint32_t page_size,
                                void (*pack)(uint8_t*, const calib_field_t*),
                                const std::vector<FactorySetting>& settings);

// The unpacked fields of page `page` of such a table, before packing.
std::vector<calib_field_t> FactoryPageFields(const FactoryTemplate& fields, uint32_t page,
                                             const std::vector<FactorySetting>& settings);

// The template as C initializers, one entry a line.
std::string FactoryTemplateText(const FactoryTemplate& fields);
// A summary grid as C initializers, one grid row a line.
std::string FactoryGridText(const std::vector<uint16_t>& grid, uint32_t columns);
// The grid of template indices for cell names listed row by row; an empty name
// is an empty cell (the index of the chain's terminator).
std::vector<uint16_t> FactoryGrid(const FactoryTemplate& fields,
                                  const std::vector<std::string>& names);

// The names of a list of fields.
std::vector<std::string> FactoryNames(const std::vector<FactoryField>& fields);
// Grid cells row by row: `chain_columns` chain cells, then `word_columns` word
// cells a row, as many rows as the word cells fill.
std::vector<std::string> FactoryGridCells(const std::vector<std::string>& chain_cells,
                                          const std::vector<std::string>& word_cells,
                                          uint32_t chain_columns, uint32_t word_columns);

// One defaults version: its image file and its changes over the version before.
struct FactoryVersion {
  const char* file_name;
  std::vector<FactorySetting> changes;
};
// Writes the images of versions that each keep the defaults of the one before
// and change a few.
void WriteFactoryVersions(const std::string& dir, const FactoryTemplate& fields, uint32_t pages,
                          uint32_t page_size, void (*pack)(uint8_t*, const calib_field_t*),
                          const std::vector<FactoryVersion>& versions);

// Writes `content` to dir/name and prints the path; fails on any error.
void WriteFactoryFile(const std::string& dir, const std::string& name, const std::string& content);

// A generator's main: "<program> OUT_DIR" writes the family's files with
// `write`; anything else prints the usage and returns 2.
int FactoryMain(int argc, char** argv, void (*write)(const std::string& dir));
