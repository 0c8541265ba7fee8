// Calibration summary, field CSV and page dumps, and updates from CSV files.
// Files are composed in memory and written whole, so a failure part-way never
// leaves a truncated file behind in place of an earlier good one.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "CalibCsv.h"
#include "CalibDataStructureConverter.h"
#include "CalibError.h"
#include "CalibFamily.h"
#include "CalibPacking.h"
#include "common/number_text.h"

namespace {

// Every composed line ends in a carriage return and a line feed, whatever platform builds the
// text.
constexpr char kLineEnd[] = "\r\n";
// Names of the two control-word fields whose bits are listed one per line. IMG_CTRL's bits are
// named by entries 0 to 15 of the specific-fields table, and IMG_CTR2's by entries 16 to 31.
constexpr char kCtrlWord[] = "IMG_CTRL";
constexpr char kCtr2Word[] = "IMG_CTR2";

// Turns a null name or comment into empty text, so it can be passed to %s and joined into strings.
const char* TextOrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

// The mode cell of a page's summary CSV lines: the value of the grid's Mode_ID
// cell (its last cell in most grids). A grid that ends with another field would
// otherwise name no mode, and the file could not be read back into its pages.
std::string SummaryModeText(const std::vector<calib_data_entry>& items, uint32_t page_index) {
  // The search runs from the back, so if a grid has more than one Mode_ID cell, the last one wins.
  // The fallback has the same form WriteUnpackedSpecificFields writes, for example page 3 gives
  // "0x5A03". UpdatePagesFromCsv (range form) skips any line whose mode cell lacks "0x5A".
  for (auto item = items.rbegin(); item != items.rend(); ++item)
    if (item->name == "Mode_ID") return item->value;
  return StringPrintf("0x5A%02X", page_index);
}

}  // namespace

// Checks its preconditions, then builds the whole text in memory, then writes it. It throws on a
// null file name, an empty model name, a structure version of 0 or a missing description, and in
// each case no file is touched.
void CalibDataStructureConverter::WriteUnpackedCalibData(const char* file_name, bool csv) {
  constexpr const char* kOperation = "WriteUnpackedCalibData";
  if (file_name == nullptr) ThrowCDSError(kOperation, "File name is null");
  if (model_name_.empty()) ThrowCDSError(kOperation, "Model name is not defined");
  if (structure_version_ == 0) ThrowCDSError(kOperation, "EEPROM data structure is not defined");
  RequireDescription(kOperation);
  const std::string text = FormatCalibSummary(csv);
  WriteWholeFile(kOperation, file_name, text.data(), text.size(),
                 "Failed to open file for storing unpacked EEPROM calibration data");
}

// For each page, the description fills a grid of rows × columns entries, stored column by column.
// In CSV form each named entry becomes a "mode,name,value,unit" line. In the other form each row
// becomes one "| name:value unit" table line. Either way the page's control-word bits follow its
// grid. A packed page anywhere throws, and the partly built text is dropped.
std::string CalibDataStructureConverter::FormatCalibSummary(bool csv) {
  constexpr const char* kOperation = "WriteUnpackedCalibData";
  const CalibDataDesc& desc = RequireDescription(kOperation);
  std::string text;
  if (csv) text += std::string("Mode ID,Name,Value,Unit") + kLineEnd;
  std::vector<calib_data_entry> items;
  for (const auto& page : pages_) {
    if (page->IsPacked())
      ThrowCDSError(kOperation, "Cannot convert packed page data, please unpack them first");
    desc.Initialize();
    desc.GetCalibData(page->unpacked_data.data(), items, csv);
    const uint32_t rows = desc.GetCalibRowsCount();
    const uint32_t columns = desc.GetCalibColumnsCount();
    // The indexing below reads items[column * rows + row], so the vector must hold exactly rows ×
    // columns entries. For example, 4 rows and 3 columns need 12 entries. An empty grid is
    // rejected too, since it names no mode.
    if (items.size() != static_cast<size_t>(rows) * columns || items.empty())
      ThrowCDSError(kOperation, "Reported file structure is not valid");
    if (csv) {
      const std::string mode = SummaryModeText(items, page->page_index);
      for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
          // Storage is column-major. With 4 rows, the entry at row 1, column 2 is items[2 * 4 + 1]
          // = items[9].
          const calib_data_entry& item = items[column * rows + row];
          // Unnamed cells give no CSV line. The text table below still prints them, so every row
          // keeps all its columns.
          if (item.name.empty()) continue;
          text += mode + "," + item.name + "," + item.value + "," + item.unit + kLineEnd;
        }
      }
      // The bit lines go after the page's grid lines and use the same five-cell-free CSV form
      // "mode,word.bit,value," with an empty unit.
      WriteUnpackedSpecificFields(page->page_index, text, true);
    } else {
      for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
          const calib_data_entry& item = items[column * rows + row];
          text += "| " + item.name + ":" + item.value + " " + item.unit;
          // The tab goes only between cells, never after the last cell of a row.
          if (column + 1 < columns) text += "\t";
        }
        text += std::string(" |") + kLineEnd;
      }
      WriteUnpackedSpecificFields(page->page_index, text, false);
      // The last bit line already ends its line, so these line ends add empty lines between one
      // page's block and the next.
      text += std::string(kLineEnd) + kLineEnd + kLineEnd;
    }
  }
  return text;
}

