/*
 * Connects a screen kept in memory with the terminal, or with plain files and pipes. Input bytes
 * pass through a decoder into a queue of keys, from which the reading and waiting calls are
 * served. Output goes the other way: callers change the screen, Refresh paints it on a terminal,
 * and Finish writes the last state once, as plain text when output is no terminal. RunProgram
 * wraps a program's body, so that errors and early exits become a status before Finish runs.
 */
#include "common/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

#include "common/cp437.h"
#include "common/keys.h"
#include "common/painter.h"
#include "common/terminal.h"

namespace pel {
namespace {

using Clock = std::chrono::steady_clock;

// How long a lone ESC from a terminal waits for the rest of a sequence.
constexpr int kEscapeWaitMs = 50;
// Least time between two paints that are not forced (about 30 a second).
constexpr auto kPaintInterval = std::chrono::milliseconds(33);

// A write may take only part of the bytes, so the loop drops what was written and goes on with the
// rest.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a vanished terminal must not end the program
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Never negative, because poll takes a negative time as no limit. Parts of a millisecond are
// dropped, so 0.9 ms left counts as 0.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

struct Console::Impl {
  bool test_mode = false;
  std::string test_input;
  size_t test_pos = 0;

  int in_fd = 0;
  int out_fd = 1;
  bool in_tty = false;
  bool out_tty = false;
  bool raw = false;

  KeyDecoder decoder{false};
  std::deque<Key> keys;
  // Once set it stays set, but keys already in the queue are still handed out.
  bool input_ended = false;

  Painter painter;
  uint64_t painted_generation = 0;
  // Tells the first paint apart, since painted_generation means nothing before it.
  bool painted_once = false;
  Clock::time_point last_paint{};

  std::string dump_path;
  bool finished = false;

  // Moves decoded keys into the queue.
  void Take(std::vector<Key>& decoded) {
    for (const Key& k : decoded) keys.push_back(k);
    decoded.clear();
  }

  // Reads what is there within `timeout_ms` (-1: wait as long as it takes)
  // and decodes it. Returns false when nothing came in time.
  bool ReadSome(int timeout_ms) {
    std::vector<Key> decoded;
    if (test_mode) {
      // Test input is fed one byte a call and never waits. At its end the decoder is told to
      // settle an open sequence, and the call still returns true because that may have produced a
      // key.
      if (test_pos >= test_input.size()) {
        input_ended = true;
        decoder.Pause(decoded);
        Take(decoded);
        return true;
      }
      decoder.Feed(std::string_view(test_input).substr(test_pos, 1), decoded);
      ++test_pos;
      Take(decoded);
      return true;
    }
    pollfd pfd{in_fd, POLLIN, 0};
    int ready = poll(&pfd, 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) return false;
      // No return here: ready is negative, not 0, so control goes on to the end-of-input branch
      // below, with n set to 0 and no read.
      input_ended = true;
    }
    if (ready == 0) return false;
    char buf[4096];
    // From a pipe one byte at a time, so a program started after this one
    // finds the keys it was left.
    size_t want = in_tty ? sizeof buf : 1;
    ssize_t n = input_ended ? 0 : read(in_fd, buf, want);
    if (n < 0 && errno == EINTR) return false;
    if (n <= 0) {
      input_ended = true;
      decoder.Pause(decoded);
    } else {
      decoder.Feed(std::string_view(buf, static_cast<size_t>(n)), decoded);
      // On a terminal a sequence's bytes come together: a lone ESC is one
      // that nothing follows within the escape wait.
      while (in_tty && decoder.pending()) {
        pollfd more{in_fd, POLLIN, 0};
        // This wait comes on top of the caller's timeout, so a call may last some 50 ms longer
        // when a sequence is left open.
        if (poll(&more, 1, kEscapeWaitMs) <= 0) {
          decoder.Pause(decoded);
          break;
        }
        n = read(in_fd, buf, sizeof buf);
        if (n <= 0) {
          decoder.Pause(decoded);
          if (n == 0) input_ended = true;
          break;
        }
        decoder.Feed(std::string_view(buf, static_cast<size_t>(n)), decoded);
      }
    }
    Take(decoded);
    return true;
  }

