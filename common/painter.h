// Brings an ANSI terminal up to date from the screen model.
//
// The first paint resets the colours and clears the terminal; every later
// paint sends only the cells that differ from what the terminal shows (a
// shadow copy is kept), each with the colours of its attribute and as its
// CP437 glyph in UTF-8, then one BEL per bell rung since the last paint, then
// the cursor at the model's cursor. A paint that changes nothing returns an
// empty text. The painter produces text only; the console writes it.
#ifndef PEL_COMMON_PAINTER_H_
#define PEL_COMMON_PAINTER_H_

#include <array>
#include <cstdint>
#include <string>

#include "common/screen.h"

namespace pel {

// The SGR sequence for a PC text attribute ("\x1b[0;37;40m", blink adds ;5).
std::string AttributeSgr(uint8_t attr);

class Painter {
 public:
  // The bytes that bring the terminal from its last paint to `screen`.
  std::string Paint(const Screen& screen);
  // A last paint, then colours reset, cursor shown and the cursor put on the
  // line below the model's cursor, so a shell prompt does not cover the
  // final screen.
  std::string Final(const Screen& screen);

 private:
  bool first_ = true;
  std::array<std::array<Cell, Screen::kCols>, Screen::kRows> shown_{};
  int bells_ = 0;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
};

}  // namespace pel

#endif  // PEL_COMMON_PAINTER_H_