// Appends 16 lines for each field named IMG_CTRL, then 16 for each named IMG_CTR2, one per bit,
// with the bit named from the specific-fields table. It adds nothing when the description has no
// table or the page index is out of range. Only the first min(fields_count, field vector size)
// fields are searched, and a word that appears twice is listed twice.
void CalibDataStructureConverter::WriteUnpackedSpecificFields(uint32_t page_index,
                                                              std::string& text, bool csv) {
  const CalibDataDesc& desc = RequireDescription("WriteUnpackedSpecificFields");
  const calib_field_t* table = desc.GetSpecificFields ? desc.GetSpecificFields() : nullptr;
  if (table == nullptr || page_index >= pages_.size()) return;
  const CalibDataPage& page = *pages_[page_index];
  const size_t count = std::min<size_t>(desc.fields_count, page.unpacked_data.size());
  for (const char* word : {kCtrlWord, kCtr2Word}) {
    // The comparison is by address, which works because the loop iterates over these very two
    // arrays. IMG_CTRL takes table entries 0 to 15, and IMG_CTR2 takes entries 16 to 31.
    const uint32_t base = word == kCtrlWord ? 0 : 16;
    for (size_t i = 0; i < count; ++i) {
      const calib_field_t& field = page.unpacked_data[i];
      if (field.name == nullptr || std::strcmp(field.name, word) != 0) continue;
      for (uint32_t b = 0; b < 16; ++b) {
        // Bits are taken from the lowest up. For example, a value of 0x0005 gives 1 for bits 0 and
        // 2 and 0 for the rest.
        const int bit = static_cast<int>((field.value >> b) & 1);
        const char* bit_name = TextOrEmpty(table[base + b].name);
        // The page index is written as two hex digits, for example page 10 gives
        // "0x5A0A,IMG_CTRL.name,1,". The trailing comma leaves an empty unit cell, so the line has
        // the summary's four cells.
        if (csv)
          text += StringPrintf("0x5A%02X,%s.%s,%d,", static_cast<unsigned>(page_index), word,
                               bit_name, bit);
        else
          text += StringPrintf("%s.%s : %d", word, bit_name, bit);
        text += kLineEnd;
      }
    }
  }
}

// Has the same preconditions as WriteUnpackedCalibData, but writes one line per public field, with
// values scaled by field type.
void CalibDataStructureConverter::WriteUnpackedCalibDataCsv(const char* file_name) {
  constexpr const char* kOperation = "WriteUnpackedCalibDataCsv";
  if (file_name == nullptr) ThrowCDSError(kOperation, "File name is null");
  if (model_name_.empty()) ThrowCDSError(kOperation, "Model name is not defined");
  if (structure_version_ == 0) ThrowCDSError(kOperation, "EEPROM data structure is not defined");
  RequireDescription(kOperation);
  const std::string text = FormatFieldCsv();
  WriteWholeFile(kOperation, file_name, text.data(), text.size(),
                 "Failed to open file for storing unpacked EEPROM calibration data");
}