  // The next key, waiting up to `timeout_ms` (-1: no limit). False when none
  // came in time or input has ended.
  bool NextKey(Key& key, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
      if (!keys.empty()) {
        key = keys.front();
        keys.pop_front();
        return true;
      }
      // Tested after the queue, so keys decoded along with the end of input are not lost.
      if (input_ended) return false;
      int wait = timeout_ms < 0 ? -1 : MillisecondsLeft(deadline);
      // False from ReadSome may also mean a signal came in, so the clock decides whether time is
      // up. A timeout of 0 still polls once.
      if (!ReadSome(wait) && timeout_ms >= 0 && MillisecondsLeft(deadline) == 0) {
        return false;
      }
    }
  }
};

Console::Console(std::string program) : Console(std::move(program), std::make_unique<Impl>()) {
  impl_->in_tty = isatty(impl_->in_fd) == 1;
  impl_->out_tty = isatty(impl_->out_fd) == 1;
  impl_->decoder = KeyDecoder(impl_->in_tty);
  if (impl_->in_tty) impl_->raw = EnterRawMode(impl_->in_fd);
  if (impl_->in_tty || impl_->out_tty) {
    InstallTerminalSignalHandlers(impl_->out_tty ? impl_->out_fd : -1);
  }
}

Console::Console(std::string program, std::unique_ptr<Impl> impl)
    : program_(std::move(program)), impl_(std::move(impl)) {
  if (const char* dump = std::getenv("PEL_SCREEN_DUMP")) impl_->dump_path = dump;
}

Console::~Console() {
  try {
    Finish();
  } catch (...) {
  }
}

// Goes straight to the private setup without asking about terminals, so both terminal flags stay
// false and Refresh paints nothing.
std::unique_ptr<Console> Console::ForTest(std::string program, std::string input_bytes) {
  auto impl = std::make_unique<Impl>();
  impl->test_mode = true;
  impl->test_input = std::move(input_bytes);
  return std::unique_ptr<Console>(new Console(std::move(program), std::move(impl)));
}

bool Console::stdin_is_terminal() const { return impl_->in_tty; }
bool Console::stdout_is_terminal() const { return impl_->out_tty; }

// Even a forced call paints nothing if the screen is unchanged. An unforced one within 33 ms of
// the last paint is dropped, not put off: the change appears only when Refresh is called again.
void Console::Refresh(bool force) {
  Impl& m = *impl_;
  if (!m.out_tty || m.test_mode) return;
  if (m.painted_once && m.painted_generation == screen_.generation()) return;
  auto now = Clock::now();
  if (!force && m.painted_once && now - m.last_paint < kPaintInterval) return;
  WriteAll(m.out_fd, m.painter.Paint(screen_));
  m.painted_once = true;
  m.painted_generation = screen_.generation();
  m.last_paint = now;
}

Key Console::ReadKey() {
  DumpFrame("key");
  Refresh(true);
  Key key;
  for (;;) {
    if (!impl_->NextKey(key, -1)) throw ProgramExit{kExitInputEnded};
    if (key.first != 0 || key.second != 0) return key;
  }
}

namespace {

// Steps the cursor back over the last echoed character and blanks it.
void EraseLastEchoed(Screen& screen) {
  int row = screen.row();
  int col = screen.col();
  // With a wrap pending the cursor still stands on the last character, so it must not step back.
  // Otherwise column 1 of row 5 leads to the last column of row 4.
  if (!screen.wrap_pending()) {
    if (col > 1) {
      --col;
    } else if (row > 1) {
      --row;
      col = Screen::kCols;
    }
  }
  screen.MoveCursor(row, col);
  screen.Print(" ");
  // Printing the blank moved the cursor on, so it is put back for the next character.
  screen.MoveCursor(row, col);
}

bool Storable(int byte) { return (byte >= 32 && byte <= 126) || byte >= 128; }

}  // namespace

