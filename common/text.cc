/*
 * Turns floats into text and back, fills field templates, plans record loops and reads the clock.
 * A float on its way to text passes through Finite and SevenDigits; NumberText and FormatNumber
 * then lay out those seven decimal digits, so any later rounding works on characters and not on
 * the binary value. FormatField locates the first field with FindField, converts the value to the
 * kind that field needs and copies the text around it. NumericValue goes the other way and
 * saturates. No state is kept between calls: Now consults the environment and the clock afresh
 * each time.
 */
#include "common/text.h"

#include <time.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace pel {
namespace {

// A finite float: infinities become the largest finite value, NaN 0.
float Finite(float value) {
  // NaN is tested first because both comparisons below are false for it.
  if (std::isnan(value)) return 0.0f;
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return value;
}

// The magnitude of a float as its 7 significant decimal digits: `digits`
// holds exactly 7 characters, the value is d.dddddd x 10^exponent.
struct Decimal7 {
  std::string digits;
  int exponent = 0;
};

// `magnitude` must be finite and not negative, since a sign or "inf" would shift the fixed
// positions read below; both callers pass fabs of a Finite value. 1234.5 prints as "1.234500e+03"
// and gives digits "1234500" with exponent 3.
Decimal7 SevenDigits(float magnitude) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6e", static_cast<double>(magnitude));
  // "d.dddddde+XX"
  Decimal7 d;
  d.digits.push_back(buffer[0]);
  d.digits.append(buffer + 2, 6);
  // Index 9 is the exponent's sign, which atoi reads along with the digits.
  d.exponent = std::atoi(buffer + 9);
  return d;
}

std::string TwoDigitExponent(int exponent) {
  char buffer[16];
  // The sign is printed apart because "%02d" counts a minus in its width: -7 would come out as
  // "-7", not "-07".
  std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+',
                exponent < 0 ? -exponent : exponent);
  return buffer;
}

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters of a text with blanks, tabs, CR and LF taken out.
std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!IsSkipped(c)) out.push_back(c);
  return out;
}

float Saturated(double value) {
  // The limits are checked in double, before the cast, because converting a double outside the
  // float range is undefined.
  if (std::isnan(value)) return 0.0f;
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above both bases in use, so the caller's one test `digit >= base` stops at a non-digit just as
  // it stops at an 8 in octal.
  return 99;
}

// ---- field templates --------------------------------------------------------

struct FieldLayout {
  // With kNone, `begin` and `end` stay 0 and FormatField returns the template unchanged.
  enum class Kind { kNone, kString, kNumber } kind = Kind::kNone;
  size_t begin = 0;  // first character of the field in the template
  size_t end = 0;    // one past its last character
  size_t width = 0;  // string field width
  // Places before the point, commas included; a minus sign takes up one of them.
  int integer_positions = 0;
  int decimals = 0;
  bool has_point = false;
  bool thousands = false;
};

// Only blanks may stand between the backslashes, and both backslashes count in the width. An
// unclosed one gives nullopt, so FindField treats it as literal text and searches on.
std::optional<FieldLayout> StringField(std::string_view t, size_t at) {
  size_t close = at + 1;
  while (close < t.size() && t[close] == ' ') ++close;
  if (close >= t.size() || t[close] != '\\') return std::nullopt;
  FieldLayout f;
  f.kind = FieldLayout::Kind::kString;
  f.begin = at;
  f.end = close + 1;
  f.width = f.end - f.begin;
  return f;
}

// "###,###.##" gives 7 integer positions, thousands set and 2 decimals. A start at ".#" leaves
// `last_hash` at npos and so gives no integer positions.
FieldLayout NumberField(std::string_view t, size_t at) {
  FieldLayout f;
  f.kind = FieldLayout::Kind::kNumber;
  f.begin = at;
  size_t i = at;
  size_t last_hash = std::string_view::npos;
  while (i < t.size() && (t[i] == '#' || t[i] == ',')) {
    if (t[i] == '#') last_hash = i;
    ++i;
  }
  // Commas after the last "#" are literal text, not part of the field.
  size_t int_end = last_hash == std::string_view::npos ? at : last_hash + 1;
  for (size_t k = at; k < int_end; ++k) {
    ++f.integer_positions;
    if (t[k] == ',') f.thousands = true;
  }
  i = int_end;
  // The point belongs to the field only if a "#" follows it; in "##." it is literal text.
  if (i + 1 < t.size() && t[i] == '.' && t[i + 1] == '#') {
    f.has_point = true;
    ++i;
    while (i < t.size() && t[i] == '#') {
      ++f.decimals;
      ++i;
    }
  }
  f.end = i;
  return f;
}