// Walks every page through the field cursor (SelectFieldsPage, SelectFieldByIndex). This moves
// selected_page_, selected_field_ and the cached field type, and leaves them on the last field
// visited. Fields of type kNoValue get no line. Any packed page, or any type not handled, aborts
// the whole text.
std::string CalibDataStructureConverter::FormatFieldCsv() {
  constexpr const char* kOperation = "WriteUnpackedCalibDataCsv";
  std::string text = std::string("Mode ID,Name,Value") + kLineEnd;
  for (uint32_t p = 0; p < pages_.size(); ++p) {
    if (pages_[p]->IsPacked())
      ThrowCDSError(kOperation, "Cannot convert packed page data, please unpack them first");
    SelectFieldsPage(p);
    const uint32_t count = GetFieldsCount();
    for (uint32_t i = 0; i < count; ++i) {
      SelectFieldByIndex(i);
      const uint32_t type = GetFieldType();
      // The value is read before the kNoValue check, so the field must still be selectable and
      // readable even when it is skipped.
      const int32_t value = GetFieldValueInt32();
      if (type == ToU32(CalibPublicType::kNoValue)) continue;
      char name[260];
      GetFieldName(name, sizeof name);
      std::string value_text;
      switch (static_cast<CalibPublicType>(type)) {
        case CalibPublicType::kDecimal:
          value_text = StringPrintf("%d", value);
          break;
        case CalibPublicType::kHundredths:
          // %f always gives six decimals. For example, a stored 150 becomes "1.500000".
          value_text = StringPrintf("%f", static_cast<float>(value) / 100.0f);
          break;
        case CalibPublicType::kThousandths:
        case CalibPublicType::kGainThousandths:
          value_text = StringPrintf("%f", static_cast<float>(value) / 1000.0f);
          break;
        case CalibPublicType::kPer32768:
          // For example, a stored 16384 becomes "0.500000".
          value_text = StringPrintf("%f", static_cast<float>(value) / 32768.0f);
          break;
        case CalibPublicType::kHexadecimal:
          // The stored value is reinterpreted as unsigned, so -1 prints as "0xffffffff".
          value_text = StringPrintf("0x%x", static_cast<unsigned>(value));
          break;
        default:
          // Any type without a case above, kGainCode among them, throws. Because the text is only
          // written whole afterwards, no partial file results.
          ThrowCDSError(kOperation, "Unknown data type");
      }
      // Here the mode cell is the decimal page number in four digits, for example page 3 gives
      // "0003". The range form of UpdatePagesFromCsv skips such lines because they lack "0x5A".
      text += StringPrintf("%04d,%s,", static_cast<int>(p), name) + value_text + kLineEnd;
    }
  }
  return text;
}

// Returns the page at page_index, or throws with the index and the page count when the index is at
// or past the end.
const CalibDataPage& CalibDataStructureConverter::DumpedPage(const char* operation,
                                                             uint16_t page_index) {
  if (page_index >= pages_.size())
    ThrowCDSError(operation, "Page index too high",
                  StringPrintf("input %d, max. %llu", page_index,
                               static_cast<unsigned long long>(pages_.size())));
  return *pages_[page_index];
}

// Writes one tab-separated line per field: descriptor, value, name and comment. At most
// min(fields_count, field vector size) lines are written. The page's packed state is not checked,
// so a packed page prints whatever its field array holds.
void CalibDataStructureConverter::WriteUnpackedPageData(const char* file_name,
                                                        uint16_t page_index) {
  constexpr const char* kOperation = "WriteUnpackedPageData";
  if (file_name == nullptr) ThrowCDSError(kOperation, "File name is null");
  const CalibDataPage& page = DumpedPage(kOperation, page_index);
  const CalibDataDesc& desc = RequireDescription(kOperation);
  std::string text = std::string("Bit count\tData\tName\tComment") + kLineEnd;
  const size_t count = std::min<size_t>(desc.fields_count, page.unpacked_data.size());
  for (size_t i = 0; i < count; ++i) {
    const calib_field_t& field = page.unpacked_data[i];
    // Typed fields show their whole descriptor in hexadecimal.
    text += StringPrintf(field.descriptor <= 32 ? "%d\t%d\t%s\t%s" : "0x%X\t%d\t%s\t%s",
                         field.descriptor, field.value, TextOrEmpty(field.name),
                         TextOrEmpty(field.comment));
    text += kLineEnd;
  }
  WriteWholeFile(kOperation, file_name, text.data(), text.size(),
                 "Failed to open file for storing unpacked EEPROM page data");
}

