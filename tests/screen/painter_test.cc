#include "screen/painter.h"

#include <gtest/gtest.h>

#include "screen/ansi.h"

#include <algorithm>

namespace pel {
namespace {

TEST(PainterTest, FirstPaintClearsAndDrawsEveryCell) {
  Screen s;
  s.SetColours(15, 1);
  s.Print("Hi");
  s.Print(std::string("\x1b\xfe", 2));
  Painter p;
  std::string out = p.Paint(s);
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find(AnsiAttribute(0x1F, true) + "Hi←■"), std::string::npos);
  // The data byte 27 never reaches the terminal as ESC: every ESC in the
  // output starts one of the painter's own sequences.
  for (size_t i = out.find('\x1b'); i != std::string::npos; i = out.find('\x1b', i + 1)) {
    EXPECT_EQ(out[i + 1], '[') << "at " << i;
  }
}

TEST(PainterTest, RepeatedPaintWritesNothingAndOneCellChangeOnlyThatCell) {
  Screen s;
  s.Print("abc");
  Painter p;
  p.Paint(s);
  EXPECT_EQ(p.Paint(s), "");

  s.MoveCursor(10, 40);
  s.Print("Z");
  std::string out = p.Paint(s);
  EXPECT_EQ(out, "\x1b[?25l\x1b[10;40H" + AnsiAttribute(0x07, true) + "Z\x1b[10;41H\x1b[?25h");

  // Same content written again: only the cursor moved.
  s.MoveCursor(10, 40);
  s.Print("Z");
  EXPECT_EQ(p.Paint(s), "");
  s.MoveCursor(2, 2);
  EXPECT_EQ(p.Paint(s), "\x1b[?25l\x1b[2;2H\x1b[?25h");
}

TEST(PainterTest, NeighbouringChangesShareOneCursorMove) {
  Screen s;
  Painter p;
  p.Paint(s);
  s.MoveCursor(3, 79);
  s.Print("xy");  // columns 79, 80
  s.Print("z");   // row 4 column 1: the terminal's own wrap is not used
  std::string out = p.Paint(s);
  EXPECT_EQ(out,
            "\x1b[?25l\x1b[3;79H" + AnsiAttribute(0x07, true) + "xy\x1b[4;1Hz\x1b[4;2H\x1b[?25h");
}

TEST(PainterTest, BellsAreSentOncePerRing) {
  Screen s;
  Painter p;
  p.Paint(s);
  s.Bell();
  s.Bell();
  std::string out = p.Paint(s);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 2);
  EXPECT_EQ(p.Paint(s), "");
}

TEST(PainterTest, FinalResetsColoursAndShowsCursor) {
  Screen s;
  s.MoveCursor(7, 9);
  Painter p;
  p.Paint(s);
  std::string out = p.Final(s);
  EXPECT_NE(out.find("\x1b[0m\x1b[?25h"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos);
}

}  // namespace
}  // namespace pel
