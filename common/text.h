// Text rules shared by the three programs: how numbers become text and text
// numbers, the fixed-width field templates of screens and the bulletin, and
// the date and time texts.
//
// Numbers are single precision (`float`) as the stored formats and screens
// expect: 7 significant digits, "E+xx" exponent forms, no "0" before the
// point. Values beyond the single range saturate to the largest finite float
// (never an infinity, never a crash). Text is single-byte; positions count
// from 1 in the documentation and from 0 in std::string.
#ifndef PEL_COMMON_TEXT_H_
#define PEL_COMMON_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace pel {

// The number text: a blank (or "-") and the digits, e.g. 12 -> " 12",
// 0.5 -> " .5", -5 -> "-5", 1E7 -> " 1E+07", 1/3 -> " .3333333".
std::string NumberText(float value);

// The number print form: NumberText and one trailing blank (" 12 ").
std::string NumberPrintForm(float value);

// The numeric value of a text: blanks, tabs, CR and LF skipped anywhere, then
// sign, digits, point, fraction, exponent (E or D, either case); "&H"/"&O"
// prefixes read hexadecimal/octal. 0 when no number begins the text.
// Saturates to +-FLT_MAX instead of producing an infinity.
float NumericValue(std::string_view text);

// Applies one field template ("\   \" string field, "###,###", "###.##",
// with literal characters before and after the field) to a value.
std::string FormatField(std::string_view tmpl, std::string_view text);
std::string FormatField(std::string_view tmpl, float value);

// Record-number rounding: to the nearest integer, an exact half to the even
// neighbour. Saturates to the int64 range; NaN gives 0.
int64_t RoundHalfEven(double value);

// The passes of a record loop "for r = from to to step +-1" whose bounds may
// have fractions: the first record number is rounded once, then whole steps,
// for as many passes as the loop makes. Avoids reading one record twice when a
// bound has a fraction of exactly one half.
struct RecordSteps {
  int64_t first = 0;   // first record number
  int64_t passes = 0;  // number of passes (0: the loop does not run)
  int step = 1;        // +1 or -1
};
RecordSteps AscendingSteps(double from, double to);
RecordSteps DescendingSteps(double from, double to);

// Field helpers: copy from the start, fill with blanks or cut at `width`.
std::string PadTo(std::string_view text, size_t width);
std::string TrimBlanksRight(std::string_view text);
std::string TrimBlanksLeft(std::string_view text);
std::string UpperCase(std::string_view text);  // a-z only
std::string LowerCase(std::string_view text);  // A-Z only
// Text from a caller or a data file on its way to a log or the bulletin:
// bytes 0-31 and 127 become "?", the width is unchanged.
std::string ControlsAsQuestionMarks(std::string_view text);

// Wall-clock reading with hundredths of a second, local time.
struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The current local time; PEL_NOW=YYYY-MM-DDTHH:MM:SS.hh freezes it.
LocalTime Now();

std::string DateText(const LocalTime& t);  // "mm-dd-yyyy"
// "hh:mm:ss", rounded to the nearest second with the carry into minutes and
// hours; from 23:59:59.50 on it stays "23:59:59" (the date does not advance).
std::string TimeText(const LocalTime& t);
float SecondsSinceMidnight(const LocalTime& t);

inline std::string CurrentDateText() { return DateText(Now()); }
inline std::string CurrentTimeText() { return TimeText(Now()); }
inline float SecondsSinceMidnight() { return SecondsSinceMidnight(Now()); }

}  // namespace pel

#endif  // PEL_COMMON_TEXT_H_