// The first field of a template: a string field "\  \" or a number field
// starting at "#" or at ".#".
FieldLayout FindField(std::string_view t) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\') {
      if (auto f = StringField(t, i)) return *f;
    } else if (t[i] == '#' || (t[i] == '.' && i + 1 < t.size() && t[i + 1] == '#')) {
      return NumberField(t, i);
    }
  }
  return FieldLayout{};
}

// Adds one unit in the last place of a digit string; returns true when the
// carry ran out of the front (the caller prepends "1").
bool IncrementDigits(std::string& digits) {
  // "1299" becomes "1300" and returns false; "99" becomes "00" and returns true. An empty string
  // also returns true, which FormatNumber needs to round .6 up to 1 in a field without decimals.
  for (size_t k = digits.size(); k-- > 0;) {
    if (digits[k] == '9') {
      digits[k] = '0';
    } else {
      ++digits[k];
      return false;
    }
  }
  return true;
}

std::string WithThousands(const std::string& digits) {
  std::string out;
  size_t n = digits.size();
  for (size_t k = 0; k < n; ++k) {
    // A comma goes in where the digits still to come are a multiple of three: in "1234567" before
    // k = 1 and k = 4.
    if (k > 0 && (n - k) % 3 == 0) out.push_back(',');
    out.push_back(digits[k]);
  }
  return out;
}

// The value in exponent form with `decimals` places in the mantissa:
// "1.23E+10".
std::string ExponentForm(const Decimal7& d, int decimals) {
  std::string mantissa = d.digits;
  int exponent = d.exponent;
  size_t keep = static_cast<size_t>(decimals) + 1;
  if (mantissa.size() > keep) {
    bool up = mantissa[keep] >= '5';
    mantissa.resize(keep);
    // A carry out of the front makes the mantissa one digit too long. 9.96 with one decimal goes
    // from "99" to "00" to "100", drops the last zero and raises the exponent: "1.0E+01".
    if (up && IncrementDigits(mantissa)) {
      mantissa.insert(mantissa.begin(), '1');
      mantissa.pop_back();
      ++exponent;
    }
  }
  while (mantissa.size() < keep) mantissa.push_back('0');
  std::string out(1, mantissa[0]);
  if (decimals > 0) {
    out.push_back('.');
    out.append(mantissa, 1);
  }
  out += TwoDigitExponent(exponent);
  return out;
}

// Splits the seven digits at the point, rounds them to the field's decimals, then fits sign,
// integer part and fraction into the field. 1234.567 in "##,###.##" has the body "1,234", 5 wide
// in 6 positions, so one blank goes in front: " 1,234.57".
std::string FormatNumber(const FieldLayout& f, float raw) {
  float value = Finite(raw);
  bool negative = value < 0;
  Decimal7 d = SevenDigits(std::fabs(value));
  bool zero = value == 0.0f;

  // Integer and fraction digits of the 7-digit decimal string.
  std::string int_digits, frac_digits;
  if (!zero) {
    // .00123 has exponent -3 and point -2, so two zeros go before its digits; 1.5E+08 has point 9,
    // so two zeros go after them.
    int point = d.exponent + 1;  // digits before the point
    if (point <= 0) {
      frac_digits = std::string(static_cast<size_t>(-point), '0') + d.digits;
    } else if (point >= 7) {
      int_digits = d.digits + std::string(static_cast<size_t>(point - 7), '0');
    } else {
      int_digits = d.digits.substr(0, static_cast<size_t>(point));
      frac_digits = d.digits.substr(static_cast<size_t>(point));
    }
  }
  // Round half up at the decimal places of the field.
  size_t places = static_cast<size_t>(f.decimals);
  if (frac_digits.size() > places) {
    bool up = frac_digits[places] >= '5';
    frac_digits.resize(places);
    if (up) {
      // Both parts are joined so that a carry can cross the point: 9.996 with two decimals is
      // "999", then "1000", split again into "10" and "00".
      std::string all = int_digits + frac_digits;
      if (IncrementDigits(all)) all.insert(all.begin(), '1');
      int_digits = all.substr(0, all.size() - places);
      frac_digits = all.substr(all.size() - places);
    }
  }
  while (frac_digits.size() < places) frac_digits.push_back('0');
  size_t first = int_digits.find_first_not_of('0');
  int_digits = first == std::string::npos ? "" : int_digits.substr(first);
  // A negative value keeps its "-" even when it rounds to zero ("-0.00").

  std::string body = f.thousands ? WithThousands(int_digits) : int_digits;
  if (negative) body.insert(body.begin(), '-');
  int positions = f.integer_positions;
  // The 0 before the point needs a free position: .5 in "#.##" gives "0.50", but -.5 gives "-.50"
  // because the sign took the place.
  if (int_digits.empty() && static_cast<int>(body.size()) < positions) body.push_back('0');

  std::string fraction = f.has_point ? "." + frac_digits : "";
  int width = static_cast<int>(body.size());
  if (width <= positions) return std::string(static_cast<size_t>(positions - width), ' ') + body + fraction;
  // A number too wide for its field is marked with "%", not cut: 12345 in "###" gives "%12345".
  // More than four surplus characters switch to exponent form, rounded anew from `d`: 12345678
  // gives "%1E+07".
  if (width - positions > 4) {
    return std::string("%") + (negative ? "-" : "") + ExponentForm(d, f.decimals);
  }
  return "%" + body + fraction;
}

