#include "CalibCsv.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "CalibError.h"
#include "common/number_text.h"
#include "platform/files.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::vector<std::string> SplitCsvLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> SplitCsvCells(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return cells;
}

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Reads one record from `at`, cells separated by `separator`; `line` counts the
// line ends passed. False when a quoted cell reaches the end of the text.
bool ReadRecord(std::string_view text, size_t& at, char separator, size_t& line,
                std::vector<std::string>& cells) {
  cells.clear();
  std::string cell;
  bool quoted = false;      // inside quotes
  bool was_quoted = false;  // the cell's quotes came and closed: a later '"' is text
  const auto line_end = [&](size_t& pos) {
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    ++pos;
    ++line;
  };
  while (at < text.size()) {
    const char c = text[at];
    if (quoted) {
      if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
        cell += '"';
        at += 2;
      } else if (c == '"') {
        quoted = false;
        ++at;
      } else if (c == '\r' || c == '\n') {
        const size_t from = at;
        line_end(at);
        cell.append(text.substr(from, at - from));
      } else {
        cell += c;
        ++at;
      }
      continue;
    }
    if (c == '"' && !was_quoted && Trimmed(cell).empty()) {
      cell.clear();
      quoted = was_quoted = true;
      ++at;
    } else if (c == separator) {
      cells.push_back(Trimmed(cell));
      cell.clear();
      was_quoted = false;
      ++at;
    } else if (c == '\r' || c == '\n') {
      line_end(at);
      break;
    } else {
      cell += c;
      ++at;
    }
  }
  cells.push_back(Trimmed(cell));
  return !quoted;
}

}  // namespace

CsvUpdateText ReadCsvUpdateText(const char* operation, const char* file_name,
                                std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  CsvUpdateText result;
  std::vector<std::string> cells;
  // The first line that is not blank says the separator: a header line whose
  // first cell is "Mode ID" when split at ';'.
  for (size_t at = 0, line = 0; at < text.size();) {
    ReadRecord(text, at, ';', line, cells);
    if (cells.size() == 1 && cells[0].empty()) continue;
    if (cells.size() >= 2 && cells[0] == "Mode ID") result.separator = ';';
    break;
  }
  for (size_t at = 0, line = 0; at < text.size();) {
    const size_t first_line = line;
    if (!ReadRecord(text, at, result.separator, line, cells))
      ThrowCDSError(operation, "Quoted cell is not closed",
                    StringPrintf("%s, line %zu", file_name, first_line + 1));
    result.records.push_back({first_line, cells});
  }
  return result;
}

std::vector<std::string> SplitFieldLine(const std::string& line) {
  std::vector<std::string> cells = SplitCsvCells(line);
  if (cells.size() < 2 || cells[0] == "Mode ID" || cells[1].empty()) return {};
  return cells;
}

uint32_t CsvPageNumber(const std::string& mode_cell) {
  const std::string digits = mode_cell.size() > 4 ? mode_cell.substr(4) : std::string();
  const uint64_t page = qz::TextToUint64(digits, 16);
  return page > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(page);
}

uint32_t CsvLinePage(const char* operation, const char* file_name, size_t line,
                     const std::vector<std::string>& cells) {
  try {
    // Only hex digits follow the mode's first four characters: "0x5A00;VRD;1"
    // of a ";" file read at commas is no page 0.
    const std::string& cell = cells[0];
    if (cell.size() > 4 && cell.find_first_not_of("0123456789abcdefABCDEF", 4) != std::string::npos)
      throw std::invalid_argument("stoul");
    return CsvPageNumber(cell);
  } catch (const std::logic_error&) {
    // The library's own text ("stoul") says nothing of where the fault is.
    ThrowCsvCellNotANumber(operation, file_name, line, 1, cells[0]);
  }
}

void ThrowCsvCellNotANumber(const char* operation, const char* file_name, size_t line, size_t cell,
                            const std::string& text) {
  ThrowCsvCellError(operation, "Cell is not a number", file_name, line, cell, text);
}

void ThrowCsvCellError(const char* operation, const char* message, const char* file_name,
                       size_t line, size_t cell, const std::string& text) {
  ThrowCDSError(
      operation, message,
      StringPrintf("%s, line %zu, cell %zu '%s'", file_name, line + 1, cell, text.c_str()));
}

void WriteWholeFile(const char* operation, const char* file_name, const void* data, size_t size,
                    const char* open_message) {
  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFile(file_name, "wb"));
  if (!file) ThrowCDSError(operation, open_message, file_name);
  const size_t written = size == 0 ? 0 : std::fwrite(data, 1, size, file.get());
  if (std::fclose(file.release()) != 0 || written != size)
    ThrowCDSError(operation, "Failed to write file", file_name);
}

bool ReadWholeFile(const char* file_name, std::string& content) {
  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFile(file_name, "rb"));
  if (!file) return false;
  content.clear();
  char buffer[65536];
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    content.append(buffer, read);
  return std::ferror(file.get()) == 0;
}
