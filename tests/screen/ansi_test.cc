/*
 * Checks the terminal escape sequence made from a PC attribute byte, in colour and in monochrome,
 * with one table of bytes and the exact strings expected.
 */
#include "screen/ansi.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

// Take 0x9F: low digit 15 gives bright white 97, background 1 (PC blue) gives 44, and the top bit
// adds 5 for blink. In monochrome the same byte becomes bold, reverse and blink: 1;7;5.
TEST(AnsiAttributeTest, ColourAndMonochromeForms) {
  struct Case {
    uint8_t attr;
    const char* colour;
    const char* mono;
  } cases[] = {
      {0x07, "\x1b[0;37;40m", "\x1b[0m"},
      {0x00, "\x1b[0;30;40m", "\x1b[0m"},
      {0x0F, "\x1b[0;97;40m", "\x1b[0;1m"},
      {0x0E, "\x1b[0;93;40m", "\x1b[0;1m"},  // yellow: PC 14 is ANSI bright 3
      {0x01, "\x1b[0;34;40m", "\x1b[0m"},    // PC blue is ANSI 4
      {0x04, "\x1b[0;31;40m", "\x1b[0m"},    // PC red is ANSI 1
      {0x1F, "\x1b[0;97;44m", "\x1b[0;1;7m"},
      {0x70, "\x1b[0;30;47m", "\x1b[0;7m"},
      {0x87, "\x1b[0;37;40;5m", "\x1b[0;5m"},
      {0x9F, "\x1b[0;97;44;5m", "\x1b[0;1;7;5m"},
      {0xFF, "\x1b[0;97;47;5m", "\x1b[0;1;7;5m"},
      {0x1B, "\x1b[0;96;44m", nullptr},
      {0x16, "\x1b[0;33;44m", nullptr},
      {0x40, "\x1b[0;30;41m", nullptr},
      {0x08, "\x1b[0;90;40m", nullptr},
      {0x75, "\x1b[0;35;47m", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiAttribute(c.attr, true), c.colour) << int{c.attr};
    // A null mono entry leaves that form unchecked.
    if (c.mono != nullptr) {
      EXPECT_EQ(AnsiAttribute(c.attr, false), c.mono) << int{c.attr};
    }
  }
}

}  // namespace
}  // namespace pel
