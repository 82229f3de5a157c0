/*
 * Checks the console that joins key input, the screen, timed waits and the frame dump, along with
 * the exit statuses RunProgram returns. Most tests feed keys from a string and read back either
 * the keys or the dump file, where each wait for a key and the finish leave a frame. FakeClock
 * lets timeouts run out at once. Two tests use real descriptors: a pseudo-terminal with a child
 * process for typed keys, and a pipe for the text left behind when output is not a terminal.
 */
#include "screen/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "screen/painter.h"
#include "screen/screen_text.h"
#include "tests/support/support.h"

namespace pel {
namespace {

// Keys and waits with no real time passing.
class FakeClock : public Clock {
 public:
  LocalTime Now() const override { return {}; }
  TimePoint Monotonic() const override { return now_; }
  // Moves the monotonic time along with the total, so a wait measured against a deadline sees it
  // pass.
  void SleepFor(std::chrono::milliseconds d) override {
    now_ += d;
    slept_ += d;
  }
  std::chrono::milliseconds slept() const { return slept_; }

 private:
  TimePoint now_{};
  std::chrono::milliseconds slept_{0};
};

TEST(ConsoleTest, ReadKeySkipsNullKeysAndEndsWithStatus3) {
  // The length is given because the first byte is NUL, which would end a plain C string before any
  // key.
  auto console = Console::ForKeys("pelmend", std::string("\0a\x1b[A\x1b", 6));
  EXPECT_EQ(console->ReadKey(), (Key{'a', 0}));
  EXPECT_EQ(console->ReadKey(), (Key{0, kScanUp}));
  EXPECT_EQ(console->ReadKey(), (Key{kKeyEscape, 0}));  // ESC then end of input
  // The six bytes are used up, so this ReadKey does not return and the lambda's 0 is not the
  // status.
  int status = RunProgram(*console, [&] {
    console->ReadKey();
    return 0;
  });
  EXPECT_EQ(status, kExitInputEnded);
}

TEST(ConsoleTest, DumpFrameFormat) {
  test::ScratchDir dir;
  std::string dump = dir / "dump";
  test::ScopedSettings settings([&](Settings& s) { s.screen_dump = dump; });
  {
    auto console = Console::ForKeys("pellog", "k");
    Screen& s = console->screen();
    s.SetColours(15, 1);
    s.MoveCursor(2, 1);
    s.Print(std::string("A\r\n\0", 4));
    s.MoveCursor(25, 80);
    // Adding 16 to the foreground sets blink: 27 on 6 becomes 0x80 + 0x60 + 0x0B = 0xEB, checked
    // below.
    s.SetColours(16 + 11, 6);
    s.Print("Z");
    console->ReadKey();
  }  // destruction finishes: the exit frame
  std::string bytes = test::ReadFile(dump);
  // A frame body is 25 text rows of 80 bytes and a newline, then 25 attribute rows of 160 hex
  // digits and a newline: 2025 + 4025 = 6050 bytes.
  const size_t body = 25 * 81 + 25 * 161;
  ASSERT_EQ(bytes.size(),
            std::string("=== pellog key 25 80\n=== pellog exit 25 80\n").size() + 2 * body);
  EXPECT_EQ(bytes.rfind("=== pellog key 25 80\n", 0), 0u);
  // Skips the 21-byte header and the 81 bytes of row 1. Control bytes are dumped raw, so a row
  // must be found by its offset and not by splitting at newlines.
  std::string row2 = bytes.substr(21 + 81, 81);
  EXPECT_EQ(row2, std::string("A\r\n\0", 4) + std::string(76, ' ') + "\n");
  std::string attrs_start = bytes.substr(21 + 25 * 81, 161);
  std::string grey_row;
  for (int i = 0; i < 80; ++i) grey_row += "07";
  EXPECT_EQ(attrs_start, grey_row + "\n");
  EXPECT_EQ(bytes.substr(21 + body, 22), "=== pellog exit 25 80\n");
  auto frames = test::ReadFrames(dump);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].event, "key");
  EXPECT_EQ(frames[1].event, "exit");
  EXPECT_EQ(frames[1].program, "pellog");
  EXPECT_EQ(frames[0].Attr(2, 1), 0x1F);
  EXPECT_EQ(frames[0].Attr(25, 80), 0xEB);
  EXPECT_EQ(frames[0].Text(25, 80, 1), "Z");
}

