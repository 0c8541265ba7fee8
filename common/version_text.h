#pragma once
// Version texts: two decimal numbers joined by a point, a CPU firmware's major
// and minor version or the calibration data's structure and mode-defaults
// versions. One reader for all of them. How much of a text a reader demands
// differs by caller, and each caller's rule is its own documented one, so the
// rule is a parameter:
//
// - kTwoNumbers: exactly one point with a number on each side, each read as
//   std::stoi reads it (within 32 bits). The converter labels calibration data
//   with such a version (SetCameraCalibDataVersion): a text that says anything
//   else is refused rather than guessed at.
// - kSplitAtFirstPoint: split at the first point, each side read as atoi reads
//   it (0 where it holds no number); without a point both are 0. The EEPROM
//   version option of the version record update and check, whose versions are
//   then held against the ones the camera's firmware reads.
// - kLeadingNumbers: the number the text begins with, then the one right after
//   a point that follows it; missing parts count 0 ("4" is 4.0). CPU firmware
//   versions compared with the ranges of the compatibility table.

#include <cstdint>
#include <string_view>

#include "common/number_text.h"

namespace qz {

enum class VersionRule { kTwoNumbers, kSplitAtFirstPoint, kLeadingNumbers };

struct VersionText {
  enum class Fault {
    kNone,
    kNotTwoParts,  // kTwoNumbers: no point, or more than one
    kNotNumbers,   // kTwoNumbers: a part holds no number, or one past 32 bits
  };
  Fault fault = Fault::kNone;
  int64_t major = 0;
  int64_t minor = 0;

  bool ok() const { return fault == Fault::kNone; }
};

inline VersionText ReadVersionText(std::string_view text, VersionRule rule) {
  VersionText version;
  const size_t point = text.find('.');
  switch (rule) {
    case VersionRule::kTwoNumbers: {
      if (point == std::string_view::npos || text.find('.', point + 1) != std::string_view::npos) {
        version.fault = VersionText::Fault::kNotTwoParts;
        return version;
      }
      // As std::stoi: a number must be there, and fit 32 bits.
      const auto read = [&version](std::string_view part, int64_t& value) {
        const NumberText number = ReadNumberText(part, 10);
        const uint64_t limit = number.negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
        if (number.used == 0 || number.overflow || number.magnitude > limit) {
          version.fault = VersionText::Fault::kNotNumbers;
          return;
        }
        value = number.negative ? -static_cast<int64_t>(number.magnitude)
                                : static_cast<int64_t>(number.magnitude);
      };
      read(text.substr(0, point), version.major);
      if (version.ok()) read(text.substr(point + 1), version.minor);
      if (!version.ok()) version.major = version.minor = 0;
      return version;
    }
    case VersionRule::kSplitAtFirstPoint:
      if (point == std::string_view::npos) return version;
      version.major = LeadingInt64(text.substr(0, point));
      version.minor = LeadingInt64(text.substr(point + 1));
      return version;
    case VersionRule::kLeadingNumbers: {
      size_t used = 0;
      version.major = LeadingInt64(text, 10, &used);
      if (used == 0) return version;
      if (used < text.size() && text[used] == '.')
        version.minor = LeadingInt64(text.substr(used + 1));
      return version;
    }
  }
  return version;
}

}  // namespace qz