// Writes packed_size bytes of the page's packed image to the file.
void CalibDataStructureConverter::WritePackedPageData(const char* file_name, uint16_t page_index) {
  constexpr const char* kOperation = "WritePackedPageData";
  if (file_name == nullptr) ThrowCDSError(kOperation, "Data file is not defined");
  const CalibDataPage& page = DumpedPage(kOperation, page_index);
  const CalibDataDesc& desc = RequireDescription(kOperation);
  // Works on a copy, so the page itself, held here as const, keeps its old packed bytes even when
  // its fields are packed for the dump.
  std::vector<uint8_t> bytes = page.packed_data;
  // The packed bytes of an unpacked page are stale; dump what its fields hold.
  if (!page.IsPacked()) desc.Pack(bytes.data(), page.unpacked_data.data());
  WriteWholeFile(kOperation, file_name, bytes.data(), page.packed_size,
                 "Failed to open file for storing unpacked EEPROM data");
}

namespace {

// The format's cells: mode, name, value and unit.
constexpr size_t kCsvFormatCells = 4;

// CalibTextToInt32 signals bad or out-of-range text with std::logic_error or a type derived from
// it, such as std::invalid_argument or std::out_of_range. That makes this a yes/no test with no
// other side effects.
bool IsDecimalNumber(const std::string& text) {
  try {
    (void)CalibTextToInt32(text.c_str());
    return true;
  } catch (const std::logic_error&) {
    return false;
  }
}

// A unit cell holding a whole number is the rest of a value split at its
// decimal comma ("1,48" read as "1" and "48").
bool IsWholeNumber(const std::string& text) {
  // used counts the characters that were read as a number. "48" gives true, while "mV", "4 8" and
  // "" give false.
  const qz::NumberText number = qz::ReadNumberText(text, 10);
  return number.used != 0 && number.used == text.size();
}

// Only spaces are removed, not tabs.
std::string Trim(const char* text) {
  std::string_view view = text;
  while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  return std::string(view);
}

// The name as the page's fields spell it. Names are matched without the spaces
// around them (" 51 VRAMP_SLOPE" is the field "51 VRAMP_SLOPE" names once a
// spreadsheet trimmed it); an exact match comes first.
std::string SpelledAsOnPage(const std::vector<calib_field_t>& fields, const std::string& name) {
  // Keeps the first field that matches once trimmed, but an exact match later in the page still
  // wins. When nothing matches, the name is returned as given.
  const char* loose = nullptr;
  for (const calib_field_t& field : fields) {
    if (field.name == nullptr) continue;
    if (name == field.name) return name;
    if (loose == nullptr && Trim(field.name) == name) loose = field.name;
  }
  return loose != nullptr ? std::string(loose) : name;
}

// A bit's value: 0 or 1.
int32_t BitValue(const std::string* value) {
  // A missing value cell is read as empty text.
  const int32_t bit = CalibTextToInt32(value != nullptr ? value->c_str() : "");
  // Values such as 2 or -1 throw out_of_range, which ApplyCsvLine reports as "Value out of range"
  // on cell 3.
  if (bit != 0 && bit != 1) throw std::out_of_range("a bit is 0 or 1");
  return bit;
}

}  // namespace

