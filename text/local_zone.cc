/*
 * Converts between clock readings, instants and ISO 8601 text. A local reading is held as the
 * seconds since 1970 it would have if it were UTC; LocalSecondsOf makes that number, and ReadZone
 * subtracts the zone's offset from it to get the instant. ZoneAtInstant goes straight from an
 * instant to its offset, and Iso8601 writes a local number with the offset it is given.
 */
#include "text/local_zone.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace pel {
namespace {

constexpr int64_t kDaySeconds = 86400;

// Rounds down where C++ rounds towards zero: -1 / 86400 gives -1, so a second before 1970 falls on
// the day before.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Civil {
  int year, month, day;
};

// The inverse of DaysFromCivil.
Civil CivilFromDays(int64_t days) {
  // Counts from 1 March of year 0. With years starting in March the leap day comes last, and each
  // 400-year era has 146097 days.
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(year_of_era + era * 400 + (month <= 2)), month, day};
}

}  // namespace

int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = year - (month <= 2);
  const int64_t era = FloorDiv(y, 400);
  const int64_t year_of_era = y - era * 400;
  // Days since 1 March: March gives 0, and 1 January (153 * 10 + 2) / 5 = 306.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int64_t LocalSecondsOf(const LocalTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kDaySeconds + t.hour * 3600 + t.minute * 60 +
         t.second;
}

namespace {

// The zone's offset at an instant, and its abbreviation then.
int OffsetAtInstant(int64_t instant, std::string* abbreviation = nullptr) {
  const std::time_t t = static_cast<std::time_t>(instant);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  if (abbreviation != nullptr && tm.tm_zone != nullptr) *abbreviation = tm.tm_zone;
  return static_cast<int>(tm.tm_gmtoff);
}

}  // namespace

ZoneReading ReadZone(int64_t local_seconds) {
  // The offsets in force a day before and a day after stand on either side
  // of any change of the clock near the reading; each gives the reading's
  // instant if the zone has that offset at that instant.
  const int before = OffsetAtInstant(local_seconds - 86400);
  const int after = OffsetAtInstant(local_seconds + 86400);
  int offset = before;  // a reading the clock skipped: the offset before the change
  // For a clock going from +1 to +2 hours at 01:00 UTC, the skipped reading 02:30 gives 01:30 UTC,
  // already +2, or 00:30 UTC, still +1, so neither holds.
  const bool before_holds = OffsetAtInstant(local_seconds - before) == before;
  const bool after_holds = OffsetAtInstant(local_seconds - after) == after;
  if (before_holds && after_holds) {
    offset = std::max(before, after);  // shown twice: the first time, the earlier instant
  } else if (after_holds) {
    offset = after;
  }
  ZoneReading reading;
  reading.instant = local_seconds - offset;
  reading.utc_offset = offset;
  OffsetAtInstant(reading.instant, &reading.abbreviation);
  return reading;
}

ZoneReading ZoneAtInstant(int64_t instant) {
  ZoneReading reading;
  reading.instant = instant;
  reading.utc_offset = OffsetAtInstant(instant, &reading.abbreviation);
  return reading;
}

// Writes exactly six characters and no terminating zero; -12600 gives -03:30. Odd seconds are
// dropped.
void PutUtcOffset(char* out, int utc_offset) {
  const int minutes = (utc_offset < 0 ? -utc_offset : utc_offset) / 60;
  out[0] = utc_offset < 0 ? '-' : '+';
  out[1] = static_cast<char>('0' + minutes / 600 % 10);
  out[2] = static_cast<char>('0' + minutes / 60 % 10);
  out[3] = ':';
  out[4] = static_cast<char>('0' + minutes % 60 / 10);
  out[5] = static_cast<char>('0' + minutes % 10);
}

void AppendUtcOffset(std::string& out, int utc_offset) {
  char text[6];
  PutUtcOffset(text, utc_offset);
  out.append(text, sizeof text);
}

std::string Iso8601(int64_t local_seconds, int utc_offset) {
  const int64_t days = FloorDiv(local_seconds, kDaySeconds);
  const int64_t of_day = local_seconds - days * kDaySeconds;
  const Civil date = CivilFromDays(days);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.year, date.month, date.day,
                static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
                static_cast<int>(of_day % 60));
  std::string out = text;
  AppendUtcOffset(out, utc_offset);
  return out;
}

}  // namespace pel
