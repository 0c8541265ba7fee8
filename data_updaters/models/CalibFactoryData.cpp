#include "CalibFactoryData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data_updaters/CalibPacking.h"
#include "platform/files.h"

namespace {

std::string Quoted(const char* text) {
  if (text == nullptr) return "nullptr";
  std::string quoted = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') quoted += '\\';
    quoted += *c;
  }
  return quoted + "\"";
}

std::string Format(const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

calib_field_t* FindField(std::vector<calib_field_t>& fields, const std::string& name) {
  for (calib_field_t& field : fields)
    if (field.name != nullptr && name == field.name) return &field;
  return nullptr;
}

}  // namespace

void FactoryFail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

FactoryTemplate::FactoryTemplate(const std::vector<FactoryField>& chain,
                                 const std::vector<FactoryField>& words,
                                 const std::vector<FactoryField>& unpacked) {
  for (const FactoryField& field : chain) Add(field);
  AddEnd();
  for (const FactoryField& field : words) Add(field);
  AddEnd();
  if (unpacked.empty()) return;
  for (const FactoryField& field : unpacked) Add(field);
  AddEnd();
}

FactoryTemplate::FactoryTemplate(const std::vector<calib_field_t>& fields) : fields_(fields) {}

void FactoryTemplate::Add(const FactoryField& field) {
  // A default wider than its field cannot be packed: the images would hold
  // other values than the template the converter falls back on.
  if (field.width < 32 && (field.value >> field.width) != 0)
    FactoryFail("the default " + std::to_string(field.value) + " of \"" + field.name +
                "\" does not fit its " + std::to_string(field.width) + " bits");
  texts_.push_back(field.name);
  const char* name = texts_.back().c_str();
  const char* comment = nullptr;
  if (!field.comment.empty()) {
    texts_.push_back(field.comment);
    comment = texts_.back().c_str();
  }
  // "<n> NAME" is also found as "NAME".
  const size_t space = field.name.find_first_not_of(' ');
  const size_t number_end = field.name.find(' ', space);
  if (space != std::string::npos && number_end != std::string::npos &&
      field.name.find_first_not_of("0123456789", space) == number_end)
    bare_names_[field.name.substr(number_end + 1)] = static_cast<uint16_t>(fields_.size());
  fields_.push_back({CalibDescriptor(field.width, field.kind), field.value, name, comment});
}

void FactoryTemplate::AddEnd() {
  fields_.push_back({0, 0, nullptr, nullptr});
}

uint16_t FactoryTemplate::Index(const std::string& name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name != nullptr && name == fields_[i].name) return static_cast<uint16_t>(i);
  const auto bare = bare_names_.find(name);
  if (bare != bare_names_.end()) return bare->second;
  FactoryFail("unknown field \"" + name + "\"");
}

uint32_t FactoryTemplate::ChainFields() const {
  uint32_t n = 0;
  while (fields_[n].descriptor != 0) ++n;
  return n;
}

uint32_t FactoryTemplate::ChainBits(uint32_t width_mask) const {
  uint32_t bits = 0;
  for (uint32_t i = 0; fields_[i].descriptor != 0; ++i) bits += fields_[i].descriptor & width_mask;
  return bits;
}

uint32_t FactoryTemplate::Words() const {
  uint32_t n = 0;
  for (uint32_t i = ChainFields() + 1; fields_[i].descriptor != 0; ++i) ++n;
  return n;
}

void FactoryTemplate::Expect(uint32_t chain_fields, uint32_t chain_bits, uint32_t words,
                             uint32_t fields, uint32_t width_mask) const {
  const std::string shape =
      Format("%u fields", static_cast<uint32_t>(fields_.size())) +
      Format(", chain %u / %u bits, %u words", ChainFields(), ChainBits(width_mask), Words());
  if (ChainFields() != chain_fields || ChainBits(width_mask) != chain_bits || Words() != words ||
      fields_.size() != fields)
    FactoryFail("template shape: " + shape);
}

std::vector<FactoryField> FactoryBlock(const char* format, uint32_t count, uint32_t width,
                                       uint32_t kind, uint32_t value) {
  std::vector<FactoryField> block;
  for (uint32_t i = 0; i < count; ++i) block.push_back({Format(format, i), width, kind, value});
  return block;
}

void FactoryAppend(std::vector<FactoryField>& chain, const std::vector<FactoryField>& fields) {
  chain.insert(chain.end(), fields.begin(), fields.end());
}

void FactoryFillChain(std::vector<FactoryField>& chain, uint32_t fields, uint32_t bits) {
  uint32_t used = 0;
  for (const FactoryField& field : chain) used += field.width;
  if (used >= bits || chain.size() + 1 != fields)
    FactoryFail(Format("chain of %u fields over %u bits cannot be filled",
                       static_cast<uint32_t>(chain.size()), used));
  chain.push_back({"No use", bits - used, 0, 0});
}

