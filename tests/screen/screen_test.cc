/*
 * Checks the in-memory screen of 25 rows by 80 columns through its cells, cursor and counters,
 * with no terminal involved. Positions count from 1, and a cell holds a byte and a colour
 * attribute. The tests print, move or scroll, then read the result back. Several turn on the
 * delayed wrap: a byte in column 80 leaves the cursor there, and what comes next decides where it
 * goes.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

namespace pel {
namespace {

TEST(ScreenTest, FreshScreenIsBlankGrey) {
  Screen s;
  EXPECT_EQ(s.at(1, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(s.at(25, 80), (Cell{' ', 0x07}));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
}

TEST(ScreenTest, PrintKeepsControlBytesAsCellsAndNeverErasesTheRow) {
  Screen s;
  s.Print("abcdef");
  s.MoveCursor(1, 2);
  s.Print(std::string("\r\n\x1b", 3));
  // clang-format off
  EXPECT_EQ(s.RowText(1).substr(0, 6), std::string("a\r\n\x1b" "ef", 6));
  // clang-format on
  EXPECT_EQ(s.row(), 1);
  // Three control bytes from column 2 move the cursor on by three, like letters.
  EXPECT_EQ(s.col(), 5);
}

TEST(ScreenTest, PendingWrapAtColumn81) {
  Screen s;
  s.MoveCursor(3, 79);
  s.Print("xy");
  // The cursor stays on row 3 until the next byte.
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.col(), 80);
  EXPECT_TRUE(s.wrap_pending());
  s.Print("z");
  EXPECT_EQ(s.at(4, 1).ch, 'z');
  EXPECT_EQ(s.row(), 4);
  EXPECT_EQ(s.col(), 2);
}

TEST(ScreenTest, NewLineWithPendingWrapGoesDownOnce) {
  Screen s;
  s.MoveCursor(3, 71);
  // Ten bytes fill columns 71 to 80 and leave a wrap pending. NewLine must use it up; doing both
  // would land on row 5.
  s.Print(std::string(10, 'a'));
  s.NewLine();
  EXPECT_EQ(s.row(), 4);
  EXPECT_EQ(s.col(), 1);
  s.Print("b");
  EXPECT_EQ(s.at(4, 1).ch, 'b');
  EXPECT_EQ(s.at(5, 1).ch, ' ');
}

TEST(ScreenTest, ScrollOnRow25BlanksNewRowInCurrentColours) {
  Screen s;
  s.Print("top");
  s.MoveCursor(25, 1);
  s.Print("bottom");
  // Set after the text, so only the row that scrolls in gets 0x1F while the moved text keeps 0x07.
  s.SetColours(15, 1);
  s.NewLine();
  EXPECT_EQ(s.RowText(1).substr(0, 3), "   ");  // "top" scrolled away
  EXPECT_EQ(s.RowText(24).substr(0, 6), "bottom");
  EXPECT_EQ(s.at(24, 1).attr, 0x07);
  EXPECT_EQ(s.at(25, 1), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.row(), 25);

  // A wrap on row 25 scrolls too.
  s.MoveCursor(25, 80);
  // The p fills the last cell without scrolling; the q then forces the scroll, which carries p up
  // to row 24.
  s.Print("pq");
  EXPECT_EQ(s.at(24, 80).ch, 'p');
  EXPECT_EQ(s.at(25, 1).ch, 'q');
}

TEST(ScreenTest, ClearUsesCurrentColoursAndHomesCursor) {
  Screen s;
  s.Print("text");
  s.SetColours(7, 1);
  s.Clear();
  for (int r : {1, 13, 25}) {
    for (int c : {1, 40, 80}) EXPECT_EQ(s.at(r, c), (Cell{' ', 0x17}));
  }
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
}

TEST(ScreenTest, AttributeTable) {
  struct Case {
    int fg, bg;
    uint8_t attr;
  };
  // The attribute is the background times 16 plus the foreground, and 16 added to the foreground
  // becomes the blink bit: 31 on 1 gives 0x80 + 0x10 + 0x0F = 0x9F.
  const Case cases[] = {
      {7, 0, 0x07},       {15, 1, 0x1F}, {11, 1, 0x1B}, {6, 1, 0x16},
      {16 + 15, 1, 0x9F}, {16, 0, 0x80}, {0, 7, 0x70},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Attribute(c.fg, c.bg), c.attr) << c.fg << "," << c.bg;
    Screen s;
    s.SetColours(c.fg, c.bg);
    s.Print("x");
    EXPECT_EQ(s.at(1, 1).attr, c.attr);
  }
}

TEST(ScreenTest, MoveCursorClamps) {
  Screen s;
  s.MoveCursor(0, 0);
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
  s.MoveCursor(99, 99);
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 80);
}

// Zones are 14 columns wide and start at 1, 15, 29, 43, 57 and 71. From column 71 on there is no
// further zone in the row, so the cursor goes to the start of the next.
TEST(ScreenTest, NextZoneTable) {
  struct Case {
    int from_col;
    int to_row_offset;  // 0 same row, 1 next row
    int to_col;
  };
  const Case cases[] = {
      {1, 0, 15},  {2, 0, 15},  {14, 0, 15}, {15, 0, 29}, {28, 0, 29}, {29, 0, 43}, {43, 0, 57},
      {56, 0, 57}, {57, 0, 71}, {70, 0, 71}, {71, 1, 1},  {72, 1, 1},  {80, 1, 1},
  };
  for (const auto& c : cases) {
    Screen s;
    s.MoveCursor(5, c.from_col);
    s.NextZone();
    EXPECT_EQ(s.row(), 5 + c.to_row_offset) << "from column " << c.from_col;
    EXPECT_EQ(s.col(), c.to_col) << "from column " << c.from_col;
  }
  // Blanks are written over what stood there; a pending wrap breaks the line.
  Screen s;
  s.Print("xxxxxxxxxxxxxxxxxx");
  s.MoveCursor(1, 3);
  // From column 3 to the zone at 15, twelve blanks replace columns 3 to 14; the x's at 15 and 16
  // stay.
  s.NextZone();
  EXPECT_EQ(s.RowText(1).substr(0, 16), "xx            xx");
  s.MoveCursor(2, 80);
  s.Print("a");
  s.NextZone();
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.col(), 1);
}

TEST(ScreenTest, GenerationAndBells) {
  Screen s;
  uint64_t g = s.generation();
  s.Bell();
  EXPECT_EQ(s.bells(), 1);
  EXPECT_NE(s.generation(), g);
  g = s.generation();
  // The unary plus turns each lambda into a plain function pointer, giving the list the single
  // type it needs. Moving the cursor or setting colours counts as a change even though no cell
  // differs.
  for (auto change : {+[](Screen& x) { x.Print("a"); }, +[](Screen& x) { x.NewLine(); },
                      +[](Screen& x) { x.MoveCursor(3, 3); },
                      +[](Screen& x) { x.SetColours(1, 2); }, +[](Screen& x) { x.Clear(); }}) {
    change(s);
    EXPECT_NE(s.generation(), g);
    g = s.generation();
  }
}

}  // namespace
}  // namespace pel
