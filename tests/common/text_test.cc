/*
 * Checks the helpers that turn numbers into text and back, fill field templates, round and count
 * loop passes, trim and change case, and write dates and times. Most tests walk a table of inputs
 * and expected results, and many stream the input into the failure message so that the failing row
 * can be told. Texts are compared exactly, blanks included. The clock tests use either a LocalTime
 * built by At or Now() with PEL_NOW set by FrozenClock, which puts the environment back so that no
 * frozen time leaks into a later test.
 */
#include "common/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace pel {
namespace {

// A number that is not negative has a blank where the minus would stand. Plain form holds up to
// seven digits: 1234567 stays plain, while 12345678 becomes 1.234568E+07. Likewise 1e-7 fits in
// seven decimals, but 1.5e-7 would need eight and takes an exponent. Infinity is written as the
// largest float.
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

TEST(NumberTextTest, PrintFormAddsOneBlank) {
  EXPECT_EQ(NumberPrintForm(12), " 12 ");
  EXPECT_EQ(NumberPrintForm(-3), "-3 ");
  EXPECT_EQ(NumberPrintForm(0.5f), " .5 ");
}

// Blanks, tabs and line breaks are skipped even between digits, so "1 2" is 12. Reading stops at
// the first character that cannot continue the number, and 0 results if nothing was read. D marks
// an exponent as E does, and &O17 is octal: 8 + 7 = 15. Values out of range stop at plus or minus
// FLT_MAX.
TEST(NumericValueTest, Cases) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {" 12 ", 12},
      {"1 2", 12},
      {"12abc", 12},
      {"abc", 0},
      {"-3", -3},
      {"- 3", -3},
      {"+4", 4},
      {"\t1\r\n5", 15},
      {"2.5", 2.5f},
      {".25", 0.25f},
      {".", 0},
      {"-", 0},
      {"1E3", 1000},
      {"1e+3", 1000},
      {"25D-1", 2.5f},
      {"2E", 2},
      {"1.5.5", 1.5f},
      {"&H1F", 31},
      {"&hff", 255},
      {"&O17", 15},
      {"&H", 0},
      {"9E99", FLT_MAX},
      {"-9E99", -FLT_MAX},
      {"1E99999999999", FLT_MAX},
      {"1E-99999", 0},
      {"3.4028236E38", FLT_MAX},  // just above the range: no infinity
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
  }
}

// A number too wide for its field is written whole after a %, never cut. The minus takes a
// position of its own, so -123 overflows "###", and the zero before the point is dropped when
// there is no room for it. Rounding works on the seven-digit decimal text: 1.005f is slightly
// below 1.005 in binary, yet gives 1.01.
TEST(FormatFieldTest, NumericTemplates) {
  struct Case {
    const char* tmpl;
    float value;
    const char* text;
  } cases[] = {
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatField(c.tmpl, c.value), c.text) << '"' << c.tmpl << "\" " << c.value;
  }
}