// ---- clock -------------------------------------------------------------------

std::optional<LocalTime> FrozenTime() {
  const char* text = std::getenv("PEL_NOW");
  // Each nullopt here, whether for a missing, malformed or out-of-range text, makes Now read the
  // real clock.
  if (text == nullptr || *text == '\0') return std::nullopt;
  LocalTime t;
  int consumed = 0;
  int n = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour,
                      &t.minute, &t.second, &consumed);
  // sscanf does not count "%n", so 6 means that all fields were read and `consumed` was set.
  if (n != 6) return std::nullopt;
  const char* rest = text + consumed;
  if (*rest == '.') {
    int hundredths = 0;
    int more = 0;
    if (std::sscanf(rest + 1, "%2d%n", &hundredths, &more) != 1) return std::nullopt;
    t.hundredths = hundredths;
    rest += 1 + more;
  }
  if (*rest != '\0') return std::nullopt;
  bool valid = t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 &&
               t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
               t.second <= 59 && t.hundredths >= 0 && t.hundredths <= 99;
  if (!valid) return std::nullopt;
  return t;
}

std::string TwoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

}  // namespace

// ---- numbers as text ---------------------------------------------------------

std::string NumberText(float raw) {
  float value = Finite(raw);
  if (value == 0.0f) return " 0";
  std::string sign = value < 0 ? "-" : " ";
  Decimal7 d = SevenDigits(std::fabs(value));
  std::string digits = d.digits;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int n = static_cast<int>(digits.size());
  int e = d.exponent;

  // Up to seven integer digits stay in fixed form. 100 has n = 1 and e = 2 once its zeros are
  // stripped, so two are put back.
  if (e >= 0 && e + 1 <= 7) {
    // Fixed form with the point inside or after the digits.
    if (n <= e + 1) return sign + digits + std::string(static_cast<size_t>(e + 1 - n), '0');
    return sign + digits.substr(0, static_cast<size_t>(e + 1)) + "." +
           digits.substr(static_cast<size_t>(e + 1));
  }
  // Zeros after the point count towards the seven places: .01 needs two and stays fixed, 1/30
  // would need eight and becomes " 3.333333E-02".
  if (e < 0 && (-e - 1) + n <= 7) {
    return sign + "." + std::string(static_cast<size_t>(-e - 1), '0') + digits;
  }
  std::string out = sign;
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out += TwoDigitExponent(e);
  return out;
}

std::string NumberPrintForm(float value) { return NumberText(value) + " "; }

float NumericValue(std::string_view raw) {
  std::string t = WithoutBlanks(raw);
  if (t.size() >= 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
    int base = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
    double value = 0;
    for (size_t i = 2; i < t.size(); ++i) {
      int digit = DigitValue(t[i]);
      // "&O178" stops at the 8 and gives 15; "&H" alone gives 0.
      if (digit >= base) break;
      value = value * base + digit;
    }
    return Saturated(value);
  }

  // Collect sign, digits, point, fraction and exponent for strtod.
  std::string number;
  size_t i = 0;
  // Only characters checked below reach strtod, so other spellings it accepts, such as "inf" or
  // "0x10", are not read as such.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) number.push_back(t[i++]);
  size_t mantissa_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    number.push_back(t[i++]);
    ++mantissa_digits;
  }
  if (i < t.size() && t[i] == '.') {
    number.push_back(t[i++]);
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      number.push_back(t[i++]);
      ++mantissa_digits;
    }
  }
  // A sign or a point alone is no number, while ".5" and "5." both are.
  if (mantissa_digits == 0) return 0.0f;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    // `j` runs ahead so that an exponent without digits can be dropped: "5E+" reads as 5. A D is
    // passed on as "e", the form strtod knows.
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) exponent.push_back(t[j++]);
    size_t exponent_digits = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
      // Beyond a few digits the exponent only says "huge" or "tiny".
      if (exponent_digits < 6) exponent.push_back(t[j]);
      ++exponent_digits;
      ++j;
    }
    if (exponent_digits > 0) number += exponent;
  }
  return Saturated(std::strtod(number.c_str(), nullptr));
}

