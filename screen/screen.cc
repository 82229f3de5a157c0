#include "screen/screen.h"

namespace pel {

uint8_t Attribute(int foreground, int background) {
  int fg = foreground & 0x0F;
  int blink = (foreground & 0x10) ? 0x80 : 0;
  int bg = (background & 0x07) << 4;
  return static_cast<uint8_t>(blink | bg | fg);
}

void Screen::Clear() {
  for (auto& line : cells_) {
    for (auto& cell : line) cell = Cell{' ', attr_};
  }
  row_ = 1;
  col_ = 1;
  Touch();
}

void Screen::MoveCursor(int row, int col) {
  row_ = row < 1 ? 1 : (row > kRows ? kRows : row);
  col_ = col < 1 ? 1 : (col > kCols ? kCols : col);
  Touch();
}

void Screen::SetColours(int foreground, int background) {
  attr_ = Attribute(foreground, background);
  Touch();
}

void Screen::Print(std::string_view bytes) {
  // Byte by byte in effect, written a row's run at a time: the bytes that fit
  // before column 81 go in one loop, then the pending wrap breaks the line.
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    if (col_ > kCols) NewLine();  // the wrap left pending at column 81
    size_t room = static_cast<size_t>(kCols + 1 - col_);
    size_t run = left < room ? left : room;
    Cell* cell = &cells_[row_ - 1][col_ - 1];
    const uint8_t attr = attr_;
    for (size_t i = 0; i < run; ++i) cell[i] = Cell{static_cast<uint8_t>(p[i]), attr};
    col_ += static_cast<int>(run);
    p += run;
    left -= run;
  }
  Touch();
}

void Screen::NewLine() {
  col_ = 1;
  if (row_ == kRows) {
    Scroll();
  } else {
    ++row_;
  }
  Touch();
}

void Screen::NextZone() {
  constexpr int kZoneWidth = 14;
  constexpr int kLastZone = 71;
  // Next zone start (1-based) strictly right of the cursor.
  int next = ((col_ - 1) / kZoneWidth + 1) * kZoneWidth + 1;
  if (col_ > kCols || next > kLastZone) {
    NewLine();
    return;
  }
  Print(std::string(static_cast<size_t>(next - col_), ' '));
}

void Screen::Bell() {
  ++bells_;
  Touch();
}

std::string Screen::RowText(int row) const {
  std::string text(kCols, ' ');
  for (int c = 0; c < kCols; ++c) text[c] = static_cast<char>(cells_[row - 1][c].ch);
  return text;
}

void Screen::Scroll() {
  for (int r = 0; r + 1 < kRows; ++r) cells_[r] = cells_[r + 1];
  for (auto& cell : cells_[kRows - 1]) cell = Cell{' ', attr_};
}

}  // namespace pel
