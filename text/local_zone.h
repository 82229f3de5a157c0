// The machine's time zone (TZ, else /etc/localtime): which instant a local
// wall-clock reading stands for, its offset from UTC and the zone's
// abbreviation, for texts that say when something happened to readers
// elsewhere (ISO 8601 with the offset, "CET").
//
// Local wall-clock readings are counted as `local seconds`: seconds since
// 1970-01-01 00:00 as if the reading were UTC. A reading the clock showed
// twice (when it was put back) counts as the first of the two; one it
// skipped (when it was put forward) is taken with the offset before the
// change, as a clock not yet put forward shows it. The offset given always
// makes reading minus offset the instant.
#ifndef PEL_TEXT_LOCAL_ZONE_H_
#define PEL_TEXT_LOCAL_ZONE_H_

#include <cstdint>
#include <string>

#include "base/platform.h"

namespace pel {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day);

// The local seconds of a reading (hundredths dropped).
int64_t LocalSecondsOf(const LocalTime& t);

struct ZoneReading {
  int64_t instant = 0;       // seconds since 1970-01-01 00:00 UTC
  int utc_offset = 0;        // seconds east of UTC
  std::string abbreviation;  // "CET", "UTC"; "" when the zone has none
};

// The zone at the local reading `local_seconds`.
ZoneReading ReadZone(int64_t local_seconds);
// The zone at an instant (seconds since 1970-01-01 00:00 UTC); its local
// reading is instant + utc_offset.
ZoneReading ZoneAtInstant(int64_t instant);

// Appends "+hh:mm" or "-hh:mm" (ISO 8601) for an offset in seconds east.
void AppendUtcOffset(std::string& out, int utc_offset);
// Writes the 6 bytes of "+hh:mm" to `out`.
void PutUtcOffset(char* out, int utc_offset);

// "yyyy-mm-ddThh:mm:ss+hh:mm" of a local reading and its offset.
std::string Iso8601(int64_t local_seconds, int utc_offset);

}  // namespace pel

#endif  // PEL_TEXT_LOCAL_ZONE_H_
