// The 80x25 text screen as a model: cells of a CP437 byte and a PC text
// attribute, a cursor and the current colours. The programs write only here;
// the painter (painter.h) brings a real terminal up to date from it, and the
// screen dump (console.h) shows it to tests and to the outside world.
//
// Print puts every byte into a cell as its glyph, control bytes included
// (only NewLine moves to the next row). Text past column 80 goes on at column
// 1 of the next row; a line break or wrap on row 25 scrolls the screen up by
// one row, the new bottom row blank in the current colours. Printing never
// erases the rest of a row: only Clear and scrolling blank cells. Rows and
// columns count from 1.
#ifndef PEL_SCREEN_SCREEN_H_
#define PEL_SCREEN_SCREEN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pel {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  // Every cell blank in the current colours, cursor to row 1, column 1.
  void Clear();
  // Row 1-25, column 1-80; other values are clamped into the screen.
  void MoveCursor(int row, int col);
  // Foreground 0-15, plus 16 for blinking; background 0-7.
  void SetColours(int foreground, int background);
  void Print(std::string_view bytes);
  void NewLine();
  void PrintLine(std::string_view bytes) {
    Print(bytes);
    NewLine();
  }
  // Blanks up to the next 14-column print zone (columns 15, 29, 43, 57, 71);
  // a full 14 at the start of a zone; past column 71 a line break instead.
  void NextZone();
  // Sounds the bell: counted here, sent by the painter.
  void Bell();

  int row() const { return row_; }
  // Column of the next byte, 1-80 (80 also while a wrap is pending).
  int col() const { return col_ > kCols ? kCols : col_; }
  // True after a byte went into column 80: the next byte starts a new row.
  bool wrap_pending() const { return col_ > kCols; }
  uint8_t attr() const { return attr_; }
  const Cell& at(int row, int col) const { return cells_[row - 1][col - 1]; }
  // The 80 bytes of one row.
  std::string RowText(int row) const;
  // Changes on every modification of cells, cursor or colours.
  uint64_t generation() const { return generation_; }
  int bells() const { return bells_; }

 private:
  void Scroll();
  void Touch() { ++generation_; }

  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int row_ = 1;
  int col_ = 1;  // kCols + 1 means a wrap is pending
  uint8_t attr_ = 0x07;
  uint64_t generation_ = 0;
  int bells_ = 0;
};

// Attribute byte for a colour pair as SetColours takes it.
uint8_t Attribute(int foreground, int background);

}  // namespace pel

#endif  // PEL_SCREEN_SCREEN_H_
