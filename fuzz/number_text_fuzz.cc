// Fuzz target: the number and field rules.
//
// Input: a field template up to the first LF, then bytes that are read as a
// text, as the bits of a float and of a double, and as a whole number.
// Number texts have the one shape (" " or "-", digits, a point, "E+xx"),
// never an infinity or a NaN, and read back as the value to 7 significant
// digits; the print form is the text and a blank, from either routine.
// NumericValue is finite, is the decimal value a text begins with (or 0),
// and FieldNumericValue agrees with it on field-sized texts. FormatField
// fills a template with any value and text without writing an infinity or
// a NaN, leaves a template without a field as it is, and right-aligns whole
// numbers of up to 7 digits in a "###" field. RoundHalfEven rounds to the
// nearest, ties to even, saturating.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/support.h"
#include "text/number_text.h"

namespace {

using pel::fuzz::Escaped;

template <class T>
T BitsOf(std::string_view bytes) {
  T value{};
  std::memcpy(&value, bytes.data(), std::min(sizeof value, bytes.size()));
  return value;
}

// Letters other than the exponent's E: where none came in, a number
// written out brings none either (no "inf", no "nan").
bool HasLetters(std::string_view text) {
  for (char c : text) {
    if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && c != 'E') return true;
  }
  return false;
}

void CheckNumberText(float value) {
  const std::string text = pel::NumberText(value);
  PEL_FUZZ_CHECK(text.size() >= 2 && text.size() <= 14 && (text[0] == ' ' || text[0] == '-') &&
                     text.find_first_not_of("0123456789.E+-", 1) == std::string::npos,
                 "number text " + Escaped(text) + " of " + std::to_string(value));
  PEL_FUZZ_CHECK(std::isnan(value) || value == 0 || (text[0] == '-') == (value < 0),
                 "the sign of " + Escaped(text) + " is wrong");
  PEL_FUZZ_CHECK(pel::NumberPrintForm(value) == text + " ",
                 "the print form is not the text and a blank");
  auto out = std::make_unique<char[]>(16);
  const size_t n = pel::PutNumberPrintForm(value, out.get());
  PEL_FUZZ_CHECK(n <= 16 && std::string(out.get(), n) == text + " ",
                 "PutNumberPrintForm gives " +
                     Escaped(std::string_view(out.get(), std::min<size_t>(n, 16))) + " for " +
                     Escaped(text));

  const float back = pel::NumericValue(text);
  const float expected = std::isnan(value) ? 0.0f : std::fmax(-FLT_MAX, std::fmin(FLT_MAX, value));
  const float tolerance =
      std::fmax(6e-7f * std::fabs(expected), std::numeric_limits<float>::denorm_min());
  PEL_FUZZ_CHECK(std::fabs(back - expected) <= tolerance,
                 Escaped(text) + " reads back as " + std::to_string(back));
}

// The decimal value `raw` begins with by the documented grammar (blanks,
// tabs, CR and LF skipped; sign, digits, point, digits, an exponent after E
// or D), saturated to the float range; none for "&H" and "&O" texts.
std::optional<float> DecimalValue(std::string_view raw) {
  std::string t;
  for (char c : raw) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') t += c;
  }
  auto one_of = [](char c, std::string_view set) { return set.find(c) != std::string_view::npos; };
  if (t.size() >= 2 && t[0] == '&' && one_of(t[1], "HhOo")) {
    return std::nullopt;
  }
  size_t i = 0;
  std::string number;
  auto digits = [&] {
    size_t n = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') number += t[i++], ++n;
    return n;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) number += t[i++];
  size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    number += t[i++];
    mantissa += digits();
  }
  if (mantissa == 0) return 0.0f;
  if (i < t.size() && one_of(t[i], "EeDd")) {
    const std::string before = number;
    const size_t at = i++;
    number += 'e';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) number += t[i++];
    if (digits() == 0) {
      number = before;
      i = at;
    }
  }
  const double value = std::strtod(number.c_str(), nullptr);
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

