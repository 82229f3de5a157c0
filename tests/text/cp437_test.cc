// The PC character set: each byte's glyph, and typed characters back to bytes.
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace pel {
namespace {

TEST(Cp437Test, GlyphTable) {
  struct Case {
    uint8_t byte;
    const char* glyph;
  };
  const Case cases[] = {
      {0, " "},   {1, "☺"},   {7, "•"},   {10, "◙"},  {13, "♪"},       {24, "↑"},  {25, "↓"},
      {26, "→"},  {27, "←"},  {32, " "},  {65, "A"},  {127, "⌂"},      {129, "ü"}, {176, "░"},
      {196, "─"}, {219, "█"}, {225, "ß"}, {254, "■"}, {255, "\u00a0"},
  };
  // The cast prints the byte as a number in a failure; a uint8_t would be streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int(c.byte);
  // No glyph is a control code.
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) << b;
  }
}

TEST(Cp437Test, TypedCharactersMapBackToBytes) {
  // Starts at 128 because the low bytes do not all come back: the picture of byte 1 maps to
  // nothing, as checked below. The round trip also shows that no two high bytes share a character.
  for (int b = 128; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b);
  }
  EXPECT_EQ(UnicodeToCp437(U'a'), 'a');
  EXPECT_EQ(UnicodeToCp437(U'ü'), 129);
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'☺'), std::nullopt);  // a control byte's picture
  EXPECT_EQ(UnicodeToCp437(0x1B), std::nullopt);
}

TEST(Cp437Test, Utf8FormOfEachLength) {
  struct Case {
    char32_t code_point;
    const char* utf8;
  };
  // The cases stand on both sides of each change of length: 7F and 80, 7FF and 800, FFFF and
  // 10000.
  const Case cases[] = {
      {U'A', "A"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {U'\u00fc', "\xc3\xbc"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {U'\u25a0', "\xe2\x96\xa0"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x1F600, "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    // The text already there shows that AppendUtf8 adds to the string and does not replace it.
    std::string out = "x";
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, std::string("x") + c.utf8) << static_cast<uint32_t>(c.code_point);
  }
}

}  // namespace
}  // namespace pel