// The field is as wide as both backslashes and the blanks between them, so two blanks make four
// positions. Longer values are cut and shorter ones padded on the right.
TEST(FormatFieldTest, StringTemplates) {
  // Two literal blanks, then a field of 1 + 74 + 1 = 76 positions; "Hello" leaves 71 of them
  // blank.
  std::string wide = "  \\" + std::string(74, ' ') + "\\";
  struct Case {
    std::string tmpl;
    std::string value;
    std::string text;
  } cases[] = {
      {"\\  \\", "ABCDEF", "ABCD"},
      {"\\  \\", "AB", "AB  "},
      {"\\  \\", "", "    "},
      {"\\   \\", "12345678", "12345"},
      {"\\                 \\", "John Smith", "John Smith         "},
      {"\\                    \\", std::string(30, 'x'), std::string(22, 'x')},
      {wide, "Hello", "  Hello" + std::string(71, ' ')},
      {"[\\ \\]", "abc", "[abc]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatField(c.tmpl, c.value), c.text) << '"' << c.tmpl << '"';
  }
  EXPECT_EQ(FormatField(wide, "").size(), 2u + 76u);  // literals, then the field
}

// Ties go to the even neighbour, unlike the half-up rounding of FormatField. NaN gives 0, and
// values beyond int64 stop at its limits.
TEST(RoundingTest, HalfToEven) {
  struct Case {
    double value;
    int64_t rounded;
  } cases[] = {
      {0.5, 0},   {1.5, 2},  {2.5, 2},   {2.4999, 2}, {2.5001, 3}, {-0.5, 0},
      {-1.5, -2}, {-2.5, -2}, {-2.6, -3}, {7, 7},      {std::nan(""), 0},
      {1e30, std::numeric_limits<int64_t>::max()},
      {-1e30, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

// Only the first record is rounded; passes are counted from the unrounded bounds. From 2.5 to 4
// the counter takes 2.5 and 3.5, hence two passes starting at record 2, where rounding first would
// give three.
TEST(RoundingTest, RecordLoopPasses) {
  struct Case {
    bool ascending;
    double from, to;
    int64_t first, passes;
  } cases[] = {
      {true, 1, 5, 1, 5},      {true, 1.5, 3, 2, 2},   {true, 2.5, 4, 2, 2},
      {true, 5, 4, 5, 0},      {true, 1, 1, 1, 1},     {true, 1, 1.9, 1, 1},
      {false, 5, 1, 5, 5},     {false, 3.5, 1, 4, 3},  {false, 1, 5, 1, 0},
      {true, 1, std::nan(""), 1, 0},
  };
  for (const Case& c : cases) {
    RecordSteps s = c.ascending ? AscendingSteps(c.from, c.to) : DescendingSteps(c.from, c.to);
    EXPECT_EQ(s.first, c.first) << c.from << " " << c.to;
    EXPECT_EQ(s.passes, c.passes) << c.from << " " << c.to;
    EXPECT_EQ(s.step, c.ascending ? 1 : -1);
  }
  // Huge bounds neither overflow nor run past the int64 range.
  RecordSteps huge = AscendingSteps(1, 1e300);
  EXPECT_GT(huge.passes, 0);
  // The sum is taken in double because adding the int64 values could itself overflow; 9.3e18 lies
  // just above 2^63.
  EXPECT_LE(static_cast<double>(huge.first) + static_cast<double>(huge.passes), 9.3e18);
  RecordSteps down = DescendingSteps(-1e300, -1e301);
  EXPECT_GE(down.passes, 0);
}

TEST(FieldHelpersTest, Cases) {
  EXPECT_EQ(PadTo("abc", 5), "abc  ");
  EXPECT_EQ(PadTo("abcdef", 3), "abc");
  EXPECT_EQ(PadTo("", 2), "  ");
  // Only blanks are trimmed: a tab stays and shields the blanks behind it.
  EXPECT_EQ(TrimBlanksRight(" a b \t  "), " a b \t");
  EXPECT_EQ(TrimBlanksLeft("  \ta "), "\ta ");
  EXPECT_EQ(TrimBlanksLeft("   "), "");
  // Only ASCII letters change case; the neighbours of the letter ranges and bytes above 0x7F stay
  // as they are.
  EXPECT_EQ(UpperCase("abz{`AZ\xe4"), "ABZ{`AZ\xe4");
  EXPECT_EQ(LowerCase("ABZ[@az\xc4"), "abz[@az\xc4");
  EXPECT_EQ(ControlsAsQuestionMarks(std::string("a\x01\x1b\x7f\x1f \x80z", 8)), "a???? \x80z");
}

LocalTime At(int h, int m, int s, int hs) {
  LocalTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 12;
  t.hour = h;
  t.minute = m;
  t.second = s;
  t.hundredths = hs;
  return t;
}

// Fifty hundredths round up and carry through minutes and hours, except in the last second of the
// day: 23:59:59.50 stays 23:59:59 instead of turning into midnight.
TEST(ClockTest, TimeTextRoundsWithCarry) {
  struct Case {
    LocalTime t;
    const char* text;
  } cases[] = {
      {At(9, 15, 2, 0), "09:15:02"},  {At(9, 15, 2, 49), "09:15:02"},
      {At(9, 15, 2, 50), "09:15:03"}, {At(9, 59, 59, 50), "10:00:00"},
      {At(9, 14, 59, 99), "09:15:00"}, {At(23, 59, 59, 49), "23:59:59"},
      {At(23, 59, 59, 50), "23:59:59"}, {At(0, 0, 0, 0), "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.t), c.text);
  EXPECT_EQ(DateText(At(9, 0, 0, 0)), "03-12-2026");
  EXPECT_FLOAT_EQ(SecondsSinceMidnight(At(1, 2, 3, 45)), 3723.45f);
}

// Sets PEL_NOW for one test and restores the previous value.
class FrozenClock {
 public:
  explicit FrozenClock(const char* value) {
    const char* old = getenv("PEL_NOW");
    had_ = old != nullptr;
    // The text is copied before setenv runs, since that call may invalidate the pointer getenv
    // returned.
    if (had_) old_ = old;
    setenv("PEL_NOW", value, 1);
  }
  ~FrozenClock() {
    if (had_) {
      setenv("PEL_NOW", old_.c_str(), 1);
    } else {
      unsetenv("PEL_NOW");
    }
  }

 private:
  // Tells a variable that was unset from one that was set but empty, so the destructor can restore
  // either state.
  bool had_ = false;
  std::string old_;
};

TEST(ClockTest, FrozenByEnvironment) {
  {
    FrozenClock clock("2026-03-12T09:15:02.57");
    LocalTime t = Now();
    EXPECT_EQ(DateText(t), "03-12-2026");
    EXPECT_EQ(t.hundredths, 57);
    EXPECT_EQ(CurrentTimeText(), "09:15:03");
    EXPECT_EQ(CurrentDateText(), "03-12-2026");
  }
  {
    FrozenClock clock("1999-12-31T23:59:58");
    LocalTime t = Now();
    EXPECT_EQ(t.year, 1999);
    EXPECT_EQ(t.hundredths, 0);
    EXPECT_EQ(TimeText(t), "23:59:58");
  }
  {
    // Not a valid time: the real clock is read instead.
    FrozenClock clock("2026-13-40T99:00:00");
    LocalTime t = Now();
    // Loose bounds, because the real clock is read here; the machine's date must be 2024 or later.
    EXPECT_GE(t.year, 2024);
    EXPECT_LE(t.month, 12);
  }
}

}  // namespace
}  // namespace pel
