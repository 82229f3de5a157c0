// Numbers as text, text as numbers, field templates and record-number rounding.
#include "text/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace pel {
namespace {

// At most 7 significant digits, a blank in the place of a plus and no zero before the point. A
// value that needs more than 7 places turns to exponent form: 1e-7 still prints as .0000001, but
// 1.5e-7 would need an eighth decimal. Infinities print as the largest float.
TEST(NumberTextTest, SinglePrecisionForms) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {12.0f, " 12"},
      {-5.0f, "-5"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {1000000.0f, " 1000000"},
      {1234567.0f, " 1234567"},
      {12345678.0f, " 1.234568E+07"},
      {1e7f, " 1E+07"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {123.456f, " 123.456"},
      {1e-7f, " .0000001"},
      {1.5e-7f, " 1.5E-07"},
      {0.01f, " .01"},
      {-1.5e20f, "-1.5E+20"},
      {FLT_MAX, " 3.402823E+38"},
      {std::numeric_limits<float>::infinity(), " 3.402823E+38"},
      {-std::numeric_limits<float>::infinity(), "-3.402823E+38"},
      {16777216.0f, " 1.677722E+07"},  // the 8th digit rounds up
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text) << c.value;
  }
}

// The blank comes after the number; the one in front is the place of the sign.
TEST(NumberTextTest, PrintFormAddsOneBlank) {
  EXPECT_EQ(NumberPrintForm(12), " 12 ");
  EXPECT_EQ(NumberPrintForm(-3), "-3 ");
  EXPECT_EQ(NumberPrintForm(0.5f), " .5 ");
}

TEST(NumberTextTest, PrintFormIntoABuffer) {
  for (float v : {0.0f, 1.0f, 9.0f, 10.0f, 12345.0f, 9999999.0f, -3.0f, 1e7f, 2.5f, 16777216.0f,
                  0.5f, -1.234567e38f}) {
    // The longest form here, "-1.234567E+38 ", takes 14 characters. The string is built from the
    // returned length, so the test does not rely on a closing zero byte.
    char out[16];
    EXPECT_EQ(std::string(out, PutNumberPrintForm(v, out)), NumberPrintForm(v)) << v;
  }
}

// The value of each text, and whether the text is that number and nothing
// more (what a HowManyDaily must be for the trim to trust it).
TEST(NumericValueTest, Cases) {
  // Blanks, tabs and line ends are skipped even between digits, so "1 2" is 12. Reading stops at
  // the first character that does not fit and keeps the value so far: "12abc" gives 12 but is not
  // whole. Hex and octal forms have a value, yet never count as whole here. A number out of range
  // is still whole and is held at FLT_MAX, or at 0 when too small.
  struct Case {
    const char* text;
    float value;
    bool whole;
  } cases[] = {
      // clang-format off
      {"", 0, false},
      {"   ", 0, false},
      {" 12 ", 12, true},
      {"12", 12, true},
      {"0", 0, true},
      {"1 2", 12, true},
      {"12abc", 12, false},
      {"1O", 1, false},
      {"1..5", 1, false},
      {"abc", 0, false},
      {"-3", -3, true},
      {"- 3", -3, true},
      {"+4", 4, true},
      {"\t1\r\n5", 15, true},
      {"2.5", 2.5f, true},
      {".25", 0.25f, true},
      {"5.", 5, true},
      {".", 0, false},
      {"-", 0, false},
      {"1E3", 1000, true},
      {"1E2", 100, true},
      {"1e+3", 1000, true},
      {"25D-1", 2.5f, true},
      {"2E", 2, false},
      {"2E+", 2, false},
      {"1.5.5", 1.5f, false},
      {"1E2x", 100, false},
      {"&H1F", 31, false},
      {"&hff", 255, false},
      {"&O17", 15, false},
      {"&H", 0, false},
      {"9E99", FLT_MAX, true},
      {"9E0000099", FLT_MAX, true},  // leading zeros of an exponent count for nothing
      {"9E-0000099", 0, true},
      {"5E0000001", 50, true},
      {"5E000", 5, true},
      {"-9E99", -FLT_MAX, true},
      {"1E99999999999", FLT_MAX, true},
      {"1E-99999", 0, true},
      {"3.4028236E38", FLT_MAX, true},  // just above the range: no infinity
  };
  // clang-format on
  for (const Case& c : cases) {
    // The comparison is exact, which works because the expected values are ones a float holds
    // exactly. The quotes make blanks visible in a failure.
    EXPECT_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(IsWhollyNumber(c.text), c.whole) << '"' << c.text << '"';
  }
}

