#include "common/painter.h"

#include "common/cp437.h"

namespace pel {
namespace {

// ANSI colour number (0-7) of a PC palette index (0-7).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendCursor(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

}  // namespace

std::string AttributeSgr(uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  int fg_code = fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8];
  std::string sgr = "\x1b[0;" + std::to_string(fg_code) + ";" +
                    std::to_string(40 + kAnsiColour[bg]);
  if (attr & 0x80) sgr += ";5";
  return sgr + "m";
}

std::string Painter::Paint(const Screen& screen) {
  std::string out;
  if (first_) {
    out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  }
  // Where the terminal's cursor is while cells are sent; 0 means unknown.
  int at_row = 0, at_col = 0;
  int sgr_attr = -1;
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      const Cell& cell = screen.at(r, c);
      Cell& shown = shown_[r - 1][c - 1];
      if (!first_ && cell == shown) continue;
      if (out.empty()) out += "\x1b[?25l";
      if (at_row != r || at_col != c) AppendCursor(out, r, c);
      if (sgr_attr != cell.attr) {
        out += AttributeSgr(cell.attr);
        sgr_attr = cell.attr;
      }
      AppendUtf8(out, Cp437ToUnicode(cell.ch));
      shown = cell;
      at_row = r;
      // After column 80 the terminal's own wrap is never relied on.
      at_col = c < Screen::kCols ? c + 1 : 0;
    }
  }
  for (; bells_ < screen.bells(); ++bells_) out += '\a';
  bells_ = screen.bells();
  bool moved = screen.row() != cursor_row_ || screen.col() != cursor_col_;
  if (!out.empty() || moved) {
    if (out.empty()) out += "\x1b[?25l";
    AppendCursor(out, screen.row(), screen.col());
    out += "\x1b[?25h";
    cursor_row_ = screen.row();
    cursor_col_ = screen.col();
  }
  first_ = false;
  return out;
}

std::string Painter::Final(const Screen& screen) {
  std::string out = Paint(screen);
  out += "\x1b[0m\x1b[?25h";
  AppendCursor(out, screen.row(), 1);
  out += "\r\n";
  return out;
}

}  // namespace pel
