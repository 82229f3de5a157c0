/*
 * Checks how the output charset is chosen and what each code page 437 byte looks like in it. The
 * choice is a table of setting and locale codeset pairs. The glyph tests go through Shown, which
 * turns one byte into its output: first picked examples, then all 256 byte values for rules that
 * must hold everywhere, such as no control reaching the terminal.
 */
#include "screen/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "text/cp437.h"

namespace pel {
namespace {

// An empty setting leaves the choice to the codeset, where the UTF-8 spellings give UTF-8 and the
// other names listed give ASCII. Case and the hyphen make no difference in the spellings tried.
TEST(ChooseCharsetTest, SettingWinsOverTheLocale) {
  struct Case {
    const char* setting;
    const char* codeset;
    Charset expected;
  } cases[] = {
      // clang-format off
      {"", "UTF-8", Charset::kUtf8},
      {"", "utf8", Charset::kUtf8},
      {"", "ANSI_X3.4-1968", Charset::kAscii},
      {"", "ISO-8859-1", Charset::kAscii},
      {"", "", Charset::kAscii},
      {"cp437", "UTF-8", Charset::kCp437},
      {"CP437", "", Charset::kCp437},
      {"ascii", "UTF-8", Charset::kAscii},
      {"UTF8", "ANSI_X3.4-1968", Charset::kUtf8},
      {"utf-8", "", Charset::kUtf8},
      // A setting that names no charset is ignored.
      {"latin1", "UTF-8", Charset::kUtf8},
      {"latin1", "ISO-8859-15", Charset::kAscii},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseCharset(c.setting, c.codeset), c.expected)
        << "setting '" << c.setting << "' codeset '" << c.codeset << "'";
  }
}

// AppendGlyph adds to the string it is given, so starting from an empty one shows exactly what a
// single byte contributes.
std::string Shown(uint8_t byte, Charset cs) {
  std::string out;
  AppendGlyph(out, byte, cs);
  return out;
}

TEST(AppendGlyphTest, EachCharsetShowsBytesAsDocumented) {
  struct Case {
    uint8_t byte;
    const char* utf8;
    const char* cp437;
    const char* ascii;
  } cases[] = {
      {'A', "A", "A", "A"},
      {0, " ", " ", " "},
      {9, "○", "o", "o"},   // TAB
      {13, "♪", "?", "?"},  // CR
      {24, "↑", "^", "^"},
      {25, "↓", "v", "v"},
      {26, "→", ">", ">"},
      {27, "←", "<", "<"},
      {127, "⌂", "?", "?"},
      // 0x80-0x9F are C1 controls to an 8-bit terminal: stand-ins in cp437.
      {0x80, "Ç", "C", "C"},
      {0x81, "ü", "u", "u"},
      {0x9A, "Ü", "U", "U"},
      {0x9B, "¢", "c", "c"},  // CSI
      {0x9D, "¥", "Y", "Y"},  // OSC
      {0x9F, "ƒ", "f", "f"},
      {0xA0, "á", "\xA0", "a"},
      {0xB3, "│", "\xB3", "|"},
      {0xC4, "─", "\xC4", "-"},
      {0xC5, "┼", "\xC5", "+"},
      {0xC9, "╔", "\xC9", "+"},
      {0xCD, "═", "\xCD", "-"},
      {0xB0, "░", "\xB0", "#"},
      {0xDB, "█", "\xDB", "#"},
      {0xFE, "■", "\xFE", "#"},
      {0xE1, "ß", "\xE1", "s"},
      {0xFF, "\u00A0", "\xFF", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(c.byte, Charset::kUtf8), c.utf8) << int{c.byte};
    EXPECT_EQ(Shown(c.byte, Charset::kCp437), c.cp437) << int{c.byte};
    EXPECT_EQ(Shown(c.byte, Charset::kAscii), c.ascii) << int{c.byte};
  }
}

// No C0 control, DEL or C1 control: in UTF-8 as a character, in the 8-bit
// charsets as a byte.
TEST(AppendGlyphTest, NoCharsetEverWritesAControl) {
  for (Charset cs : {Charset::kUtf8, Charset::kCp437, Charset::kAscii}) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
      const std::string shown = Shown(static_cast<uint8_t>(b), cs);
      ASSERT_FALSE(shown.empty()) << b;
      for (char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        // This holds for UTF-8 too, as the bytes of a multibyte character are all 0x80 or above.
        EXPECT_TRUE(u >= 32 && u != 127) << "byte " << b << " charset " << static_cast<int>(cs);
        if (cs != Charset::kUtf8) {
          EXPECT_FALSE(u >= 0x80 && u <= 0x9F)
              << "byte " << b << " charset " << static_cast<int>(cs);
        }
      }
      // In UTF-8 the output bytes can't show a C1 control: "Ç" is C3 87, and 87 is an ordinary
      // continuation byte there. The code point is tested instead.
      if (cs == Charset::kUtf8) {
        const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
        EXPECT_FALSE(cp >= 0x80 && cp <= 0x9F) << b;
      }
    }
  }
}

TEST(AppendGlyphTest, AsciiIsOneStandInPerByteAndUtf8TheCodePageGlyph) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    const std::string ascii = Shown(byte, Charset::kAscii);
    ASSERT_EQ(ascii.size(), 1u) << b;
    EXPECT_LT(static_cast<unsigned char>(ascii[0]), 127) << b;
    if (b >= 32 && b < 127) {
      EXPECT_EQ(ascii[0], static_cast<char>(b));
    }
    EXPECT_EQ(Shown(byte, Charset::kUtf8), Cp437Glyph(byte)) << b;
  }
}

}  // namespace
}  // namespace pel
