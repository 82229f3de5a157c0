// The SGR sequence ("ESC [ ... m") that shows a PC text attribute on an ANSI
// terminal, in colour or, for a user who asked for no colour (NO_COLOR), with
// the monochrome attributes only. Pure: text only, no terminal touched.
#ifndef PEL_SCREEN_ANSI_H_
#define PEL_SCREEN_ANSI_H_

#include <cstdint>
#include <string>

namespace pel {

// The SGR sequence for a PC attribute (bits 0-3 foreground, 4-6 background,
// 7 blink). With `colour`: reset, then foreground 30-37 (bright colours 8-15
// as 90-97) and background 40-47, then 5 for blink: "\x1b[0;37;40m" for 07,
// "\x1b[0;97;44;5m" for 9F. Without: reset, then 1 (bold) for a bright
// foreground, 7 (reverse video) for a background other than black, 5 for
// blink, and no colour numbers: "\x1b[0m" for 07, "\x1b[0;1;7;5m" for 9F.
std::string AnsiAttribute(uint8_t attr, bool colour);

}  // namespace pel

#endif  // PEL_SCREEN_ANSI_H_
