// How numbers become text and text numbers, and the fixed-width field
// templates of screens and the bulletin.
//
// Numbers are single precision (`float`) as the stored formats and screens
// expect: 7 significant digits, "E+xx" exponent forms, no "0" before the
// point. Values beyond the single range saturate to the largest finite float
// (never an infinity, never a crash). Text is single-byte.
#ifndef PEL_TEXT_NUMBER_TEXT_H_
#define PEL_TEXT_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pel {

// The number text: a blank (or "-") and the digits, e.g. 12 -> " 12",
// 0.5 -> " .5", -5 -> "-5", 1E7 -> " 1E+07", 1/3 -> " .3333333".
std::string NumberText(float value);

// The number print form: NumberText and one trailing blank (" 12 ").
std::string NumberPrintForm(float value);

// The number print form of `value` into `out` (room for 16 bytes) without
// allocating; returns its length. Whole numbers of up to seven digits, the
// ones loops print, take a direct path.
size_t PutNumberPrintForm(float value, char* out);

// The numeric value of a text: blanks, tabs, CR and LF skipped anywhere, then
// sign, digits, point, fraction, exponent (E or D, either case); "&H"/"&O"
// prefixes read hexadecimal/octal. 0 when no number begins the text.
float NumericValue(std::string_view text);

// The same value for the text of a record's number field, read directly
// when it is a plain number text (blanks, an optional "-", up to seven
// digits, blanks), which is what loops over many records meet.
float FieldNumericValue(std::string_view text);

// True when the text begins with a decimal number (blanks skipped; an
// optional sign, then digits or a point and digits).
bool BeginsWithNumber(std::string_view text);

// True when the text is a decimal number and nothing more, blanks skipped as
// NumericValue skips them: an optional sign, digits with an optional point
// and fraction (one digit at least), an optional exponent (E or D, either
// case, an optional sign, one digit at least). "12", " 12 ", "1.5", "1E2",
// "-.5" are; "1O", "12abc", "1..5", "1E", "&H10" and "" are not.
bool IsWhollyNumber(std::string_view text);

// Applies one field template ("\   \" string field, "###,###", "###.##",
// with literal characters before and after the field) to a value.
std::string FormatField(std::string_view tmpl, std::string_view text);
std::string FormatField(std::string_view tmpl, float value);

// Record-number rounding: to the nearest integer, an exact half to the even
// neighbour. Saturates to the int64 range; NaN gives 0.
int64_t RoundHalfEven(double value);

}  // namespace pel

#endif  // PEL_TEXT_NUMBER_TEXT_H_
