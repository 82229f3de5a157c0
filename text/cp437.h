// The PC character set (code page 437) as Unicode: how a cell byte looks on
// a UTF-8 terminal and in the plain-text final screen, and which byte a
// character typed on a UTF-8 terminal stands for.
//
// Every byte has a visible glyph: 0 is a blank, 1-31 and 127 are the DOS
// pictures (24 an up arrow, 27 a left arrow, ...), 254 a black square. So no
// cell byte ever reaches a terminal as a control code.
#ifndef PEL_TEXT_CP437_H_
#define PEL_TEXT_CP437_H_

#include <cstdint>
#include <optional>
#include <string>

namespace pel {

// Unicode code point of the glyph of a CP437 byte.
char32_t Cp437ToUnicode(uint8_t byte);

// The glyph of a CP437 byte in UTF-8 (1 to 3 bytes).
std::string Cp437Glyph(uint8_t byte);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

// The printable CP437 byte (32-126, 128-255) showing a typed character;
// none for a character the code page does not hold.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

}  // namespace pel

#endif  // PEL_TEXT_CP437_H_