TEST(ConsoleTest, EveryWaitWritesItsFrame) {
  test::ScratchDir dir;
  std::string dump = dir / "dump";
  test::ScopedSettings settings([&](Settings& s) {
    s.screen_dump = dump;
    s.lock_wait_ms = 700;
  });
  FakeClock clock;
  auto console = Console::ForKeys("pelmend", "xyz", clock);
  EXPECT_EQ(console->ReadKey(), (Key{'x', 0}));
  console->LockWait();  // keys from a pipe: reads nothing, waits its length
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(700));
  console->KeyOrTimeout(50);  // takes the "y" at once
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(700));
  EXPECT_EQ(console->ReadKey(), (Key{'z', 0}));
  console->KeyOrTimeout(50);  // end of input: runs out
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(750));
  console->Finish();
  // A second Finish must add no frame: the list below ends with a single exit.
  console->Finish();
  std::vector<std::string> events;
  for (const auto& f : test::ReadFrames(dump)) events.push_back(f.event);
  EXPECT_EQ(events, (std::vector<std::string>{"key", "wait", "wait", "key", "wait", "exit"}));
}

class RecordingHandler : public ErrorHandler {
 public:
  void OnLockRefused(const PelError&) override {}
  int Report(const PelError& error) override {
    reported = error.number();
    // A value no other case here returns, so seeing it from RunProgram proves the handler's result
    // was passed on.
    return 42;
  }
  int reported = 0;
};

TEST(ConsoleTest, RunProgramStatuses) {
  auto console = Console::ForKeys("pelmerge", "");
  EXPECT_EQ(RunProgram(*console, [] { return 0; }), 0);
  EXPECT_EQ(RunProgram(*console, []() -> int { throw ProgramExit{1}; }), 1);
  RecordingHandler handler;
  // Declared after the handler, so it is destroyed first and does not outlive the object it points
  // to.
  ScopedErrorHandler installed(&handler);
  EXPECT_EQ(RunProgram(*console, []() -> int { throw PelError(53, "x"); }), 42);
  EXPECT_EQ(handler.reported, 53);
}

// Reads what a pseudo-terminal's master has for `ms` milliseconds.
std::string Drain(int master, int ms) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{master, POLLIN, 0};
    // Short polls let the deadline be checked again about every 10 ms while the terminal is
    // silent.
    if (poll(&pfd, 1, 10) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    // Once the child has closed its side, read gives 0 or an error, and the wait ends early.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(ConsoleTest, KeysFromARealTerminal) {
  test::ScratchDir dir;
  const std::string result = dir / "keys";
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  // The child's standard output is the terminal under test, so it reports through a file. It
  // leaves by _exit so that it neither runs the remaining tests nor flushes buffers copied from
  // the parent.
  if (pid == 0) {
    std::string text;
    {
      std::unique_ptr<Console> console = Console::ForProcess("pelmend");
      for (int i = 0; i < 5; ++i) {
        Key k = console->ReadKey();
        text += std::to_string(k.first) + "," + std::to_string(k.second) + " ";
      }
      console->Finish();
    }
    // Read after the console is finished and destroyed, so "echo" in the result shows that the
    // terminal got its echo back.
    struct termios mode;
    tcgetattr(0, &mode);
    text += (mode.c_lflag & ECHO) ? "echo" : "noecho";
    test::WriteFile(result, text);
    _exit(0);
  }
  // Gives the child time to set up the terminal before the first key; a key sent too early could
  // be echoed by the terminal itself.
  std::string out = Drain(master, 200);
  // An arrow key, a lone Escape told by the pause after it, an Escape and a
  // sequence sent together, a typed "ü" and a letter.
  for (std::string_view keys : {"\x1b[A", "\x1b", "\x1b\x1bOB", "\xc3\xbcq"}) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // This gap is the pause that settles the lone Escape and keeps it apart from the next string.
    out += Drain(master, 150);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  out += Drain(master, 50);
  close(master);
  // The child reads five keys: Up, Escape, Escape, Down and 129 for "ü". The q is a sixth it does
  // not ask for, sent to catch echo.
  EXPECT_EQ(test::ReadFile(result), "0,72 27,0 27,0 0,80 129,0 echo");
  EXPECT_EQ(out.find('q'), std::string::npos) << "typed key echoed";
}

TEST(ConsoleTest, TheLastScreenWithTextIsWhatAPipeGets) {
  // The statistics leave a cleared screen; a report sent to a file must
  // still hold them.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  {
    Console console("pelmend", StringInput(""), false, SystemClock(),
                    ConsoleOutput{out[1], false, PaintStyle{}});
    console.screen().PrintLine("Total Callers Recorded:  2 ");
    console.DumpFrame("wait");
    console.screen().Clear();
    console.Finish();
  }
  // With the write end closed, read returns 0 if nothing was written, so a failure shows in the
  // assertion instead of hanging.
  close(out[1]);
  char buf[256];
  ssize_t n = read(out[0], buf, sizeof buf);
  close(out[0]);
  ASSERT_GT(n, 0);
  // The trailing blank is gone and the empty rows below the text are not sent.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "Total Callers Recorded:  2\n");
}

}  // namespace
}  // namespace pel
