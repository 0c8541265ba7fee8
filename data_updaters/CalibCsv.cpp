/*
 * Helpers for the converter's CSV files: splitting a text into lines and cells, and reading the
 * page number of a mode cell. They also raise cell errors through ThrowCDSError and read or write
 * whole files through platform::OpenFile. The splitters here do no quoting. CsvLinePage wraps
 * CsvPageNumber so that a mode cell without a number becomes an error naming the file, line and
 * cell.
 */
#include "CalibCsv.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "CalibError.h"
#include "common/number_text.h"
#include "platform/files.h"

namespace {

// Closes the file when its unique_ptr goes out of scope, also when an error is thrown.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::vector<std::string> SplitCsvLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> lines;
  while (!text.empty()) {
    // The loop stops once the rest is empty, so a final "\n" adds no empty line: "a\r\nb\n" gives
    // "a" and "b". A lone CR does not split a line.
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
    // With no comma left, comma is npos and substr caps npos - start at the rest of the line:
    // "a,,b" gives "a", "" and "b", and an empty line gives one empty cell.
    const size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return cells;
}

std::vector<std::string> SplitFieldLine(const std::string& line) {
  std::vector<std::string> cells = SplitCsvCells(line);
  if (cells.size() < 2 || cells[0] == "Mode ID" || cells[1].empty()) return {};
  return cells;
}

uint32_t CsvPageNumber(const std::string& mode_cell) {
  // A cell of four characters or fewer gives an empty text, which TextToUint64 rejects with
  // std::invalid_argument. "0x5A1F" reads "1F", page 31.
  const std::string digits = mode_cell.size() > 4 ? mode_cell.substr(4) : std::string();
  const uint64_t page = qz::TextToUint64(digits, 16);
  return page > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(page);
}

uint32_t CsvLinePage(const char* operation, const char* file_name, size_t line,
                     const std::vector<std::string>& cells) {
  // std::invalid_argument and std::out_of_range both derive from std::logic_error, so this one
  // handler turns either into the error for cell 1.
  try {
    return CsvPageNumber(cells[0]);
  } catch (const std::logic_error&) {
    // The library's own text ("stoul") says nothing of where the fault is.
    ThrowCsvCellNotANumber(operation, file_name, line, 1, cells[0]);
  }
}

void ThrowCsvCellNotANumber(const char* operation, const char* file_name, size_t line, size_t cell,
                            const std::string& text) {
  // line + 1 gives the line number a text editor shows.
  ThrowCDSError(
      operation, "Cell is not a number",
      StringPrintf("%s, line %zu, cell %zu '%s'", file_name, line + 1, cell, text.c_str()));
}

void WriteWholeFile(const char* operation, const char* file_name, const void* data, size_t size,
                    const char* open_message) {
  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFile(file_name, "wb"));
  if (!file) ThrowCDSError(operation, open_message, file_name);
  // With size 0 fwrite is skipped, so data is not read and an empty file is left.
  const size_t written = size == 0 ? 0 : std::fwrite(data, 1, size, file.get());
  // The close result is checked because buffered data may fail to reach the file there. A failed
  // close is reported like a short write.
  if (std::fclose(file.release()) != 0 || written != size)
    ThrowCDSError(operation, "Failed to write file", file_name);
}

bool ReadWholeFile(const char* file_name, std::string& content) {
  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFile(file_name, "rb"));
  if (!file) return false;
  // Cleared only after the open succeeds, so an unopenable file leaves content as it was.
  content.clear();
  char buffer[65536];
  size_t read;
  // fread returns 0 at end of file and on error alike, so ferror tells them apart. After an error,
  // content holds what was read before it.
  while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    content.append(buffer, read);
  return std::ferror(file.get()) == 0;
}