// Only the first field is filled; later ones are copied as they stand. Text for a number field
// goes through NumericValue, so "abc" in "##" gives " 0".
std::string FormatField(std::string_view tmpl, std::string_view text) {
  FieldLayout f = FindField(tmpl);
  std::string out(tmpl.substr(0, f.begin));
  if (f.kind == FieldLayout::Kind::kString) {
    out += PadTo(text, f.width);
  } else if (f.kind == FieldLayout::Kind::kNumber) {
    out += FormatNumber(f, NumericValue(text));
  } else {
    return std::string(tmpl);
  }
  out += tmpl.substr(f.end);
  return out;
}

std::string FormatField(std::string_view tmpl, float value) {
  FieldLayout f = FindField(tmpl);
  std::string out(tmpl.substr(0, f.begin));
  if (f.kind == FieldLayout::Kind::kNumber) {
    out += FormatNumber(f, value);
  } else if (f.kind == FieldLayout::Kind::kString) {
    // The leading blank or minus of NumberText uses up field width: 12 in a field 4 wide gives "
    // 12 ".
    out += PadTo(NumberText(value), f.width);
  } else {
    return std::string(tmpl);
  }
  out += tmpl.substr(f.end);
  return out;
}

// ---- record numbers ----------------------------------------------------------

int64_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9223372036854775807.0;  // 2^63
  // The limits come before the cast at the end, which is undefined for values outside the int64
  // range.
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  // floor goes down for negative values too, so the fraction is never negative: -2.5 gives -3 and
  // .5, and the odd -3 moves up to -2.
  double floor = std::floor(value);
  double fraction = value - floor;
  double result = floor;
  if (fraction > 0.5) {
    result = floor + 1;
  } else if (fraction == 0.5) {
    result = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1;
  }
  if (result >= kLimit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(result);
}

namespace {

// Only the first number is rounded; the passes come from the unrounded span. From 0.5 to 2.5,
// rounding every value would give 0, 2, 2; here `first` is 0 and the span of 2 gives three passes:
// 0, 1, 2.
RecordSteps Steps(double from, double span, int step) {
  RecordSteps steps;
  steps.step = step;
  steps.first = RoundHalfEven(from);
  // The span is NaN when both bounds are the same infinity; like a negative span, it leaves
  // `passes` at 0.
  if (std::isnan(span) || span < 0) return steps;
  // Record numbers of the last pass must stay inside the int64 range.
  double room = step > 0 ? 9.2e18 - static_cast<double>(steps.first)
                         : static_cast<double>(steps.first) + 9.2e18;
  double passes = std::floor(span) + 1;
  if (passes > room) passes = room;
  if (passes > 9.2e18) passes = 9.2e18;
  // `room` is negative when `first` is saturated at the end the loop runs towards, and then there
  // is no pass. The cap of 9.2e18 lies below 2^63, so the cast fits.
  steps.passes = passes < 0 ? 0 : static_cast<int64_t>(passes);
  return steps;
}

}  // namespace

// The span is measured in the loop's own direction, so an end bound behind `from` makes it
// negative.
RecordSteps AscendingSteps(double from, double to) { return Steps(from, to - from, 1); }
RecordSteps DescendingSteps(double from, double to) { return Steps(from, from - to, -1); }

// ---- field helpers -----------------------------------------------------------

std::string PadTo(std::string_view text, size_t width) {
  // `substr` clips the count to the text's length, so a `width` beyond it is no error.
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string TrimBlanksRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? "" : std::string(text.substr(0, end + 1));
}

std::string TrimBlanksLeft(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  // Empty or all-blank text is answered apart because `substr` throws for a start at npos.
  return begin == std::string_view::npos ? "" : std::string(text.substr(begin));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ControlsAsQuestionMarks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Where char is signed, bytes 128-255 would be negative and count as controls; the cast keeps
    // them unchanged.
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '?';
  }
  return out;
}

// ---- clock -------------------------------------------------------------------

LocalTime Now() {
  if (auto frozen = FrozenTime()) return *frozen;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // leap second
  // The division truncates, so the result stays within 0 to 99.
  t.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return t;
}

std::string DateText(const LocalTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", t.month, t.day, t.year);
  return buffer;
}

std::string TimeText(const LocalTime& t) {
  int seconds = t.hour * 3600 + t.minute * 60 + t.second;
  // 12:59:59.50 is 46799 whole seconds, goes up to 46800 and is split again as 13:00:00.
  if (t.hundredths >= 50) ++seconds;
  // The date does not advance with the rounding: the day's last second stays.
  if (seconds > 86399) seconds = 86399;
  return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" +
         TwoDigits(seconds % 60);
}

float SecondsSinceMidnight(const LocalTime& t) {
  // Summed in double and narrowed once; the latest reading, 86399.99, stays below 86400 as a
  // float.
  double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
  return static_cast<float>(seconds);
}

}  // namespace pel