std::string Console::ReadLine(size_t max_length) {
  DumpFrame("line");
  std::string line;
  Key key;
  for (;;) {
    Refresh(true);
    // When input ends before Enter, the part already typed is discarded with the exception.
    if (!impl_->NextKey(key, -1)) throw ProgramExit{kExitInputEnded};
    if (key.first == 0) continue;  // extended keys and byte 0
    if (key.first == kKeyEnter) return line;
    if (key.first == 8 || key.first == 127) {
      if (!line.empty()) {
        line.pop_back();
        EraseLastEchoed(screen_);
      }
    } else if (key.first == kKeyEscape) {
      for (; !line.empty(); line.pop_back()) EraseLastEchoed(screen_);
    } else if (Storable(key.first) && line.size() < max_length) {
      // Storing and echoing go together, so each character removed later matches one on the
      // screen. Beyond max_length a key does neither.
      line += static_cast<char>(key.first);
      screen_.Print(std::string(1, static_cast<char>(key.first)));
    }
  }
}

void Console::LockWait() {
  int ms = EnvMilliseconds("PEL_WAIT_MS", 1000);
  DumpFrame("wait");
  Refresh(true);
  // Only a terminal's keys may shorten this wait; keys waiting in a pipe are left for later reads.
  if (impl_->in_tty && !impl_->test_mode) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    Key key;
    if (impl_->NextKey(key, ms)) return;
    // A terminal that hung up still gets the full wait, not 50 quick retries.
    int left = MillisecondsLeft(deadline);
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Console::KeyOrTimeout(int ms) {
  DumpFrame("wait");
  Refresh(true);
  auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  Key key;
  // A negative time becomes 0 here, because NextKey would take it as no limit.
  if (impl_->NextKey(key, ms < 0 ? 0 : ms)) return;
  // Input ended: the wait still runs its full length.
  int left = MillisecondsLeft(deadline);
  if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

void Console::DumpFrame(std::string_view event) {
  const std::string& path = impl_->dump_path;
  if (path.empty()) return;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string frame = "=== " + program_ + " " + std::string(event) + " " +
                      std::to_string(screen_.row()) + " " + std::to_string(screen_.col()) + "\n";
  // Room for three bytes a cell, one of text and two hex digits, and two line ends a row. It is
  // only an estimate; longer text makes the string grow.
  frame.reserve(frame.size() + Screen::kRows * (Screen::kCols * 3 + 2));
  for (int r = 1; r <= Screen::kRows; ++r) {
    frame += screen_.RowText(r);
    frame += '\n';
  }
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      uint8_t a = screen_.at(r, c).attr;
      frame += kHex[a >> 4];
      frame += kHex[a & 0x0F];
    }
    frame += '\n';
  }
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  WriteAll(fd, frame);
  close(fd);
}

void Console::Finish() {
  Impl& m = *impl_;
  if (m.finished) return;
  // Set before any output, so a second call, such as the destructor's after RunProgram, writes
  // nothing again.
  m.finished = true;
  DumpFrame("exit");
  if (!m.test_mode) {
    if (m.out_tty) {
      WriteAll(m.out_fd, m.painter.Final(screen_));
    } else {
      WriteAll(m.out_fd, ScreenAsPlainText(screen_));
    }
  }
  if (m.raw || m.out_tty) RestoreTerminal();
  m.raw = false;
}

int RunProgram(Console& console, const std::function<int()>& body) {
  int status = kExitNormal;
  try {
    status = body();
  } catch (const PelError& e) {
    status = kExitError;
    if (ErrorHandler* handler = InstalledErrorHandler()) {
      try {
        // The handler may itself end the program or fail, so both cases are caught here; an
        // exception from it would not reach the ProgramExit clause below.
        status = handler->Report(e);
      } catch (const ProgramExit& exit) {
        status = exit.status;
      } catch (const PelError&) {
        status = kExitError;
      }
    }
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  // Comes after the handler, so whatever it put on the screen is part of the final output.
  console.Finish();
  return status;
}

int EnvMilliseconds(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // The whole text must be a number from 0 to 86400000, which also fits an int: "250" gives 250,
  // while "250ms" and "-1" give the fallback. errno is cleared first because strtol leaves it
  // alone on success.
  if (errno != 0 || *end != '\0' || value < 0 || value > 86400000) return fallback;
  return static_cast<int>(value);
}

}  // namespace pel
