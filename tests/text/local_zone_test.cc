/*
 * Checks the seconds of local dates, their ISO 8601 texts and the zone in force at them. Seconds
 * count local time from 1970, so only the second test sets a zone.
 */
#include "text/local_zone.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"

namespace pel {
namespace {

TEST(LocalZoneTest, CivilDays) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(1969, 12, 31), -1);
  EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
  // 100 years with 25 leap days are 36525 days, less one between first and last.
  EXPECT_EQ(DaysFromCivil(2079, 12, 31) - DaysFromCivil(1980, 1, 1), 36524);
  LocalTime t;
  t.year = 2026, t.month = 3, t.day = 12, t.hour = 9, t.minute = 15, t.second = 2;
  // Hundredths are dropped, not rounded.
  t.hundredths = 99;
  EXPECT_EQ(LocalSecondsOf(t), DaysFromCivil(2026, 3, 12) * 86400 + 9 * 3600 + 15 * 60 + 2);
  EXPECT_EQ(Iso8601(LocalSecondsOf(t), 3600), "2026-03-12T09:15:02+01:00");
  EXPECT_EQ(Iso8601(DaysFromCivil(1980, 2, 29) * 86400, -(5 * 3600 + 30 * 60)),
            "1980-02-29T00:00:00-05:30");
  EXPECT_EQ(Iso8601(DaysFromCivil(2079, 12, 31) * 86400 + 86399, 0), "2079-12-31T23:59:59+00:00");
}

TEST(LocalZoneTest, ReadingsOfTheZone) {
  // POSIX gives zones east of Greenwich a minus: CET-1 is UTC+1.
  test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const int64_t winter = DaysFromCivil(2026, 1, 15) * 86400 + 12 * 3600;
  ZoneReading r = ReadZone(winter);
  EXPECT_EQ(r.utc_offset, 3600);
  EXPECT_EQ(r.instant, winter - 3600);
  EXPECT_EQ(r.abbreviation, "CET");
  r = ReadZone(DaysFromCivil(2026, 7, 15) * 86400);
  EXPECT_EQ(r.utc_offset, 7200);
  EXPECT_EQ(r.abbreviation, "CEST");
}

}  // namespace
}  // namespace pel
