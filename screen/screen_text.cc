/*
 * Turns the screen model into text, either as a dump frame that keeps every cell's raw byte and
 * attribute, or as trimmed plain text in the output's character set.
 */
#include "screen/screen_text.h"

#include <vector>

#include "text/cp437.h"

namespace pel {

std::string DumpFrameText(const Screen& screen, std::string_view program, std::string_view event) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string frame = "=== " + std::string(program) + " " + std::string(event) + " " +
                      std::to_string(screen.row()) + " " + std::to_string(screen.col()) + "\n";
  // Per row 81 bytes of text and 161 of attributes, line ends included: 242 = 80 * 3 + 2.
  frame.reserve(frame.size() + Screen::kRows * (Screen::kCols * 3 + 2));
  for (int r = 1; r <= Screen::kRows; ++r) {
    frame += screen.RowText(r);
    frame += '\n';
  }
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      // Two hex digits a cell, background and blink first: 0x1F becomes "1f".
      const uint8_t a = screen.at(r, c).attr;
      frame += kHex[a >> 4];
      frame += kHex[a & 0x0F];
    }
    frame += '\n';
  }
  return frame;
}

std::string ScreenAsPlainText(const Screen& screen, Charset charset) {
  std::vector<std::string> rows;
  for (int r = 1; r <= Screen::kRows; ++r) {
    int last = 0;
    for (int c = 1; c <= Screen::kCols; ++c) {
      // Judged by the mapped character and not by the byte or its colours, so a coloured blank at
      // the end of a row is cut.
      if (Cp437ToUnicode(screen.at(r, c).ch) != U' ') last = c;
    }
    std::string text;
    for (int c = 1; c <= last; ++c) AppendGlyph(text, screen.at(r, c).ch, charset);
    rows.push_back(std::move(text));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const auto& row : rows) out += row + "\n";
  return out;
}

// Uses the same blank test as ScreenAsPlainText, which gives an empty text for a screen refused
// here.
bool ShowsText(const Screen& screen) {
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      if (Cp437ToUnicode(screen.at(r, c).ch) != U' ') return true;
    }
  }
  return false;
}

}  // namespace pel
