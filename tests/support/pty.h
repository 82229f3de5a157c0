// Running a built program in a pseudo-terminal of 80x25, as an operator
// would see it, and reading back what the terminal shows.
//
// TerminalGrid interprets the painter's own output (cursor position, clear
// screen, colours, cursor shown or hidden, BEL, UTF-8 text, CR and LF) into
// 80x25 cells of a Unicode character and a PC attribute. Each time a paint
// ends (the cursor is shown again) a snapshot of the screen is kept, so a
// screen that a program showed only for a moment can still be checked.
//
// PtyProgram starts the program with the environment of RunProgram
// (support.h) plus TERM, feeds the grid with everything the program writes,
// and sends bytes as typed keys.
#ifndef PEL_TESTS_SUPPORT_PTY_H_
#define PEL_TESTS_SUPPORT_PTY_H_

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/support.h"

namespace pel::test {

class TerminalGrid {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  TerminalGrid();
  void Feed(std::string_view bytes);

  // Row r (1-25) in UTF-8 without trailing blanks.
  std::string Row(int r) const;
  // `n` cells of row r from column c (1-based), in UTF-8.
  std::string Text(int r, int c, int n) const;
  char32_t At(int r, int c) const { return cells_[r - 1][c - 1].ch; }
  // PC attribute (bits 0-3 foreground, 4-6 background, 7 blink).
  int Attr(int r, int c) const { return cells_[r - 1][c - 1].attr; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_ > kCols ? kCols : col_; }
  bool cursor_visible() const { return cursor_visible_; }
  int bells() const { return bells_; }
  int clears() const { return clears_; }
  // The screen as it stood at the end of each paint, oldest first (their
  // own snapshots() are empty).
  const std::vector<TerminalGrid>& snapshots() const { return snapshots_; }

 private:
  struct Cell {
    char32_t ch = U' ';
    int attr = 0x07;
  };
  void Put(char32_t ch);
  void LineFeed();
  void Control(char final_byte, const std::string& params);
  void Sgr(const std::string& params);

  std::array<std::array<Cell, kCols>, kRows> cells_{};
  int row_ = 1, col_ = 1;
  int attr_ = 0x07;
  bool cursor_visible_ = true;
  int bells_ = 0;
  int clears_ = 0;
  std::vector<TerminalGrid> snapshots_;
  // Parser state.
  enum class State { kGround, kEscape, kCsi, kUtf8 } state_ = State::kGround;
  std::string params_;
  char32_t code_point_ = 0;
  int continuation_left_ = 0;
};

// The terminal a program gets: its window, and whether it runs as a job of
// a small shell of the test's own, so that Ctrl-Z stops it and Continue
// brings it back as `fg` would.
struct PtyOptions {
  int rows = TerminalGrid::kRows;
  int cols = TerminalGrid::kCols;
  bool job_control = false;
};

class PtyProgram {
 public:
  PtyProgram(std::string_view program, const RunOptions& options, PtyOptions pty = {});
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  void Send(std::string_view bytes);
  // Changes the window's size (the program gets SIGWINCH).
  void Resize(int rows, int cols);
  // With job control: waits until the program has stopped (true), and lets
  // it go on in the foreground again.
  bool WaitStopped(int timeout_ms = 10000);
  void Continue();
  // Reads output until `done` holds (checked after each read) or the time is
  // up; returns whether `done` held.
  bool WaitFor(const std::function<bool(const TerminalGrid&)>& done, int timeout_ms = 10000);
  // Reads output until the program has ended; returns its exit status (or
  // 128 + signal; -1 when it had to be killed after the timeout).
  int Wait(int timeout_ms = 30000);

  const std::string& output() const { return output_; }
  pid_t pid() const { return program_pid_; }
  // The terminal's current mode (echo, line editing, ...), as the program
  // left it; false when it cannot be read.
  bool TerminalMode(struct termios* mode) const;
  const TerminalGrid& grid() const { return grid_; }

 private:
  // One read of whatever is there within `timeout_ms`; false at end.
  bool ReadOnce(int timeout_ms);

  pid_t pid_ = -1;  // the child of the test: the program, or the shell
  pid_t program_pid_ = -1;
  int master_ = -1;
  int shell_events_ = -1;    // "s" when the program stopped
  int shell_commands_ = -1;  // "c": continue it
  bool ended_ = false;
  int status_ = -1;
  std::string output_;
  TerminalGrid grid_;
};

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_PTY_H_
