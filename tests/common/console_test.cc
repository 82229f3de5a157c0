/*
 * Checks the console's reading, frame dumps and exit handling. Most tests script the keys:
 * Console::ForTest gets a byte string as its whole input, and the test then looks at the returned
 * keys or lines, the screen cells, or the status RunProgram makes of a body that ends early. The
 * dump tests name a file through the environment and read back the frames written at each wait and
 * at the finish. One test forks a child onto a pseudo-terminal, where byte timing and terminal
 * modes are real.
 */
#include "common/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/painter.h"
#include "tests/support/support.h"

namespace pel {
namespace {

// Sets an environment variable for one test and takes it away after.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() { unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
};

TEST(ConsoleTest, ReadKeySkipsNullKeysAndEndsWithStatus3) {
  // The explicit length 6 is needed because the first byte is NUL, which would otherwise end the
  // string at once.
  auto console = Console::ForTest("pelmend", std::string("\0a\x1b[A\x1b", 6));
  EXPECT_EQ(console->ReadKey(), (Key{'a', 0}));
  EXPECT_EQ(console->ReadKey(), (Key{0, kScanUp}));
  EXPECT_EQ(console->ReadKey(), (Key{kKeyEscape, 0}));  // ESC then end of input
  int status = RunProgram(*console, [&] {
    console->ReadKey();
    return 0;
  });
  EXPECT_EQ(status, kExitInputEnded);
}

TEST(ConsoleTest, ReadLineEchoAndEditing) {
  struct Case {
    std::string keys;
    size_t max_length;
    std::string line;
    std::string echoed;  // row 1 from column 3, trailing blanks dropped
  };
  // Literals such as "\x1b" "de" are split because a hex escape would swallow the hex digits that
  // follow it.
  const Case cases[] = {
      {"abc\r", 255, "abc", "abc"},
      {"abc\x08\x08x\r", 255, "ax", "ax"},
      {"ab\x7f\x7f\x7f\x7fz\n", 255, "z", "z"},       // backspace past the start
      {"abc\x1b" "de\r", 255, "de", "de"},            // Escape clears the text
      {"a\x1b[Ab\x1bOPc\r", 255, "abc", "abc"},        // extended keys ignored
      {"a\tb\x01\x1a" "c\r", 255, "abc", "abc"},      // control bytes not stored
      {"\xfe\x81\r", 255, "\xfe\x81", "\xfe\x81"},
      {"abcdef\r", 4, "abcd", "abcd"},
      {"a, \"b\" \r", 255, "a, \"b\" ", "a, \"b\""},
      {"\r", 255, "", ""},
  };
  for (const auto& c : cases) {
    auto console = Console::ForTest("pelmend", c.keys);
    console->screen().MoveCursor(1, 3);
    EXPECT_EQ(console->ReadLine(c.max_length), c.line) << testing::PrintToString(c.keys);
    std::string row = console->screen().RowText(1).substr(2);
    // On a row of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole text is
    // erased, as the case of a bare Return needs.
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, c.echoed) << testing::PrintToString(c.keys);
    // No line break echoed: the cursor stands after the text.
    EXPECT_EQ(console->screen().row(), 1);
    // The column counts trailing blanks that `echoed` drops: the seven characters of the quoted
    // case leave the cursor at column 10.
    EXPECT_EQ(console->screen().col(), 3 + static_cast<int>(c.line.size()));
  }
}

TEST(ConsoleTest, ReadLineBackspaceAcrossARowEnd) {
  auto console = Console::ForTest("pelmend", "xyz\x08\x08\x08q\r");
  // x and y fill columns 79 and 80 and z wraps to row 5, so the three backspaces must climb back
  // to row 4 before q is stored.
  console->screen().MoveCursor(4, 79);
  EXPECT_EQ(console->ReadLine(), "q");
  EXPECT_EQ(console->screen().at(4, 79).ch, 'q');
  EXPECT_EQ(console->screen().at(4, 80).ch, ' ');
  EXPECT_EQ(console->screen().at(5, 1).ch, ' ');
  EXPECT_EQ(console->screen().row(), 4);
  EXPECT_EQ(console->screen().col(), 80);
}

TEST(ConsoleTest, ReadLineAtEndOfInputEndsWithStatus3) {
  auto console = Console::ForTest("pelmend", "abc");
  int status = RunProgram(*console, [&] {
    console->ReadLine();
    return 0;
  });
  EXPECT_EQ(status, kExitInputEnded);
}

