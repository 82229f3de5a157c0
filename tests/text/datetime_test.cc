// The date and time texts, and the clock frozen by PEL_NOW.
#include "text/datetime.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace pel {
namespace {

// The day is fixed, so the cases differ only in the time of day.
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

// From 50 hundredths on, the text rounds up and carries: 09:59:59.50 becomes 10:00:00. The day's
// last second is the exception: 23:59:59.50 stays 23:59:59, as the text has no next day to carry
// into.
TEST(ClockTest, TimeTextRoundsWithCarry) {
  struct Case {
    LocalTime t;
    const char* text;
  } cases[] = {
      {At(9, 15, 2, 0), "09:15:02"},    {At(9, 15, 2, 49), "09:15:02"},
      {At(9, 15, 2, 50), "09:15:03"},   {At(9, 59, 59, 50), "10:00:00"},
      {At(9, 14, 59, 99), "09:15:00"},  {At(23, 59, 59, 49), "23:59:59"},
      {At(23, 59, 59, 50), "23:59:59"}, {At(0, 0, 0, 0), "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.t), c.text);
  EXPECT_EQ(DateText(At(9, 0, 0, 0)), "03-12-2026");
  // 1 * 3600 + 2 * 60 + 3 = 3723 seconds, and 45 hundredths.
  EXPECT_FLOAT_EQ(SecondsSinceMidnight(At(1, 2, 3, 45)), 3723.45f);
}

TEST(ClockTest, FrozenByTheSetting) {
  {
    test::ScopedSettings frozen(
        [](Settings& s) { s.frozen_now = ParseLocalTime("2026-03-12T09:15:02.57"); });
    LocalTime t = Now();
    EXPECT_EQ(DateText(t), "03-12-2026");
    EXPECT_EQ(t.hundredths, 57);
    // Now() keeps the 57 hundredths; only the text rounds them, from 02.57 to 03.
    EXPECT_EQ(CurrentTimeText(), "09:15:03");
    EXPECT_EQ(CurrentDateText(), "03-12-2026");
  }
  {
    test::ScopedSettings frozen(
        [](Settings& s) { s.frozen_now = ParseLocalTime("1999-12-31T23:59:58"); });
    LocalTime t = Now();
    EXPECT_EQ(t.year, 1999);
    EXPECT_EQ(t.hundredths, 0);
    EXPECT_EQ(TimeText(t), "23:59:58");
  }
  // The frozen time is cleared explicitly, since the settings the process started with may hold
  // one.
  test::ScopedSettings real([](Settings& s) { s.frozen_now.reset(); });
  LocalTime t = Now();
  EXPECT_GE(t.year, 2024);
  EXPECT_LE(t.month, 12);
}

// The whole text must fit the form: a blank for the T, a point without digits or a trailing letter
// makes it invalid.
TEST(ClockTest, FrozenTimeTexts) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      // clang-format off
      {"2026-03-12T09:15:02.57", true}, {"1999-12-31T23:59:58", true},
      {"2026-13-40T99:00:00", false},   {"2026-03-12 09:15:02", false},
      {"2026-03-12T09:15:02.", false},  {"2026-03-12T09:15:02x", false},
      {"", false},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLocalTime(c.text).has_value(), c.valid) << c.text;
}

}  // namespace
}  // namespace pel