void CheckNumericValue(std::string_view text) {
  const float value = pel::NumericValue(text);
  PEL_FUZZ_CHECK(std::isfinite(value), "NumericValue of " + Escaped(text) + " is not finite");
  if (std::optional<float> decimal = DecimalValue(text)) {
    PEL_FUZZ_CHECK(value == *decimal, "NumericValue of " + Escaped(text) + " is " +
                                          pel::NumberText(value) + ", not " +
                                          pel::NumberText(*decimal));
    PEL_FUZZ_CHECK(pel::BeginsWithNumber(text) || value == 0,
                   Escaped(text) + " begins with no number but reads as " + pel::NumberText(value));
  }
  if (text.size() <= 8) {
    const float field = pel::FieldNumericValue(text);
    PEL_FUZZ_CHECK(field == value, "FieldNumericValue of " + Escaped(text) + " is " +
                                       pel::NumberText(field) + ", NumericValue " +
                                       pel::NumberText(value));
  }
}

void CheckFormatField(std::string_view tmpl, std::string_view text, float value) {
  const bool literal_only = tmpl.find_first_of("\\#") == std::string_view::npos &&
                            tmpl.find(".#") == std::string_view::npos;
  const std::string from_text = pel::FormatField(tmpl, text);
  const std::string from_value = pel::FormatField(tmpl, value);
  PEL_FUZZ_CHECK(HasLetters(tmpl) || HasLetters(text) || !HasLetters(from_text),
                 "letters in " + Escaped(from_text));
  PEL_FUZZ_CHECK(HasLetters(tmpl) || !HasLetters(from_value), "letters in " + Escaped(from_value));
  for (const std::string& out : {from_text, from_value}) {
    PEL_FUZZ_CHECK(
        out.size() <= tmpl.size() + 64,
        "a formatted field of " + std::to_string(out.size()) + " bytes from " + Escaped(tmpl));
    PEL_FUZZ_CHECK(!literal_only || out == tmpl,
                   "a template without a field changed: " + Escaped(out));
  }
}

// A whole number of up to 7 digits (all a single-precision text shows) in a
// field of n "#": right-aligned, or "%" and the number when it is up to four
// characters too wide.
void CheckWholeNumberField(size_t positions, int32_t whole) {
  const std::string tmpl(positions, '#');
  const std::string digits = std::to_string(whole);
  const std::string out = pel::FormatField(tmpl, static_cast<float>(whole));
  if (digits.size() <= positions) {
    PEL_FUZZ_CHECK(out == std::string(positions - digits.size(), ' ') + digits,
                   Escaped(tmpl) + " with " + digits + " gives " + Escaped(out));
  } else if (digits.size() - positions <= 4) {
    PEL_FUZZ_CHECK(out == "%" + digits,
                   Escaped(tmpl) + " with " + digits + " gives " + Escaped(out));
  }
}

void CheckRounding(double value) {
  const int64_t rounded = pel::RoundHalfEven(value);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  int64_t expected;
  if (std::isnan(value)) {
    expected = 0;
  } else if (value >= kLimit) {
    expected = std::numeric_limits<int64_t>::max();
  } else if (value <= -kLimit) {
    expected = std::numeric_limits<int64_t>::min();
  } else {
    expected = static_cast<int64_t>(std::nearbyint(value));  // the default mode: ties to even
  }
  PEL_FUZZ_CHECK(rounded == expected, "RoundHalfEven(" + std::to_string(value) + ") is " +
                                          std::to_string(rounded) + ", not " +
                                          std::to_string(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = pel::fuzz::AsText(data, size);
  const std::string_view tmpl = pel::fuzz::TakeLine(rest);
  const float bits = BitsOf<float>(rest);
  const double wide = BitsOf<double>(rest);

  CheckNumberText(bits);
  CheckNumberText(static_cast<float>(pel::NumericValue(rest)));
  CheckNumericValue(rest);
  for (size_t width : {3, 4, 5, 8}) CheckNumericValue(rest.substr(0, width));
  CheckNumericValue(tmpl);
  CheckFormatField(tmpl, rest, bits);
  CheckFormatField(tmpl, rest, pel::NumericValue(rest));
  const int32_t whole = BitsOf<int32_t>(rest) % 10000000;
  CheckWholeNumberField(1 + (rest.empty() ? 0 : static_cast<unsigned char>(rest[0]) % 12), whole);
  CheckRounding(wide);
  CheckRounding(static_cast<double>(bits));
  CheckRounding(static_cast<double>(pel::NumericValue(rest)));
  return 0;
}