// Applies one CSV record to a page's fields. It first rejects extra filled cells and unit cells
// that look like the rest of a split number. It then respells the name as the page spells it and
// dispatches to one of three forms: "WORD.bit", "FIELD::n" or a plain field. It returns false only
// for a dotted name that matches no control bit. Errors carry the file, the line and a 1-based
// cell number.
bool CalibDataStructureConverter::ApplyCsvLine(const char* operation, const char* file_name,
                                               size_t line, uint32_t page_index,
                                               const std::vector<std::string>& cells,
                                               bool bit_names, bool decimal_comma) {
  // Cells past the fourth may exist only if empty, such as trailing separators a spreadsheet
  // added. i + 1 turns the index into a 1-based cell number.
  for (size_t i = kCsvFormatCells; i < cells.size(); ++i)
    if (!cells[i].empty())
      ThrowCsvCellError(operation, "Line has more cells than the format", file_name, line, i + 1,
                        cells[i]);
  // With a decimal comma, an unquoted value such as "1,48" arrives as value "1" and unit "48".
  // This check rejects it instead of storing 1.
  if (cells.size() > 3 && IsWholeNumber(cells[3]))
    ThrowCsvCellError(operation, "Cell is not a unit", file_name, line, 4, cells[3]);
  std::vector<calib_field_t>& page_fields = pages_[page_index]->unpacked_data;
  calib_field_t* fields = page_fields.data();
  std::string name = cells[1];
  // The "::" form is recognised only when bit_names is set. The range form of UpdatePagesFromCsv
  // sets it, and the list form does not.
  const size_t bit_separator = bit_names ? name.find("::") : std::string::npos;
  const bool bit_name = bit_separator != std::string::npos;
  const std::string bit_text = bit_name ? name.substr(bit_separator + 2) : std::string();
  // Only the part before "::" is trimmed and respelled. For example, " GAIN ::3" becomes the
  // page's spelling of "GAIN" followed by "::3". Dotted names keep their spelling.
  if (bit_name)
    name =
        SpelledAsOnPage(page_fields, Trim(name.substr(0, bit_separator).c_str())) + "::" + bit_text;
  else if (name.find('.') == std::string::npos)
    name = SpelledAsOnPage(page_fields, name);
  std::string value_text;
  const std::string* value = nullptr;
  if (cells.size() > 2) {
    value_text = cells[2];
    // With a decimal comma a point can only be a thousands separator.
    if (decimal_comma) {
      if (value_text.find('.') != std::string::npos)
        ThrowCsvCellNotANumber(operation, file_name, line, 3, cells[2]);
      // For example, "0,5" becomes "0.5" for the number readers. A value with a point was already
      // rejected above.
      std::replace(value_text.begin(), value_text.end(), ',', '.');
    }
    value = &value_text;
  }
  try {
    if (name.find('.') != std::string::npos) {
      // A name with a point that names no bit (a field such as "Vdd1.8A") is
      // left alone, its value unread.
      if (MatchSpecificBits(fields, name.c_str(), nullptr) == 0) return false;
      // MatchSpecificBits compares only the part after the point with the bit names. So the second
      // call sets or clears that bit in every control word whose table names it, not only in the
      // word written before the point.
      const int32_t bit = BitValue(value);
      MatchSpecificBits(fields, name.c_str(), &bit);
    } else if (bit_name) {
      // The bit number must be decimal, for example "3". Other text is reported against the name
      // cell, cell 2.
      if (!IsDecimalNumber(bit_text))
        ThrowCsvCellNotANumber(operation, file_name, line, 2, cells[1]);
      UpdateUnpackedFieldBit(page_index, name.c_str(), BitValue(value));
    } else {
      // When there is no value cell, SetVal receives null.
      current_desc_->SetVal(fields, name.c_str(), value ? value->c_str() : nullptr);
    }
  } catch (const std::out_of_range&) {
    ThrowCsvCellError(operation, "Value out of range", file_name, line, 3,
                      cells.size() > 2 ? cells[2] : std::string());
  } catch (const std::logic_error&) {
    // The number readers throw the C++ library's own texts ("stoi"), which
    // say nothing of where the fault is.
    ThrowCsvCellNotANumber(operation, file_name, line, 3,
                           cells.size() > 2 ? cells[2] : std::string());
  }
  return true;
}

namespace {

// The lines of an update file. A file that cannot be read is an error: carrying
// on would leave the image with factory defaults where calibration was meant.
CsvUpdateText ReadUpdateFile(const char* operation, const char* file_name) {
  std::string content;
  // ReadWholeFile reads the whole file into content before any line is parsed.
  if (!ReadWholeFile(file_name, content))
    ThrowCDSError(operation, "Failed to open file", file_name);
  return ReadCsvUpdateText(operation, file_name, content);
}

// The cells of a record naming a field (at least mode and name, the name not
// empty, not the header line); null for a record to ignore.
const std::vector<std::string>* FieldCells(const CsvRecord& record) {
  const std::vector<std::string>& cells = record.cells;
  // Skips the header line written by the formatters, records with fewer than two cells, and
  // records with an empty name.
  if (cells.size() < 2 || cells[0] == "Mode ID" || cells[1].empty()) return nullptr;
  return &cells;
}

}  // namespace

