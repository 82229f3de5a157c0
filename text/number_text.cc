/*
 * Turns floats into text and texts into floats, and puts either into a fixed-width template.
 * Output starts from one decimal form, seven digits and an exponent already rounded by printf; the
 * plain number text and the template fields then place signs, zeros and a point around those
 * digits. Input drops blanks, collects the characters that form a number and hands them to strtod,
 * with the result clamped to the float range. Template filling replaces the first field found and
 * copies the text around it. No state is kept between calls.
 */
#include "text/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "base/strings.h"

namespace pel {
namespace {

// A finite float: infinities become the largest finite value, NaN 0.
float Finite(float value) {
  // Callers run this before SevenDigits, which cuts printf's output at fixed places and would
  // misread "inf" or "nan".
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

// Lets printf do the rounding and cuts its fixed layout apart: 1234.5 gives "1.234500e+03", so
// digits "1234500" and exponent 3. The argument must be finite and not negative, since a "-" would
// shift every position.
Decimal7 SevenDigits(float magnitude) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6e", static_cast<double>(magnitude));
  // "d.dddddde+XX"
  Decimal7 d;
  d.digits.push_back(buffer[0]);
  d.digits.append(buffer + 2, 6);
  d.exponent = std::atoi(buffer + 9);
  return d;
}

std::string TwoDigitExponent(int exponent) {
  char buffer[16];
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

// Clamps before the cast, because converting a double outside the float range is undefined in C++.
// An infinity from strtod ends up here as the largest finite value.
float Saturated(double value) {
  if (std::isnan(value)) return 0.0f;
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

// The 99 for any other character is above both bases in use, so the caller's single test against
// the base also stops at non-digits.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// ---- field templates --------------------------------------------------------

struct TemplateField {
  enum class Kind { kNone, kString, kNumber } kind = Kind::kNone;
  size_t begin = 0;  // first character of the field in the template
  size_t end = 0;    // one past its last character
  size_t width = 0;  // string field width
  // Places before the point, commas counted: 7 for "###,###".
  int integer_positions = 0;
  int decimals = 0;
  bool has_point = false;
  bool thousands = false;
};

// The width counts both backslashes, so two blanks between them make a field of 4. Without a
// closing backslash there is no field, and FindField goes on with the next character.
std::optional<TemplateField> StringField(std::string_view t, size_t at) {
  size_t close = at + 1;
  while (close < t.size() && t[close] == ' ') ++close;
  if (close >= t.size() || t[close] != '\\') return std::nullopt;
  TemplateField f;
  f.kind = TemplateField::Kind::kString;
  f.begin = at;
  f.end = close + 1;
  f.width = f.end - f.begin;
  return f;
}

TemplateField NumberField(std::string_view t, size_t at) {
  TemplateField f;
  f.kind = TemplateField::Kind::kNumber;
  f.begin = at;
  size_t i = at;
  // Remembering the last "#" lets the field end there: "##," has two positions and leaves the
  // comma as literal text. For ".##" no "#" comes before the point, so the integer part has no
  // positions.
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
  // A point belongs to the field only with a "#" behind it; in "##." it stays literal text.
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
TemplateField FindField(std::string_view t) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\') {
      if (auto f = StringField(t, i)) return *f;
    } else if (t[i] == '#' || (t[i] == '.' && i + 1 < t.size() && t[i + 1] == '#')) {
      return NumberField(t, i);
    }
  }
  return TemplateField{};
}

// Adds one unit in the last place of a digit string; returns true when the
// carry ran out of the front (the caller prepends "1").
bool IncrementDigits(std::string& digits) {
  // Works from the last digit: "199" becomes "200" and returns false, "99" becomes "00" and
  // returns true. An empty string also returns true, which lets FormatNumber round 0.7 to "1" when
  // there are no digits before the point.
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
    // A comma goes in wherever the digits still to come are a multiple of three, which gives
    // "1,234,567".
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
    // After a carry out of the front the last zero is dropped, so the length stays and the
    // exponent takes the shift: 9.996 with two decimals goes from "999" to "1000" to "100", giving
    // "1.00E+01".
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

std::string FormatNumber(const TemplateField& f, float raw) {
  float value = Finite(raw);
  bool negative = value < 0;
  Decimal7 d = SevenDigits(std::fabs(value));
  bool zero = value == 0.0f;

  // Integer and fraction digits of the 7-digit decimal string.
  std::string int_digits, frac_digits;
  if (!zero) {
    // The point may lie before, inside or after the seven digits. 0.05 has exponent -2 and point
    // -1, so one zero goes in front of the fraction; 123.45 has point 3 and is split there; a
    // number with exponent 9 gets three zeros appended.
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
      // Both parts are joined so that a carry can pass from the fraction into the integer digits:
      // 9.996 at two places is "999", becomes "1000" and is cut into "10" and "00".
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
  // The "0" before the point is written only where a position is left for it: 0.5 in "#.##" gives
  // "0.50", but -0.5 gives "-.50", as the sign has taken the only position.
  if (int_digits.empty() && static_cast<int>(body.size()) < positions) body.push_back('0');

  std::string fraction = f.has_point ? "." + frac_digits : "";
  int width = static_cast<int>(body.size());
  if (width <= positions)
    return std::string(static_cast<size_t>(positions - width), ' ') + body + fraction;
  // The width includes sign and commas. Up to four characters too many, the number is written in
  // full behind a "%"; beyond that in exponent form, made from the digits before they were rounded
  // to the field. In "##", 123456 gives "%123456" and 1234567 gives "%1E+06".
  if (width - positions > 4) {
    return std::string("%") + (negative ? "-" : "") + ExponentForm(d, f.decimals);
  }
  return "%" + body + fraction;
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

  // Exponents 0 to 6 need no exponent form. 1200 is "12" with exponent 3, so two zeros are added;
  // 12.5 is "125" with exponent 1, so the point goes after the second digit.
  if (e >= 0 && e + 1 <= 7) {
    // Fixed form with the point inside or after the digits.
    if (n <= e + 1) return sign + digits + std::string(static_cast<size_t>(e + 1 - n), '0');
    return sign + digits.substr(0, static_cast<size_t>(e + 1)) + "." +
           digits.substr(static_cast<size_t>(e + 1));
  }
  // Leading zeros count towards the seven places after the point: .01 needs two and stays fixed,
  // while 3.333333E-02 would need eight and keeps its exponent.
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

size_t PutNumberPrintForm(float value, char* out) {
  // The range test must precede the cast, as a float too large for a long cannot be converted. NaN
  // fails both comparisons and takes the general path, which prints it as 0. Below 1e7 a whole
  // number has at most seven digits, so it fits the eight bytes given to to_chars.
  if (value > -1e7f && value < 1e7f) {
    const long whole = static_cast<long>(value);
    if (static_cast<float>(whole) == value) {
      out[0] = whole < 0 ? '-' : ' ';
      char* end = std::to_chars(out + 1, out + 9, whole < 0 ? -whole : whole).ptr;
      *end++ = ' ';
      return static_cast<size_t>(end - out);
    }
  }
  const std::string text = NumberPrintForm(value);
  // At most 14 bytes: sign, eight characters of mantissa, four of exponent and the blank. No
  // terminating zero is written.
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

bool BeginsWithNumber(std::string_view raw) {
  std::string t = WithoutBlanks(raw);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i < t.size() && t[i] == '.') ++i;
  return i < t.size() && t[i] >= '0' && t[i] <= '9';
}

bool IsWhollyNumber(std::string_view raw) {
  const std::string t = WithoutBlanks(raw);
  auto digits = [&](size_t& i) {
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t mantissa = digits(i);
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits(i);
  }
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits(i) == 0) return false;
  }
  // Unread characters make the text no number: "12abc" stops at index 2 of 5. NumericValue is more
  // lenient and reads 12 from it.
  return i == t.size();
}

float NumericValue(std::string_view raw) {
  std::string t = WithoutBlanks(raw);
  if (t.size() >= 2 && t[0] == '&' && (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
    int base = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
    double value = 0;
    for (size_t i = 2; i < t.size(); ++i) {
      int digit = DigitValue(t[i]);
      // The first character that is no digit of the base ends the number, so "&HFFG" gives 255 and
      // "&H" alone gives 0.
      if (digit >= base) break;
      value = value * base + digit;
    }
    return Saturated(value);
  }

  // Collect sign, digits, point, fraction and exponent for strtod.
  std::string number;
  size_t i = 0;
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
  if (mantissa_digits == 0) return 0.0f;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) exponent.push_back(t[j++]);
    size_t exponent_digits = 0;
    size_t significant = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
      // Leading zeros say nothing; beyond a few digits the exponent only
      // says "huge" or "tiny".
      if (t[j] != '0' || significant > 0) {
        // Six digits are enough to overflow or underflow an ordinary mantissa, and a limit keeps
        // the copied exponent short. "1E0000005" passes on "e5".
        if (significant < 6) exponent.push_back(t[j]);
        ++significant;
      }
      ++exponent_digits;
      ++j;
    }
    if (significant == 0) exponent.push_back('0');
    // An "E" without digits is dropped with its sign, so "1E+" reads as 1.
    if (exponent_digits > 0) number += exponent;
  }
  return Saturated(std::strtod(number.c_str(), nullptr));
}

float FieldNumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0;
  bool negative = false;
  if (text[i] == '-') {
    negative = true;
    ++i;
  }
  int32_t value = 0;
  size_t digits = 0;
  // Seven digits give at most 9999999, below 2^24, so neither the int32_t nor the float loses
  // anything. An eighth digit stays unread and sends the text to NumericValue.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 7) {
    value = value * 10 + (text[i] - '0');
    ++digits;
    ++i;
  }
  size_t rest = i;
  while (rest < text.size() && text[rest] == ' ') ++rest;
  // Anything else (fractions, exponents, blanks between digits, "&H", more
  // digits than a float holds exactly) takes the general rules.
  if (digits == 0 || rest != text.size()) return NumericValue(text);
  return static_cast<float>(negative ? -value : value);
}

