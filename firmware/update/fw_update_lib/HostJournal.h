#pragma once
// The records a run keeps on the host because they must outlive it: the copy of
// a camera's data taken before an update changes it, and the mark that says the
// update has not finished yet. A later run in the same working directory finds
// them and puts the camera back together. Their names are made from texts the
// camera reports, so those texts are made safe for a file name first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host_journal {

// `text` as one component of a file name on Windows and Linux: every character
// outside printable ASCII and every one of / \ : * ? " < > | becomes "_", and a
// component that would read as "." or ".." (or end in a dot or a space, which
// Windows drops) gets "_" there too. A text without such characters comes back
// unchanged, so the names of earlier runs are still found.
std::string SafeFileNameComponent(std::string_view text);

// True when `name` is a regular file.
bool FileExists(const std::string& name);

// Writes `bytes` to `name` whole or not at all: the data goes to a partial file
// that takes the name only once it is written and flushed, so a host that fails
// half-way leaves the earlier file, never a broken one. False on any failure
// (the partial file is then removed).
bool WriteFileWhole(const std::string& name, const std::vector<uint8_t>& bytes);

// Reads the regular file `name` whole into `bytes`; false when it is missing,
// not a regular file, larger than `max_size` or cannot be read.
bool ReadFileWhole(const std::string& name, std::vector<uint8_t>& bytes, size_t max_size);

// Removes the file `name`; true when it is gone afterwards (also when it was
// never there).
bool RemoveFile(const std::string& name);

}  // namespace host_journal
