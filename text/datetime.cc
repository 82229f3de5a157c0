/*
 * Formats local times as fixed-width date and clock texts and reduces them to seconds since
 * midnight, where the hundredths are kept rather than rounded.
 */
#include "text/datetime.h"

#include <cstdio>

namespace pel {
namespace {

std::string TwoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

}  // namespace

std::string DateText(const LocalTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", t.month, t.day, t.year);
  return buffer;
}

std::string TimeText(const LocalTime& t) {
  // Rounding the day's total lets the carry run through: 09:59:59.50 is 35999, becomes 36000 and
  // reads 10:00:00.
  int seconds = t.hour * 3600 + t.minute * 60 + t.second;
  if (t.hundredths >= 50) ++seconds;
  // The date does not advance with the rounding: the day's last second stays.
  if (seconds > 86399) seconds = 86399;
  return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" +
         TwoDigits(seconds % 60);
}

float SecondsSinceMidnight(const LocalTime& t) {
  double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
  return static_cast<float>(seconds);
}

}  // namespace pel