std::string FormatField(std::string_view tmpl, std::string_view text) {
  TemplateField f = FindField(tmpl);
  std::string out(tmpl.substr(0, f.begin));
  if (f.kind == TemplateField::Kind::kString) {
    out += PadTo(text, f.width);
  } else if (f.kind == TemplateField::Kind::kNumber) {
    out += FormatNumber(f, NumericValue(text));
  } else {
    // Without a field the template comes back unchanged and the value is not shown.
    return std::string(tmpl);
  }
  out += tmpl.substr(f.end);
  return out;
}

std::string FormatField(std::string_view tmpl, float value) {
  TemplateField f = FindField(tmpl);
  std::string out(tmpl.substr(0, f.begin));
  if (f.kind == TemplateField::Kind::kNumber) {
    out += FormatNumber(f, value);
  } else if (f.kind == TemplateField::Kind::kString) {
    // A number in a string field takes its plain text form, with the leading blank or "-".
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
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  double floor = std::floor(value);
  double fraction = value - floor;
  double result = floor;
  if (fraction > 0.5) {
    result = floor + 1;
  } else if (fraction == 0.5) {
    // The floor is the lower neighbour for negative values too: 2.5 lies between 2 and 3 and gives
    // 2, -2.5 lies between -3 and -2 and gives -2.
    result = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1;
  }
  if (result >= kLimit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(result);
}

}  // namespace pel
