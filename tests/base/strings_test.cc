// The small text helpers.
#include "base/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace pel {
namespace {

TEST(StringsTest, Cases) {
  EXPECT_EQ(PadTo("abc", 5), "abc  ");
  EXPECT_EQ(PadTo("abcdef", 3), "abc");
  EXPECT_EQ(PadTo("", 2), "  ");
  EXPECT_EQ(TrimBlanksRight(" a b \t  "), " a b \t");
  EXPECT_EQ(TrimBlanksLeft("  \ta "), "\ta ");
  EXPECT_EQ(TrimBlanksLeft("   "), "");
  EXPECT_EQ(UpperCase("abz{`AZ\xe4"), "ABZ{`AZ\xe4");
  EXPECT_EQ(LowerCase("ABZ[@az\xc4"), "abz[@az\xc4");
  EXPECT_EQ(ControlsAsQuestionMarks(std::string("a\x01\x1b\x7f\x1f \x80z", 8)), "a???? \x80z");
  // Quoted for a message: nothing but printable ASCII reaches the terminal.
  EXPECT_EQ(QuotedSafely(""), "\"\"");
  EXPECT_EQ(QuotedSafely("1O"), "\"1O\"");
  EXPECT_EQ(QuotedSafely(std::string("a\"b\\c\x1b[2J\x82\x00", 11)),
            "\"a\\\"b\\\\c\\x1B[2J\\x82\\x00\"");
}

}  // namespace
}  // namespace pel
