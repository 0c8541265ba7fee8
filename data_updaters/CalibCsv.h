#pragma once
// Reading the converter's CSV texts. Its own texts (the forced defaults): lines
// with CR LF or LF ends, cells split at every comma (no quoting, no trimming).
// Update files as spreadsheets save them: CR, LF or CR LF ends, RFC 4180 quoted
// cells, and ";" separated cells with a decimal comma when the header line is
// separated so. And the mode cell "0x5A<page>".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lines of a text without their line ends; a UTF-8 byte-order mark at the
// start is skipped.
std::vector<std::string> SplitCsvLines(std::string_view text);

// Cells of one line; a trailing comma gives an empty last cell.
std::vector<std::string> SplitCsvCells(const std::string& line);

// Cells of a line naming a field (at least mode and name, the name not empty, not
// the header line), or an empty list for a line to ignore.
std::vector<std::string> SplitFieldLine(const std::string& line);

// One line of an update file: the line it starts on (from 0; a quoted cell may
// hold a line end) and its cells without their quotes and without the spaces
// around them, which are no part of a name or a number.
struct CsvRecord {
  size_t line;
  std::vector<std::string> cells;
};

struct CsvUpdateText {
  // ';' when the header line ("Mode ID;Name;Value;Unit") is separated by
  // semicolons: a spreadsheet saving so writes decimal commas too.
  char separator = ',';
  std::vector<CsvRecord> records;
};

// The records of update file `file_name` of text `text`; a UTF-8 byte-order
// mark at the start is skipped. A quoted cell that is never closed fails with
// the error of `operation` naming the line it starts on.
CsvUpdateText ReadCsvUpdateText(const char* operation, const char* file_name,
                                std::string_view text);

// The page number of a mode cell: the cell without its first four characters,
// read as hexadecimal. Text that holds no number fails as std::stoul does;
// a page number past 32 bits reads as UINT32_MAX.
uint32_t CsvPageNumber(const std::string& mode_cell);
// The same for the cells of line `line` (from 0) of update file `file_name`:
// a mode cell without a number fails as ThrowCsvCellNotANumber.
uint32_t CsvLinePage(const char* operation, const char* file_name, size_t line,
                     const std::vector<std::string>& cells);

// A cell of an update file that does not hold the number it must: the error of
// `operation` names the file, the line (from 0 here, from 1 in the text) and
// the cell (from 1).
[[noreturn]] void ThrowCsvCellNotANumber(const char* operation, const char* file_name, size_t line,
                                         size_t cell, const std::string& text);
// The same for another fault of a cell, said by `message`.
[[noreturn]] void ThrowCsvCellError(const char* operation, const char* message,
                                    const char* file_name, size_t line, size_t cell,
                                    const std::string& text);

// Writes `size` bytes to a new or truncated file; throws `open_message` with the
// file name when it cannot be created, "Failed to write file" when the data did
// not all reach it.
void WriteWholeFile(const char* operation, const char* file_name, const void* data, size_t size,
                    const char* open_message);

// The whole content of a file; false when it cannot be opened or read.
bool ReadWholeFile(const char* file_name, std::string& content);
