/*
 * Builds the text that brings a terminal from its last paint to the current screen model. Paint
 * updates its shadow cells, bell count and cursor position while it builds the text, so each
 * result has to be written out, in order, for the shadow to match the terminal. Invalidate drops
 * that assumption and makes the next Paint send everything.
 */
#include "screen/painter.h"

#include <algorithm>

#include "screen/ansi.h"

namespace pel {
namespace {

void AppendCursor(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// Hides the cursor, resets the colours, goes home and clears. The reset comes before the clear
// because many terminals erase with the current background colour.
constexpr char kStartAfresh[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";

}  // namespace

Painter::Painter(PaintStyle style) : style_(style) {}

void Painter::SetWindow(int rows, int cols) {
  if (rows == window_rows_ && cols == window_cols_) return;
  // At least one row and column, so the clamped cursor positions in Paint stay at 1 or more.
  window_rows_ = std::max(rows, 1);
  window_cols_ = std::max(cols, 1);
  Invalidate();
}

void Painter::Invalidate() {
  first_ = true;
  notice_shown_ = false;
}

int Painter::painted_rows() const { return std::min(Screen::kRows, window_rows_); }

bool Painter::TooSmall() const {
  return window_rows_ < Screen::kRows || window_cols_ < Screen::kCols;
}

std::string Painter::Notice() {
  const std::string lines[] = {
      "This window is " + std::to_string(window_cols_) + " x " + std::to_string(window_rows_) + ".",
      "Please make it at least 80 x 25.",
  };
  std::string out = kStartAfresh;
  // Centres the two lines: 24 rows give 12, so they go on rows 12 and 13. A one-row window gives 1
  // and shows only the first line.
  const int top = std::max(1, (window_rows_ - 2) / 2 + 1);
  for (int i = 0; i < 2 && top + i <= window_rows_; ++i) {
    std::string text = lines[i].substr(0, static_cast<size_t>(window_cols_));
    AppendCursor(out, top + i, std::max(1, (window_cols_ - static_cast<int>(text.size())) / 2 + 1));
    out += text;
  }
  return out;
}

std::string Painter::Paint(const Screen& screen) {
  std::string out;
  if (style_.needs_whole_screen && TooSmall()) {
    if (!notice_shown_) out = Notice();
    notice_shown_ = true;
    first_ = true;  // once large enough, everything is painted again
    for (; bells_ < screen.bells(); ++bells_) out += '\a';
    return out;
  }
  if (first_) out += kStartAfresh;
  const int rows = painted_rows();
  const int cols = std::min(Screen::kCols, window_cols_);
  // Where the terminal's cursor is while cells are sent; 0 means unknown.
  int at_row = 0, at_col = 0;
  // Equal to no attribute byte, so the first cell sent in each paint sets its colours.
  int sgr_attr = -1;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = screen.at(r, c);
      Cell& shown = shown_[r - 1][c - 1];
      if (!first_ && cell == shown) continue;
      if (out.empty()) out += "\x1b[?25l";
      if (at_row != r || at_col != c) AppendCursor(out, r, c);
      if (sgr_attr != cell.attr) {
        out += AnsiAttribute(cell.attr, style_.colour);
        sgr_attr = cell.attr;
      }
      AppendGlyph(out, cell.ch, style_.charset);
      shown = cell;
      at_row = r;
      // After the last column the terminal's own wrap is never relied on.
      at_col = c < cols ? c + 1 : 0;
    }
  }
  for (; bells_ < screen.bells(); ++bells_) out += '\a';
  const int row = std::min(screen.row(), rows);
  const int col = std::min(screen.col(), cols);
  // Compares clamped positions: in a 60-column window a move from column 70 to 75 sends nothing.
  const bool moved = first_ || row != cursor_row_ || col != cursor_col_;
  if (!out.empty() || moved) {
    if (out.empty()) out += "\x1b[?25l";
    AppendCursor(out, row, col);
    out += "\x1b[?25h";
    cursor_row_ = row;
    cursor_col_ = col;
  }
  first_ = false;
  return out;
}

std::string Painter::Final(const Screen& screen) {
  std::string out = Paint(screen);
  // Needed even after Paint, because the notice leaves the cursor hidden.
  out += "\x1b[0m\x1b[?25h";
  AppendCursor(out, painted_rows(), 1);
  out += "\r\n";
  return out;
}

}  // namespace pel
