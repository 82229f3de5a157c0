/*
 * Each function builds a new string from the view it is given and leaves the caller's text
 * unchanged. They share no state and work byte by byte, whatever the locale.
 */
#include "base/strings.h"

namespace pel {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string PadTo(std::string_view text, size_t width) {
  // The substr only cuts; the resize fills a shorter text, so "AB" at width 4 gains two blanks.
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
  // An empty or all-blank text finds nothing, and substr(npos) would throw.
  return begin == std::string_view::npos ? "" : std::string(text.substr(begin));
}

std::string ControlsAsQuestionMarks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

std::string QuotedSafely(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, byte 0xE9 would be negative and its shift would index outside kHex.
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 32 || b >= 127) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace pel
