// The console of one program run: the screen model, the painter that keeps a
// real terminal up to date, the keyboard, timed waits, the screen dump and the
// way a program ends.
//
// Outside-observation contract (see README):
//  * PEL_SCREEN_DUMP=FILE appends a frame to FILE when the program starts
//    waiting for a key ("key"), starts a timed wait ("wait"), starts reading
//    a typed line ("line") and when it ends ("exit").
//  * stdin not a terminal: its bytes are the keys (ESC [ A is Up, ...);
//    end of input while a key or line is awaited ends the program, status 3.
//  * stdout not a terminal: no escape sequence is written; at the end the
//    final screen is printed as plain text.
//  * PEL_WAIT_MS=N: the wait after a refused open lasts N ms (default 1000).
//  * PEL_STATS_WAIT_MS=N: the statistics report's wait (default 5000).
#ifndef PEL_COMMON_CONSOLE_H_
#define PEL_COMMON_CONSOLE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/screen.h"

namespace pel {

// A key as the programs see it: an ordinary key gives its character code and
// 0; a cursor, page or function key gives 0 and its scan code.
struct Key {
  int first = 0;
  int second = 0;
  bool operator==(const Key&) const = default;
};

// Scan codes of the keys the programs name.
inline constexpr int kScanUp = 72;
inline constexpr int kScanDown = 80;
inline constexpr int kScanPageUp = 73;
inline constexpr int kScanPageDown = 81;
inline constexpr int kScanF1 = 59;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;

class Console {
 public:
  // `program` is "pellog", "pelmerge" or "pelmend": it names the frames.
  // Reads the environment, puts a terminal on stdin into raw mode (restored
  // by Finish and on SIGINT, SIGTERM, SIGHUP and SIGQUIT).
  explicit Console(std::string program);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // Brings the terminal up to date, at a bounded rate unless `force`. Cheap
  // to call in loops; does nothing when stdout is not a terminal.
  void Refresh(bool force = false);

  // Waits for one key without echo ("key" frame first). Keys with both codes
  // 0 are skipped. End of input throws ProgramExit{kExitInputEnded}.
  Key ReadKey();

  // Reads a typed line, echoing it into the screen at the cursor with
  // backspace ("line" frame first). Only printable bytes are stored; at most
  // `max_length` of them. The line break is not echoed; the caller decides
  // where the cursor goes. End of input throws ProgramExit{kExitInputEnded}.
  std::string ReadLine(size_t max_length = kMaxLineLength);
  static constexpr size_t kMaxLineLength = 255;

  // The wait after a refused open ("wait" frame first): PEL_WAIT_MS. When
  // stdin is a terminal a key ends it early and is consumed; otherwise it
  // runs its full length and reads nothing.
  void LockWait();

  // Polls for a key for up to `ms` milliseconds ("wait" frame first); a key
  // ends the wait and is consumed. At end of input it runs its full length.
  void KeyOrTimeout(int ms);

  // Appends a frame to the dump file, if any.
  void DumpFrame(std::string_view event);

  // Ends the run's use of the console: the "exit" frame, the final paint (or
  // with stdout not a terminal the final screen as plain text), terminal
  // restored. Idempotent.
  void Finish();

  const std::string& program() const { return program_; }
  bool stdin_is_terminal() const;
  bool stdout_is_terminal() const;

  // Test hook: keys come from `bytes` as if stdin were not a terminal, and
  // nothing is written to stdout.
  static std::unique_ptr<Console> ForTest(std::string program,
                                          std::string input_bytes);

  struct Impl;

 private:
  Console(std::string program, std::unique_ptr<Impl> impl);
  std::string program_;
  Screen screen_;
  std::unique_ptr<Impl> impl_;
};

// Runs a program body: a PelError escaping `body` goes to the installed
// handler's Report; ProgramExit ends with its status; then console.Finish().
// Returns the exit status.
int RunProgram(Console& console, const std::function<int()>& body);

// Milliseconds from an environment variable, or `fallback`.
int EnvMilliseconds(const char* name, int fallback);

}  // namespace pel

#endif  // PEL_COMMON_CONSOLE_H_
