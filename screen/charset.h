// How a CP437 byte of a data file is shown on the user's terminal: as its
// Unicode glyph in UTF-8, as the byte itself on a terminal that shows the PC
// character set, or as an ASCII stand-in on any other terminal.
//
// Whatever the charset, the text appended holds no byte below 32 and no 127,
// and no byte 0x80-0x9F but inside a UTF-8 sequence: no byte of a data file
// ever reaches a terminal as a control, C1 controls included. Pure: the
// caller reads the environment and the locale once and passes their values.
#ifndef PEL_SCREEN_CHARSET_H_
#define PEL_SCREEN_CHARSET_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace pel {

enum class Charset {
  kUtf8,   // the CP437 glyph as UTF-8 (1 to 3 bytes)
  kCp437,  // the byte itself; bytes 0-31, 127 and 0x80-0x9F as their ASCII stand-ins
  kAscii,  // printable ASCII as is, every other byte as an ASCII stand-in
};

// The charset for `pel_charset_setting` (PEL_CHARSET: "utf8", "cp437" or
// "ascii" in any letter case, "utf-8" too) and, when that is empty or names
// none of them, for the locale's codeset (nl_langinfo(CODESET)): UTF-8 in any
// spelling ("UTF-8", "utf8") gives kUtf8, anything else (empty included)
// kAscii.
Charset ChooseCharset(std::string_view pel_charset_setting, std::string_view locale_codeset);

// Appends how `byte` is shown in `cs`. A byte's ASCII stand-in is one
// character (32-126): printable ASCII is itself; box and line drawing '-',
// '|' or '+'; blocks and shades '#'; accented letters their base letter;
// arrows ^ v < >; '?' when nothing fits.
void AppendGlyph(std::string& out, uint8_t byte, Charset cs);

}  // namespace pel

#endif  // PEL_SCREEN_CHARSET_H_
