/*
 * Joins a program's screen, keys, waits and exit. Refresh paints the shared Screen on a terminal
 * when its generation has moved on, and key reads and waits call it, so changes show while the
 * program is idle. LockWait may return early with the rest of its time left in running_wait_,
 * which ContinueLockWait then uses up. RunProgram wraps the program's body, turns its errors into
 * an exit status and calls Finish, which writes the last screen, restores the terminal and then
 * lets out the held stderr lines, in that order.
 */
#include "screen/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/cli.h"
#include "base/unique_fd.h"
#include "screen/painter.h"
#include "screen/screen_text.h"
#include "screen/terminal.h"

namespace pel {
namespace {

// Least time between two paints that are not forced (about 30 a second).
constexpr auto kPaintInterval = std::chrono::milliseconds(33);

// The clamp to 0 matters because WaitForKey passes -1 for a wait without limit: a deadline just
// missed must not turn into that. Part of a millisecond is cut off, so 0.9 ms left counts as 0.
int MillisecondsLeft(Clock& clock, Clock::TimePoint deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.Monotonic());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

// painted_generation and last_paint mean something only while painted_once is true; clearing it
// makes the next Refresh paint regardless of both. last_with_text is what Finish falls back on
// when the output is no terminal.
struct Console::PaintState {
  explicit PaintState(PaintStyle style) : painter(style) {}
  Painter painter;
  uint64_t painted_generation = 0;
  bool painted_once = false;
  Clock::TimePoint last_paint{};
  Screen last_with_text;
  bool raw = false;
};

Console::Console(std::string program, std::unique_ptr<KeyInput> input, bool keys_end_waits,
                 Clock& clock, ConsoleOutput output)
    : program_(std::move(program)),
      input_(std::move(input)),
      keys_end_waits_(keys_end_waits),
      clock_(clock),
      output_(output),
      dump_path_(CurrentSettings().screen_dump),
      paint_(std::make_unique<PaintState>(output.style)) {
  if (output_.terminal) {
    if (std::optional<WindowSize> window = TerminalWindow(output_.fd)) {
      paint_->painter.SetWindow(window->rows, window->cols);
    }
    SetPaintedRows(paint_->painter.painted_rows());
  }
}

Console::~Console() {
  // Matters when RunProgram did not reach Finish, which does nothing a second time. An exception
  // leaving a destructor would end the process, so it is dropped here.
  try {
    Finish();
  } catch (...) {
  }
}

std::unique_ptr<Console> Console::ForProcess(std::string program, bool needs_whole_screen) {
  const Settings& settings = CurrentSettings();
  const bool in_tty = ::isatty(0) == 1;
  const bool out_tty = ::isatty(1) == 1;
  ConsoleOutput output;
  output.fd = 1;
  // A dumb terminal gets the plain text of a file instead of painting.
  output.terminal = out_tty && settings.term != "dumb";
  output.style.charset = ChooseCharset(settings.charset, settings.locale_codeset);
  output.style.colour = !settings.no_colour;
  output.style.needs_whole_screen = needs_whole_screen;
  const int wake_fd = in_tty || out_tty ? SignalWakeFd() : -1;
  // in_tty is also passed as keys_end_waits: keys from a pipe do not cut a lock wait short but
  // stay for later reads.
  auto console = std::make_unique<Console>(std::move(program), DescriptorInput(0, in_tty, wake_fd),
                                           in_tty, SystemClock(), output);
  if (in_tty) console->paint_->raw = EnterRawMode(0);
  if (in_tty || out_tty) InstallTerminalSignalHandlers(out_tty ? 1 : -1);
  return console;
}

std::unique_ptr<Console> Console::ForKeys(std::string program, std::string keys, Clock& clock) {
  return std::make_unique<Console>(std::move(program), StringInput(std::move(keys)), false, clock,
                                   ConsoleOutput{});
}

void Console::Refresh(bool force) {
  PaintState& p = *paint_;
  if (!output_.terminal) return;
  if (TakeRepaintRequest()) {
    // Continued after a stop, or the window changed: paint it all anew.
    if (std::optional<WindowSize> window = TerminalWindow(output_.fd)) {
      p.painter.SetWindow(window->rows, window->cols);
    }
    SetPaintedRows(p.painter.painted_rows());
    p.painter.Invalidate();
    p.painted_once = false;
  }
  // force lifts only the time limit below; a screen with nothing new is not written again.
  if (p.painted_once && p.painted_generation == screen_.generation()) return;
  const Clock::TimePoint now = clock_.Monotonic();
  // A paint skipped here is only put off: the generations still differ, so a later Refresh writes
  // the newest state.
  if (!force && p.painted_once && now - p.last_paint < kPaintInterval) return;
  WriteAll(output_.fd, p.painter.Paint(screen_));
  p.painted_once = true;
  p.painted_generation = screen_.generation();
  p.last_paint = now;
}

// Returns false, with *key untouched, both when time runs out and when input has ended. A negative
// timeout has no limit; 0 polls once.
bool Console::WaitForKey(Key* key, int timeout_ms) {
  const Clock::TimePoint deadline =
      clock_.Monotonic() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    // Worked out anew each round, so wakeups without a key do not lengthen the wait.
    const int wait = timeout_ms < 0 ? -1 : MillisecondsLeft(clock_, deadline);
    if (std::optional<Key> next = input_->Next(wait)) {
      *key = *next;
      return true;
    }
    if (input_->ended()) return false;
    Refresh();  // a signal may have asked for a repaint
    if (timeout_ms >= 0 && MillisecondsLeft(clock_, deadline) == 0) return false;
  }
}

Key Console::NextKey() {
  Refresh(true);
  Key key;
  // Without a time limit, false can only mean that input has ended.
  if (!WaitForKey(&key, -1)) throw ProgramExit{kExitInputEnded};
  return key;
}

Key Console::ReadKey() {
  DumpFrame("key");
  // A key with both bytes 0 is dropped and the next one awaited, without a second dump.
  for (;;) {
    Key key = NextKey();
    if (key.first != 0 || key.second != 0) return key;
  }
}

Console::WaitEnd Console::LockWait(const HolderWait* holder) {
  const int ms = CurrentSettings().lock_wait_ms;
  DumpFrame("wait");
  Refresh(true);
  const Clock::TimePoint deadline = clock_.Monotonic() + std::chrono::milliseconds(ms);
  // A rest left by an earlier wait must not be continued as part of this one, also when there is
  // no holder.
  running_wait_.reset();
  if (holder != nullptr) {
    running_wait_ = RunningWait{deadline, ms};
    return WaitOnHolder(*holder);
  }
  Key key;
  if (keys_end_waits_ && WaitForKey(&key, ms)) return WaitEnd::kKey;
  // A terminal that hung up, or keys from a pipe: the wait runs its length.
  clock_.SleepFor(std::chrono::milliseconds(MillisecondsLeft(clock_, deadline)));
  return WaitEnd::kFullLength;
}

// A wait ends by its deadline or by its budget, whichever comes first; once either is used up,
// false tells the caller to count a new refusal.
bool Console::ContinueLockWait(const HolderWait* holder) {
  if (!running_wait_ || running_wait_->budget_ms <= 0 ||
      MillisecondsLeft(clock_, running_wait_->deadline) == 0) {
    running_wait_.reset();
    return false;
  }
  if (holder != nullptr) {
    // The outcome does not matter here: even after a key or the full length the operation is tried
    // once more, and the cleared running_wait_ makes a further refusal a new one.
    WaitOnHolder(*holder);
    return true;
  }
  // Nothing to wait on this time: the rest of the wait by the time.
  const RunningWait rest = *running_wait_;
  // The copy in rest is taken first because reset discards the value; this wait can be continued
  // only once by time.
  running_wait_.reset();
  Key key;
  const int left = std::min(rest.budget_ms, MillisecondsLeft(clock_, rest.deadline));
  if (keys_end_waits_ && WaitForKey(&key, left)) return true;
  clock_.SleepFor(
      std::chrono::milliseconds(std::min(rest.budget_ms, MillisecondsLeft(clock_, rest.deadline))));
  return true;
}

// Needs running_wait_ set by the caller. It is cleared on a key or at the full length, but kept on
// a release so that ContinueLockWait can go on.
Console::WaitEnd Console::WaitOnHolder(const HolderWait& holder) {
  // The holder is waited on in short slices, so that a key (and a repaint a
  // resized window asks for) is seen between them within a moment.
  constexpr int kSliceMs = 20;
  for (;;) {
    RunningWait& wait = *running_wait_;
    const int left = std::min(wait.budget_ms, MillisecondsLeft(clock_, wait.deadline));
    Key key;
    // Polled before left is tested, so a key already typed wins even when the time is up.
    if (keys_end_waits_ && WaitForKey(&key, 0)) {
      running_wait_.reset();
      return WaitEnd::kKey;
    }
    Refresh();
    if (left <= 0) {
      running_wait_.reset();
      return WaitEnd::kFullLength;
    }
    const int slice = std::min(left, kSliceMs);
    if (holder.AwaitRelease(slice)) return WaitEnd::kReleased;
    // Only a slice without a release is charged. A budget of 50 ms goes in slices of 20, 20 and
    // 10, unless the deadline comes first.
    wait.budget_ms -= slice;
  }
}

// Unlike LockWait, this takes a key from any input, piped ones included. A negative ms counts as
// 0.
void Console::KeyOrTimeout(int ms) {
  DumpFrame("wait");
  Refresh(true);
  const Clock::TimePoint deadline = clock_.Monotonic() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  Key key;
  if (WaitForKey(&key, ms < 0 ? 0 : ms)) return;
  // Input ended: the wait still runs its full length.
  clock_.SleepFor(std::chrono::milliseconds(MillisecondsLeft(clock_, deadline)));
}

void Console::RememberScreen() {
  // A blank screen does not replace the remembered one, so text shown before a final clear can
  // still be written by Finish.
  if (ShowsText(screen_)) paint_->last_with_text = screen_;
}

void Console::DumpFrame(std::string_view event) {
  RememberScreen();
  if (dump_path_.empty()) return;
  // Appended whole; a link at the dump's name is not followed, and a file
  // with another name too (a hard link) or no regular file is not written.
  UniqueFd fd(::open(dump_path_.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  struct stat st;
  // Checked on the open descriptor, not on the name, so the answer concerns the very file written
  // to.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return;
  WriteAll(fd.get(), DumpFrameText(screen_, program_, event));
}

void Console::StderrLine(std::string line) {
  // Held only when both the screen and stderr are terminals, where the line would land in the
  // painted picture; a redirected stderr gets it at once.
  if (!finished_ && output_.terminal && ::isatty(2) == 1) {
    held_stderr_ += line;
    return;
  }
  WriteAll(2, line);
}

std::string Console::TakeHeldStderr() {
  std::string held;
  // The swap empties held_stderr_, so Finish does not write the same lines again.
  held.swap(held_stderr_);
  return held;
}

void Console::Finish() {
  if (finished_) return;
  // Set before the work, so that a throw below does not make the destructor start over.
  finished_ = true;
  DumpFrame("exit");
  PaintState& p = *paint_;
  if (output_.terminal) {
    WriteAll(output_.fd, p.painter.Final(screen_));
  } else if (output_.fd >= 0) {
    WriteAll(output_.fd, ScreenAsPlainText(ShowsText(screen_) ? screen_ : p.last_with_text,
                                           output_.style.charset));
  }
  // raw can be set while output goes to a file, when only the input is a terminal; that terminal
  // needs restoring too.
  if (p.raw || output_.terminal) RestoreTerminal();
  p.raw = false;
  WriteAll(2, held_stderr_);
  held_stderr_.clear();
}

// Exceptions other than PelError and ProgramExit pass through, leaving Finish to the destructor.
int RunProgram(Console& console, const std::function<int()>& body) {
  int status = kExitNormal;
  try {
    status = body();
  } catch (const PelError& e) {
    status = kExitError;
    if (ErrorHandler* handler = InstalledErrorHandler()) {
      try {
        // Runs before Finish, so what the handler puts on the screen is still part of the final
        // output.
        status = handler->Report(e);
      } catch (const ProgramExit& exit) {
        status = exit.status;
      } catch (const PelError&) {
        // A handler that fails itself is not called again; the status is the same as with no
        // handler.
        status = kExitError;
      }
    }
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  console.Finish();
  return status;
}

}  // namespace pel
