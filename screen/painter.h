// Brings an ANSI terminal up to date from the screen model.
//
// The first paint (and the first after Invalidate) resets the colours and
// clears the terminal; every later paint sends only the cells that differ
// from what the terminal shows (a shadow copy is kept), each with the SGR of
// its attribute (in colour, or in the monochrome attributes for NO_COLOR)
// and as its glyph in the terminal's character set, then one BEL per bell
// rung since the last paint, then the cursor at the model's cursor. Cells
// outside the window are never written, so a window smaller than 80x25
// shows what fits; a program that needs the whole screen shows a centred
// notice instead until the window is large enough. A paint that changes
// nothing returns an empty text. The painter produces text only; the console
// writes it, and no cell byte ever reaches the terminal as a control code.
#ifndef PEL_SCREEN_PAINTER_H_
#define PEL_SCREEN_PAINTER_H_

#include <array>
#include <cstdint>
#include <string>

#include "screen/charset.h"
#include "screen/screen.h"

namespace pel {

struct PaintStyle {
  Charset charset = Charset::kUtf8;
  bool colour = true;
  bool needs_whole_screen = false;  // the editor: a notice in a small window
};

class Painter {
 public:
  explicit Painter(PaintStyle style = {});
  // The terminal's window; cells beyond it are not painted.
  void SetWindow(int rows, int cols);
  // The terminal no longer shows what was painted (resumed, resized): the
  // next paint starts afresh.
  void Invalidate();
  // The bytes that bring the terminal from its last paint to `screen`.
  std::string Paint(const Screen& screen);
  // A last paint, then colours reset, cursor shown and the cursor put on the
  // first line below the screen's last row, so a shell prompt does not
  // cover the final screen.
  std::string Final(const Screen& screen);
  // The rows of the window the screen covers.
  int painted_rows() const;

 private:
  bool TooSmall() const;
  std::string Notice();

  PaintStyle style_;
  int window_rows_ = Screen::kRows;
  int window_cols_ = Screen::kCols;
  bool first_ = true;
  bool notice_shown_ = false;
  std::array<std::array<Cell, Screen::kCols>, Screen::kRows> shown_{};
  int bells_ = 0;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
};

}  // namespace pel

#endif  // PEL_SCREEN_PAINTER_H_