// Applies the records for pages first_page to last_page in file order and returns how many were
// applied. A record whose page number is past the page count throws, even if it lies outside the
// range. Records below the range are skipped. The first record above the range ends the whole
// pass, so records after it are never applied.
size_t CalibDataStructureConverter::UpdatePagesFromCsv(const char* file_name, int32_t first_page,
                                                       int32_t last_page) {
  constexpr const char* kOperation = "UpdatePagesFromCsv";
  if (file_name == nullptr) ThrowCDSError(kOperation, "File name is null");
  if (model_name_.empty()) ThrowCDSError(kOperation, "Model name is not defined");
  if (structure_version_ == 0) ThrowCDSError(kOperation, "EEPROM data structure is not defined");
  if (pages_.empty()) ThrowCDSError(kOperation, "Calibration data was not loaded");
  if (first_page < 0 || last_page < first_page)
    ThrowCDSError(kOperation, "Invalid starting index",
                  StringPrintf("range <%d,%d>", first_page, last_page));
  const CsvUpdateText text = ReadUpdateFile(kOperation, file_name);
  const CalibDataDesc& desc = RequireDescription(kOperation);
  desc.Initialize();
  size_t applied = 0;
  for (const CsvRecord& record : text.records) {
    const std::vector<std::string>* cells = FieldCells(record);
    // Lines whose mode cell lacks "0x5A", such as the "0003" form, are ignored here.
    if (cells == nullptr || (*cells)[0].find("0x5A") == std::string::npos) continue;
    const uint32_t page = CsvLinePage(kOperation, file_name, record.line, *cells);
    if (page >= pages_.size())
      ThrowCDSError(kOperation, "CSV file contains invalid page number",
                    StringPrintf("curr. %d, max. %llu", static_cast<int>(page),
                                 static_cast<unsigned long long>(pages_.size())));
    if (page < static_cast<uint32_t>(first_page)) continue;
    // For example, with the range 0 to 2, a line for page 3 stops the pass, and a page 1 line
    // after it is not applied.
    if (page > static_cast<uint32_t>(last_page)) break;
    if (pages_[page]->IsPacked()) ThrowCDSError(kOperation, "Cannot convert packed page data");
    if (ApplyCsvLine(kOperation, file_name, record.line, page, *cells, true, text.separator == ';'))
      ++applied;
  }
  return applied;
}

// For each listed page, applies every record that CsvLinePage assigns to that page, with no "0x5A"
// filter and no "::" bit form. Nothing is counted. A page listed twice gets its lines applied
// twice.
void CalibDataStructureConverter::UpdatePagesFromCsv(const char* file_name,
                                                     const std::vector<uint32_t>& pages) {
  constexpr const char* kOperation = "UpdatePagesFromCsv";
  if (file_name == nullptr) ThrowCDSError(kOperation, "File name is null");
  if (pages.empty()) ThrowCDSError(kOperation, "Provided pages list is empty");
  if (pages_.empty()) ThrowCDSError(kOperation, "Calibration data was not loaded");
  const CalibDataDesc& desc = RequireDescription(kOperation);
  desc.Initialize();
  for (const uint32_t page : pages) {
    if (page >= pages_.size())
      ThrowCDSError(kOperation, "Page index too high",
                    StringPrintf("input %d, max. %llu", static_cast<int>(page),
                                 static_cast<unsigned long long>(pages_.size())));
    // The file is read afresh for every listed page.
    const CsvUpdateText text = ReadUpdateFile(kOperation, file_name);
    if (pages_[page]->IsPacked())
      ThrowCDSError(kOperation, "Cannot convert packed page data, please run unpack first");
    for (const CsvRecord& record : text.records) {
      const std::vector<std::string>* cells = FieldCells(record);
      if (cells == nullptr || CsvLinePage(kOperation, file_name, record.line, *cells) != page)
        continue;
      ApplyCsvLine(kOperation, file_name, record.line, page, *cells, false, text.separator == ';');
    }
  }
}

// Passes pages_.size() as the last page, one past the last index. Records past the end throw in
// any case, so the range covers every page. If no page is loaded, the range form throws
// "Calibration data was not loaded".
void CalibDataStructureConverter::UpdateAllPagesFromCsv(const char* file_name) {
  constexpr const char* kOperation = "UpdateAllPagesFromCsv";
  if (file_name == nullptr) ThrowCDSError(kOperation, "File name is null");
  if (structure_version_ == 0)
    ThrowCDSError(kOperation, "EEPROM data structure version is not defined");
  // A file of which no line applies (another separator, another layout) would
  // leave the data as it was and look like a done edit.
  if (UpdatePagesFromCsv(file_name, 0, static_cast<int32_t>(pages_.size())) == 0)
    ThrowCDSError(kOperation, "No line of the file applies to the calibration data", file_name);
}
