// The screen as plain text.
#include "screen/screen_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pel {
namespace {

// An untouched screen gives an empty string; control codes such as 0x18 come out as glyphs, and
// the trailing NUL and blank vanish.
TEST(ScreenTextTest, PlainTextFinalScreen) {
  Screen s;
  EXPECT_EQ(ScreenAsPlainText(s), "");
  s.MoveCursor(2, 3);
  s.Print(std::string("a\x18\xfe\x1b\0 ", 6));
  s.MoveCursor(4, 80);
  s.Print("z");
  EXPECT_EQ(ScreenAsPlainText(s), "\n  a↑■←\n\n" + std::string(79, ' ') + "z\n");
}

}  // namespace
}  // namespace pel
