// The console of one program run: the screen model, the painter that keeps a
// real terminal up to date, the keyboard, timed waits, the screen dump and the
// way a program ends. The keys come from a KeyInput and the time from a
// Clock given from outside, so tests run the same code as a terminal does.
//
// Outside observation (docs/automation.md): with PEL_SCREEN_DUMP set a frame
// is appended to that file when the program starts waiting for a key
// ("key"), starts a timed wait ("wait"), starts reading a typed line
// ("line") and when it ends ("exit"); end of input while a key or line is
// awaited ends the program with status 3; when stdout is not a terminal no
// escape sequence is written and at the end the last screen that showed
// text is printed as plain text.
#ifndef PEL_SCREEN_CONSOLE_H_
#define PEL_SCREEN_CONSOLE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/platform.h"
#include "screen/key_input.h"
#include "screen/keys.h"
#include "screen/painter.h"
#include "screen/screen.h"

namespace pel {

// Where the screen goes.
struct ConsoleOutput {
  int fd = -1;            // -1: nowhere (tests)
  bool terminal = false;  // the screen is painted there (a terminal, TERM not "dumb")
  PaintStyle style;       // character set and colours of the painting and the plain text
};

class Console {
 public:
  // `program` ("pellog", "pelmerge", "pelmend", "pelview") names the frames.
  Console(std::string program, std::unique_ptr<KeyInput> input, bool keys_end_waits, Clock& clock,
          ConsoleOutput output);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console of this process: keys from stdin, the screen to stdout, the
  // system clock, the character set and colours the settings and the locale
  // ask for. A terminal on stdin is put into raw mode (restored by Finish and
  // on the signals that end or stop the program). With `needs_whole_screen`
  // a window smaller than 80x25 shows a notice instead of the screen.
  static std::unique_ptr<Console> ForProcess(std::string program, bool needs_whole_screen = false);
  // Keys from `keys` as a pipe would give them, nothing written anywhere.
  static std::unique_ptr<Console> ForKeys(std::string program, std::string keys,
                                          Clock& clock = SystemClock());

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Clock& clock() { return clock_; }
  const std::string& program() const { return program_; }

  // Brings the terminal up to date, at a bounded rate unless `force`. Cheap
  // to call in loops; does nothing when stdout is not a terminal.
  void Refresh(bool force = false);

  // Waits for one key without echo ("key" frame first). Keys with both codes
  // 0 are skipped. End of input throws ProgramExit{kExitInputEnded}.
  Key ReadKey();
  // The next key as it comes, without a frame (for typed lines). End of
  // input throws ProgramExit{kExitInputEnded}.
  Key NextKey();

  // The wait after a refused open ("wait" frame first), PEL_WAIT_MS long.
  // When the keys come from a terminal a key ends it early and is consumed;
  // otherwise it runs its full length and reads nothing. Given what the
  // refusal waits on (`holder`), it also ends the moment the holder lets go.
  enum class WaitEnd { kFullLength, kKey, kReleased };
  WaitEnd LockWait(const HolderWait* holder = nullptr);
  // After a wait the holder's release ended early, the operation refused
  // once more goes on with the rest of that wait, without a frame: true then
  // (once it has ended again). False when no such wait has time left.
  bool ContinueLockWait(const HolderWait* holder);

  // Polls for a key for up to `ms` milliseconds ("wait" frame first); a key
  // ends the wait and is consumed. At end of input it runs its full length.
  void KeyOrTimeout(int ms);

  // Appends a frame to the dump file, if any (never through a link).
  void DumpFrame(std::string_view event);

  // Writes one line (its line end included) to stderr. While the screen is
  // painted on a terminal and stderr is a terminal too, the line is held
  // until Finish has restored the terminal, so it never breaks into the
  // painted screen.
  void StderrLine(std::string line);
  // The lines held so far, no longer held: for the program this one hands
  // over to.
  std::string TakeHeldStderr();

  // Ends the run's use of the console: the "exit" frame, the final paint (or
  // with stdout not a terminal the last screen that showed text, as plain
  // text), terminal restored. Idempotent.
  void Finish();

 private:
  // The next key within `timeout_ms` (-1: no limit); false when none came
  // in time or input has ended.
  bool WaitForKey(Key* key, int timeout_ms);
  // Keeps the last screen that showed text, for the plain-text ending.
  void RememberScreen();

  std::string program_;
  Screen screen_;
  std::unique_ptr<KeyInput> input_;
  bool keys_end_waits_;
  Clock& clock_;  // the process's (SystemClock) or a test's, which outlives the console
  ConsoleOutput output_;
  std::string dump_path_;
  struct PaintState;
  std::unique_ptr<PaintState> paint_;
  std::string held_stderr_;
  bool finished_ = false;
  // A lock wait the holder's release ended early: its deadline and the
  // milliseconds it may still wait (the bound also under a test's clock).
  struct RunningWait {
    Clock::TimePoint deadline;
    int budget_ms = 0;
  };
  std::optional<RunningWait> running_wait_;
  WaitEnd WaitOnHolder(const HolderWait& holder);
};

// Runs a program body: a PelError escaping `body` goes to the installed
// handler's Report; ProgramExit ends with its status; then console.Finish().
// Returns the exit status.
int RunProgram(Console& console, const std::function<int()>& body);

}  // namespace pel

#endif  // PEL_SCREEN_CONSOLE_H_
