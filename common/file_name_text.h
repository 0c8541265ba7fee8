#pragma once
// File names made from texts that come from outside the program, a camera's
// name or serial number above all: such a text must not reach another folder
// (a "/" or "..") nor be a name Windows refuses or reads otherwise.

#include <string>
#include <string_view>

namespace qz {

// `text` as one component of a file name on Windows and Linux: every character
// outside printable ASCII and every one of / \ : * ? " < > | becomes "_", and a
// component that would read as "." or ".." (or end in a dot or a space, which
// Windows drops) gets "_" there too. A text without such characters comes back
// unchanged, so the names of earlier runs are still found.
inline std::string SafeFileNameComponent(std::string_view text) {
  const auto unsafe = [](unsigned char c) {
    if (c < 0x20 || c >= 0x7F) return true;
    return std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
  };
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) safe.push_back(unsafe(static_cast<unsigned char>(c)) ? '_' : c);
  // "." and ".." name folders, and Windows drops a trailing dot or space, so a
  // name could otherwise meet another file's.
  if (safe.empty() || safe.find_first_not_of('.') == std::string::npos)
    return std::string(safe.size() + 1, '_');
  if (safe.back() == '.' || safe.back() == ' ') safe.back() = '_';
  return safe;
}

}  // namespace qz
