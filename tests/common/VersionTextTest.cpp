// The one reader of version texts under each caller's rule: the same text may
// pass one rule and not another, and each rule reads what its callers wrote.

#include <gtest/gtest.h>

#include <string>

#include "common/version_text.h"

namespace {

using qz::VersionRule;
using Fault = qz::VersionText::Fault;

struct Read {
  Fault fault;
  int64_t major;
  int64_t minor;
};

struct Case {
  const char* name;
  std::string text;
  Read two_numbers;
  Read first_point;
  Read leading;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class VersionTexts : public testing::TestWithParam<Case> {};

TEST_P(VersionTexts, EachRuleReadsWhatItsCallersWrite) {
  const Case& c = GetParam();
  const std::pair<VersionRule, Read> rules[] = {{VersionRule::kTwoNumbers, c.two_numbers},
                                                {VersionRule::kSplitAtFirstPoint, c.first_point},
                                                {VersionRule::kLeadingNumbers, c.leading}};
  for (const auto& [rule, expected] : rules) {
    SCOPED_TRACE(static_cast<int>(rule));
    const qz::VersionText read = qz::ReadVersionText(c.text, rule);
    EXPECT_EQ(read.fault, expected.fault);
    EXPECT_EQ(read.ok(), expected.fault == Fault::kNone);
    EXPECT_EQ(read.major, expected.major);
    EXPECT_EQ(read.minor, expected.minor);
  }
}

constexpr Read kNotTwoParts{Fault::kNotTwoParts, 0, 0};
constexpr Read kNotNumbers{Fault::kNotNumbers, 0, 0};
constexpr Read V(int64_t major, int64_t minor) {
  return {Fault::kNone, major, minor};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTexts,
    testing::Values(Case{"Plain", "02.03", V(2, 3), V(2, 3), V(2, 3)},
                    // The converter's label must be exactly two numbers; the
                    // option's reader and the range compare read the first two.
                    Case{"ThirdPart", "02.03.9", kNotTwoParts, V(2, 3), V(2, 3)},
                    Case{"NoPoint", "4", kNotTwoParts, V(0, 0), V(4, 0)},
                    Case{"Empty", "", kNotTwoParts, V(0, 0), V(0, 0)},
                    Case{"NothingBeforeThePoint", ".5", kNotNumbers, V(0, 5), V(0, 0)},
                    Case{"NothingAfterThePoint", "2.", kNotNumbers, V(2, 0), V(2, 0)},
                    Case{"Letters", "ab.01", kNotNumbers, V(0, 1), V(0, 0)},
                    // A number ends at its last digit; only the range compare
                    // needs the point right after it.
                    Case{"TrailingLetter", "2x.5", V(2, 5), V(2, 5), V(2, 0)},
                    Case{"SpaceAndSign", " 3.-1", V(3, -1), V(3, -1), V(3, -1)},
                    Case{"Past32Bits", "1.2147483648", kNotNumbers, V(1, 2147483648),
                         V(1, 2147483648)},
                    Case{"WideMinor", "03.100", V(3, 100), V(3, 100), V(3, 100)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