TEST(ConsoleTest, DumpFrameFormat) {
  test::ScratchDir dir;
  std::string dump = dir / "dump";
  // Declared outside the inner block so that the variable is still set when the console's
  // destructor writes the exit frame.
  EnvVar env("PEL_SCREEN_DUMP", dump);
  {
    auto console = Console::ForTest("pellog", "k");
    Screen& s = console->screen();
    s.SetColours(15, 1);
    s.MoveCursor(2, 1);
    // The control bytes must land in cells as characters, not move the cursor, so a dumped row can
    // itself contain a line feed.
    s.Print(std::string("A\r\n\0", 4));
    s.MoveCursor(25, 80);
    // The 16 added to the foreground sets the top attribute bit: 0x80 + (6 << 4) + 11 = 0xEB,
    // checked below.
    s.SetColours(16 + 11, 6);
    s.Print("Z");
    console->ReadKey();
  }  // destruction finishes: the exit frame
  std::string bytes = test::ReadFile(dump);
  // A frame holds 25 text rows of 80 bytes and then 25 attribute rows of 160 hex digits, each row
  // closed by a newline: 2025 + 4025 = 6050 bytes.
  const size_t body = 25 * 81 + 25 * 161;
  ASSERT_EQ(bytes.size(), std::string("=== pellog key 25 80\n=== pellog exit 25 80\n").size() + 2 * body);
  EXPECT_EQ(bytes.rfind("=== pellog key 25 80\n", 0), 0u);
  // 21 is the length of the key frame's header line; a further 81 skips row 1.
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
  EnvVar env("PEL_SCREEN_DUMP", dump);
  EnvVar wait("PEL_WAIT_MS", "5");
  auto console = Console::ForTest("pelmend", "x\ryz");
  console->ReadLine();
  console->LockWait();       // reads nothing
  console->KeyOrTimeout(5);  // takes the "y"
  EXPECT_EQ(console->ReadKey(), (Key{'z', 0}));
  console->KeyOrTimeout(5);  // end of input: runs out
  console->Finish();
  // A second Finish must add no frame: the expected list has a single "exit".
  console->Finish();
  std::vector<std::string> events;
  for (const auto& f : test::ReadFrames(dump)) events.push_back(f.event);
  EXPECT_EQ(events, (std::vector<std::string>{"line", "wait", "wait", "key", "wait", "exit"}));
}

TEST(ConsoleTest, PlainTextFinalScreen) {
  Screen s;
  EXPECT_EQ(ScreenAsPlainText(s), "");
  s.MoveCursor(2, 3);
  // The NUL and the blank after it fall away as trailing blanks, while the three other control or
  // high bytes become their glyphs.
  s.Print(std::string("a\x18\xfe\x1b\0 ", 6));
  s.MoveCursor(4, 80);
  s.Print("z");
  EXPECT_EQ(ScreenAsPlainText(s), "\n  a↑■←\n\n" + std::string(79, ' ') + "z\n");
}

class RecordingHandler : public ErrorHandler {
 public:
  void OnLockRefused(const PelError&) override {}
  int Report(const PelError& error) override {
    reported = error.number();
    return 42;
  }
  int reported = 0;
};

TEST(ConsoleTest, RunProgramStatuses) {
  auto console = Console::ForTest("pelmerge", "");
  EXPECT_EQ(RunProgram(*console, [] { return 0; }), 0);
  EXPECT_EQ(RunProgram(*console, [] () -> int { throw ProgramExit{1}; }), 1);
  // Static because the handler stays installed after this test returns, so a local would leave a
  // dangling pointer.
  static RecordingHandler handler;
  InstallErrorHandler(&handler);
  EXPECT_EQ(RunProgram(*console, [] () -> int { throw PelError(53, "x"); }), 42);
  EXPECT_EQ(handler.reported, 53);
}

// Reads what a pseudo-terminal's master has for `ms` milliseconds.
std::string Drain(int master, int ms) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{master, POLLIN, 0};
    // Ten-millisecond polls let the deadline be checked again while the terminal is silent.
    if (poll(&pfd, 1, 10) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    // Once the child has closed its side, read fails or gives 0, and the drain ends before its
    // time is up.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(ConsoleTest, KeysFromARealTerminal) {
  test::ScratchDir dir;
  const std::string result = dir / "keys";
  struct winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string text;
    {
      Console console("pelmend");
      // The strings sent below make exactly five keys, 1 + 1 + 2 + 1; the final q is never read.
      for (int i = 0; i < 5; ++i) {
        Key k = console.ReadKey();
        text += std::to_string(k.first) + "," + std::to_string(k.second) + " ";
      }
      console.Finish();
    }
    // Looked at only after the console is gone, to show that echo has been switched back on.
    struct termios mode;
    tcgetattr(0, &mode);
    text += (mode.c_lflag & ECHO) ? "echo" : "noecho";
    test::WriteFile(result, text);
    // Leaves without running destructors, so the child neither cleans up the parent's scratch
    // folder nor goes on into the remaining tests.
    _exit(0);
  }
  // Gives the child time to set up its terminal before the first key; the later drains also make
  // the pauses that separate the key strings.
  std::string out = Drain(master, 200);
  // An arrow key, a lone Escape told by the pause after it, an Escape and a
  // sequence sent together, a typed "ü" and a letter.
  for (std::string_view keys : {"\x1b[A", "\x1b", "\x1b\x1bOB", "\xc3\xbcq"}) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    out += Drain(master, 150);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  out += Drain(master, 50);
  close(master);
  // The two UTF-8 bytes of ü arrive as one key, 129, its code page 437 value.
  EXPECT_EQ(test::ReadFile(result), "0,72 27,0 27,0 0,80 129,0 echo");
  EXPECT_EQ(out.find('q'), std::string::npos) << "typed key echoed";
}

TEST(ConsoleTest, EnvMilliseconds) {
  struct Case {
    const char* value;
    int expected;
  };
  // Only a whole non-negative number counts: "0" is taken as 0, while empty, signed or trailing
  // text gives the fallback 77.
  const Case cases[] = {{"250", 250}, {"0", 0}, {"", 77}, {"abc", 77}, {"-5", 77}, {"12x", 77}};
  for (const auto& c : cases) {
    EnvVar env("PEL_TEST_MS", c.value);
    EXPECT_EQ(EnvMilliseconds("PEL_TEST_MS", 77), c.expected) << c.value;
  }
  EXPECT_EQ(EnvMilliseconds("PEL_TEST_MS_UNSET", 1000), 1000);
}

}  // namespace
}  // namespace pel
