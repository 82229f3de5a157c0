// Small text helpers on single-byte text: ASCII letter case (only a-z and
// A-Z change), blank padding and trimming (blanks are byte 32 only), and the
// safe form of text that came from a caller or a data file.
#ifndef PEL_BASE_STRINGS_H_
#define PEL_BASE_STRINGS_H_

#include <string>
#include <string_view>

namespace pel {

constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Copied from its start, filled with blanks or cut at `width`.
std::string PadTo(std::string_view text, size_t width);
std::string TrimBlanksRight(std::string_view text);
std::string TrimBlanksLeft(std::string_view text);

// The control bytes 0-31 and 127, which must not reach a log or a terminal
// from a caller or a data file.
constexpr bool IsControlByte(unsigned char byte) { return byte < 32 || byte == 127; }

// Control bytes as "?", the width unchanged: the safe form of text from a
// caller or a data file (or a command line) on its way to a log or a
// terminal.
std::string ControlsAsQuestionMarks(std::string_view text);

// A text of a data file quoted for a message: in double quotes, a quote and
// a backslash escaped, every byte outside printable ASCII as \xNN.
std::string QuotedSafely(std::string_view text);

}  // namespace pel

#endif  // PEL_BASE_STRINGS_H_