std::vector<FactoryField> NumberedChain(const std::vector<FactoryField>& chain,
                                        uint32_t total_bits) {
  std::vector<FactoryField> numbered;
  uint32_t top = total_bits;
  for (const FactoryField& field : chain) {
    if (field.width > top) FactoryFail("chain longer than its bits at " + field.name);
    top -= field.width;
    FactoryField copy = field;
    copy.name = Format("%3u ", top) + field.name;
    numbered.push_back(copy);
  }
  return numbered;
}

std::vector<calib_field_t> FactoryPageFields(const FactoryTemplate& fields, uint32_t page,
                                             const std::vector<FactorySetting>& settings) {
  std::vector<calib_field_t> page_fields = fields.Fields();
  for (const FactorySetting& setting : settings)
    page_fields[fields.Index(setting.name)].value = setting.value + setting.step * page;
  calib_field_t* mode = FindField(page_fields, "Mode_ID");
  if (mode == nullptr) FactoryFail("template without Mode_ID");
  mode->value = 0x5A00 + page;
  return page_fields;
}

std::string FactoryModeDefaults(const FactoryTemplate& fields, uint32_t pages, uint32_t page_size,
                                void (*pack)(uint8_t*, const calib_field_t*),
                                const std::vector<FactorySetting>& settings) {
  std::string image(static_cast<size_t>(pages) * page_size, '\0');
  std::vector<uint8_t> packed(page_size);
  for (uint32_t page = 0; page < pages; ++page) {
    pack(packed.data(), FactoryPageFields(fields, page, settings).data());
    std::memcpy(image.data() + static_cast<size_t>(page) * page_size, packed.data(), page_size);
  }
  return image;
}

std::string FactoryTemplateText(const FactoryTemplate& fields) {
  std::string text = "// Generated by the family's defaults generator; do not edit.\n";
  for (const calib_field_t& field : fields.Fields()) {
    if (field.descriptor == 0 && field.name == nullptr) {
      text += "{0, 0, nullptr, nullptr},\n";
      continue;
    }
    text += Format("{CalibDescriptor(%u, %u), ", field.descriptor & 0xFFF,
                   (field.descriptor >> 12) & 0xF) +
            Format("%u, ", field.value) + Quoted(field.name) + ", " + Quoted(field.comment) +
            "},\n";
  }
  return text;
}

std::vector<uint16_t> FactoryGrid(const FactoryTemplate& fields,
                                  const std::vector<std::string>& names) {
  std::vector<uint16_t> grid;
  grid.reserve(names.size());
  for (const std::string& name : names)
    grid.push_back(name.empty() ? static_cast<uint16_t>(fields.ChainFields()) : fields.Index(name));
  return grid;
}

std::string FactoryGridText(const std::vector<uint16_t>& grid, uint32_t columns) {
  std::string text = "// Generated by the family's defaults generator; do not edit.\n";
  for (size_t i = 0; i < grid.size(); ++i) {
    text += Format("%u,", grid[i]);
    text += (i + 1) % columns == 0 ? "\n" : " ";
  }
  return text;
}

std::vector<std::string> FactoryNames(const std::vector<FactoryField>& fields) {
  std::vector<std::string> names;
  names.reserve(fields.size());
  for (const FactoryField& field : fields) names.push_back(field.name);
  return names;
}

std::vector<std::string> FactoryGridCells(const std::vector<std::string>& chain_cells,
                                          const std::vector<std::string>& word_cells,
                                          uint32_t chain_columns, uint32_t word_columns) {
  std::vector<std::string> names;
  const size_t rows = word_cells.size() / word_columns;
  for (size_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < chain_columns; ++c)
      names.push_back(chain_cells.at(r * chain_columns + c));
    for (uint32_t c = 0; c < word_columns; ++c)
      names.push_back(word_cells.at(r * word_columns + c));
  }
  return names;
}

void WriteFactoryVersions(const std::string& dir, const FactoryTemplate& fields, uint32_t pages,
                          uint32_t page_size, void (*pack)(uint8_t*, const calib_field_t*),
                          const std::vector<FactoryVersion>& versions) {
  std::vector<FactorySetting> settings;
  for (const FactoryVersion& version : versions) {
    settings.insert(settings.end(), version.changes.begin(), version.changes.end());
    WriteFactoryFile(dir, version.file_name,
                     FactoryModeDefaults(fields, pages, page_size, pack, settings));
  }
}

void WriteFactoryFile(const std::string& dir, const std::string& name, const std::string& content) {
  const std::string path = dir + "/" + name;
  std::FILE* file = platform::OpenFile(path, "wb");
  if (file == nullptr) FactoryFail("cannot create " + path);
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  if (std::fclose(file) != 0 || !written) FactoryFail("cannot write " + path);
  std::printf("%s\n", path.c_str());
}

int FactoryMain(int argc, char** argv, void (*write)(const std::string& dir)) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  write(argv[1]);
  return 0;
}
