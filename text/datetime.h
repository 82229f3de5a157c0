// The date and time texts of screens, bulletins and logs.
#ifndef PEL_TEXT_DATETIME_H_
#define PEL_TEXT_DATETIME_H_

#include <string>

#include "base/platform.h"

namespace pel {

std::string DateText(const LocalTime& t);  // "mm-dd-yyyy"
// "hh:mm:ss", rounded to the nearest second with the carry into minutes and
// hours; from 23:59:59.50 on it stays "23:59:59" (the date does not advance).
std::string TimeText(const LocalTime& t);
float SecondsSinceMidnight(const LocalTime& t);

// The same from the system clock (frozen by PEL_NOW).
inline LocalTime Now() { return SystemClock().Now(); }
inline std::string CurrentDateText() { return DateText(Now()); }
inline std::string CurrentTimeText() { return TimeText(Now()); }
inline float SecondsSinceMidnight() { return SecondsSinceMidnight(Now()); }

}  // namespace pel

#endif  // PEL_TEXT_DATETIME_H_