TEST(NumericValueTest, FieldTextsTheSameAsAnyText) {
  const std::vector<std::string> texts = {
      "",     "    ",  " 12 ", "9600    ", "-5  ",     " 0",       "-0",   "1 2", " 1.5", "1E3",
      "&H1F", "12abc", "abc",  "- 5",      "12345678", "9999999 ", "  +7", "\t5", "300",  "1200"};
  for (const std::string& t : texts) EXPECT_EQ(FieldNumericValue(t), NumericValue(t)) << t;
  // The fixed seed gives the same 20000 texts in every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Made of the characters that steer the reading (signs, points, exponent letters, the & and H of
  // hex) and of an x, which ends a number.
  const std::string alphabet = " -+.0123456789EeDd&Hx\t";
  for (int i = 0; i < 20000; ++i) {
    std::string t;
    // Lengths run from 0 to 8; the length is drawn once, before the loop, and then each character.
    for (size_t n = random() % 9; n > 0; --n) t += alphabet[random() % alphabet.size()];
    EXPECT_EQ(FieldNumericValue(t), NumericValue(t)) << t;
  }
}

// The number stands at the right of its # places, and a minus takes up one of them. One that is
// too wide is written in full after a %: 14400 in four places gives "%14400". A zero before the
// point gives way when the sign needs its place, so -0.5 in "#.##" is "-.50". Other characters of
// the template are copied.
TEST(FormatFieldTest, NumericTemplates) {
  struct Case {
    const char* tmpl;
    float value;
    const char* text;
  } cases[] = {
      // clang-format off
      {"###", 7, "  7"},
      {"###", 1234, "%1234"},
      {"###", 123, "123"},  // exactly as wide: no blank, no %
      {"###", 0, "  0"},
      {"###", 2.5f, "  3"},  // half up on the decimal digits
      {"###", 0.4f, "  0"},
      {"###", -5, " -5"},
      {"###", -123, "%-123"},
      {"###", 12345678, "%1E+07"},
      {"###   ", 7, "  7   "},
      {"###    ", 42, " 42    "},
      {"###  ", 100, "100  "},
      {"####    ", 2400, "2400    "},
      {"####    ", 14400, "%14400    "},
      {"###.##", 2.5f, "  2.50"},
      {"###.##", 0.25f, "  0.25"},
      {"###.##", 1.005f, "  1.01"},  // 1.005000 on 7 digits rounds up
      {"###.##", 999.999f, "%1000.00"},
      {"###.##", -0.5f, " -0.50"},
      {"###.##", 1234.5f, "%1234.50"},
      {"##.##", 0, " 0.00"},
      {"##.##", -0.001f, "-0.00"},  // the sign stays when the digits round away
      {"###", -0.4f, " -0"},
      {"#.##", -0.5f, "-.50"},
      {".##", 0.5f, ".50"},
      {"###,###", 1234, "  1,234"},
      {"###,###", 123456, "123,456"},
      {"###,###", 1234567, "%1,234,567"},
      {"###,###", 999, "    999"},
      {"##.##", 1.23e10f, "%1.23E+10"},
      {"###", FLT_MAX, "%3E+38"},
      {"###", std::numeric_limits<float>::infinity(), "%3E+38"},
      {"###", std::nanf(""), "  0"},
      {"Cps ####!", 55, "Cps   55!"},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatField(c.tmpl, c.value), c.text) << '"' << c.tmpl << "\" " << c.value;
  }
}

TEST(FormatFieldTest, StringTemplates) {
  // Two literal blanks, then a field of 76 places: the 74 blanks and both backslashes.
  std::string wide = "  \\" + std::string(74, ' ') + "\\";
  struct Case {
    std::string tmpl;
    std::string value;
    std::string text;
  } cases[] = {
      // clang-format off
      {"\\  \\", "ABCDEF", "ABCD"},
      {"\\  \\", "AB", "AB  "},
      {"\\  \\", "", "    "},
      {"\\   \\", "12345678", "12345"},
      {"\\                 \\", "John Smith", "John Smith         "},
      {"\\                    \\", std::string(30, 'x'), std::string(22, 'x')},
      {wide, "Hello", "  Hello" + std::string(71, ' ')},
      {"[\\ \\]", "abc", "[abc]"},
      // clang-format on
  };
  // The backslashes count as places, so two with two blanks between them make a field of four:
  // "ABCDEF" is cut to "ABCD" and "AB" is filled up with blanks on the right.
  for (const Case& c : cases) {
    EXPECT_EQ(FormatField(c.tmpl, c.value), c.text) << '"' << c.tmpl << '"';
  }
  EXPECT_EQ(FormatField(wide, "").size(), 2u + 76u);  // literals, then the field
}

// A half goes to the even neighbour: 0.5 to 0, 1.5 and 2.5 both to 2. NaN gives 0, and values
// beyond int64_t stop at its ends, where a plain cast would be undefined behaviour.
TEST(RoundingTest, HalfToEven) {
  struct Case {
    double value;
    int64_t rounded;
  } cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {2.4999, 2},
      {2.5001, 3},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {-2.6, -3},
      {7, 7},
      {std::nan(""), 0},
      {1e30, std::numeric_limits<int64_t>::max()},
      {-1e30, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

}  // namespace
}  // namespace pel
