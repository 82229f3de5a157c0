// The screen model as text for the outside world: the frames of the screen
// dump (PEL_SCREEN_DUMP) and the plain-text screen printed when stdout is not
// a terminal.
#ifndef PEL_SCREEN_SCREEN_TEXT_H_
#define PEL_SCREEN_SCREEN_TEXT_H_

#include <string>
#include <string_view>

#include "screen/charset.h"
#include "screen/screen.h"

namespace pel {

// "=== <program> <event> <row> <col>", 25 lines of the cells' 80 bytes,
// 25 lines of 160 hex digits of their attributes; every line ends with LF.
std::string DumpFrameText(const Screen& screen, std::string_view program, std::string_view event);

// Each row's glyphs in `charset` without trailing blanks, LF line ends,
// trailing empty rows dropped.
std::string ScreenAsPlainText(const Screen& screen, Charset charset = Charset::kUtf8);

// True when some cell shows more than a blank.
bool ShowsText(const Screen& screen);

}  // namespace pel

#endif  // PEL_SCREEN_SCREEN_TEXT_H_
