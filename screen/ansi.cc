/*
 * Splits an attribute byte into foreground, background and blink and writes them as one SGR
 * sequence.
 */
#include "screen/ansi.h"

#include <array>

namespace pel {
namespace {

// ANSI colour number (0-7) of a PC palette index (0-7).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string AnsiAttribute(uint8_t attr, bool colour) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool blink = (attr & 0x80) != 0;
  std::string sgr = "\x1b[0";
  if (colour) {
    // For 0x1E, fg 14 gives 90 + kAnsiColour[6] = 93 and bg 1 gives 40 + kAnsiColour[1] = 44.
    const int fg_code = fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8];
    sgr += ';';
    sgr += std::to_string(fg_code);
    sgr += ';';
    sgr += std::to_string(40 + kAnsiColour[bg]);
  } else {
    if (fg >= 8) sgr += ";1";
    if (bg != 0) sgr += ";7";
  }
  if (blink) sgr += ";5";
  return sgr + "m";
}

}  // namespace pel
