// The editor on a real terminal: keys as terminals send them, Ctrl-Z and
// fg, window changes, a window too small, the character sets and NO_COLOR,
// checked by the bytes the terminal receives.
#include <signal.h>
#include <termios.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/editor/fixture.h"
#include "tests/support/pty.h"

namespace pel::test {
namespace {

std::function<bool(const TerminalGrid&)> Shows(int row, const std::string& text) {
  return [=](const TerminalGrid& g) { return g.Row(row).find(text) != std::string::npos; };
}

auto shows = [](const std::string& current, const std::string& name) {
  return [=](const TerminalGrid& g) {
    return g.Row(3).find("Current Record: " + current) != std::string::npos &&
           g.Row(5).find(name) != std::string::npos;
  };
};

bool LineEditingOn(const PtyProgram& program) {
  struct termios mode {};
  EXPECT_TRUE(program.TerminalMode(&mode));
  return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

struct Browser {
  ScratchDir dir;
  RunOptions options;
  explicit Browser(const std::string& history = Caller("Ann Smith") + Caller("Bob Jones") +
                                                Caller("Cy Young")) {
    WriteFile(dir / "peltemp.all", history);
    options.cwd = dir.path();
    options.args = {"ALL"};
  }
};

TEST(Terminal, ArrowKeysMoveBetweenRecords) {
  Browser b;
  PtyProgram program("pelmend", b.options);
  ASSERT_TRUE(program.WaitFor(shows(" 1", "Ann Smith")));
  EXPECT_EQ(program.grid().Row(1), "Currently Selected File: PELTEMP.ALL");
  EXPECT_EQ(program.grid().Row(23).rfind("\u2191 -1   \u2193 +1   PgDn: +10", 0), 0u)
      << program.grid().Row(23);
  EXPECT_EQ(program.grid().Attr(23, 1), 0x16);
  EXPECT_EQ(program.grid().Attr(23, 2), 0x1F);

  program.Send(kDown);  // Down as the terminal sends it
  ASSERT_TRUE(program.WaitFor(shows(" 2", "Bob Jones")));
  program.Send(kDownApp);  // Down in application cursor mode
  ASSERT_TRUE(program.WaitFor(shows(" 3", "Cy Young")));
  program.Send(kUp);
  ASSERT_TRUE(program.WaitFor(shows(" 2", "Bob Jones")));
  program.Send(kPageDown);  // Page Down past the end: record 1
  ASSERT_TRUE(program.WaitFor(shows(" 1", "Ann Smith")));

  program.Send(kEscape);  // a lone Escape ends the browser
  EXPECT_EQ(program.Wait(), 0);
  ASSERT_FALSE(program.grid().snapshots().empty());
  const TerminalGrid& last = program.grid().snapshots().back();
  EXPECT_EQ(last.Row(17), "User End!");
  EXPECT_EQ(last.Row(18), "No Packing Performed - ESC Key Pressed");
  // The prompt's line is below the screen, in the terminal's own colours.
  EXPECT_EQ(program.grid().cursor_row(), 25);
  EXPECT_EQ(program.grid().Row(25), "");
  const std::string& out = program.output();
  EXPECT_NE(out.rfind("\x1b[0m\x1b[?25h\x1b[25;1H\r"), std::string::npos);
}

// Ctrl-Z gives the shell a usable terminal; fg brings the editor back in raw
// mode with the whole screen painted again.
TEST(Terminal, SuspendAndResume) {
  Browser b;
  PtyOptions pty;
  pty.job_control = true;
  PtyProgram program("pelmend", b.options, pty);
  ASSERT_TRUE(program.WaitFor(shows(" 1", "Ann Smith")));
  program.Send(kDown);
  ASSERT_TRUE(program.WaitFor(shows(" 2", "Bob Jones")));
  EXPECT_FALSE(LineEditingOn(program));

  const size_t before = program.output().size();
  program.Send(kCtrlZ);
  ASSERT_TRUE(program.WaitStopped());
  EXPECT_TRUE(LineEditingOn(program));
  EXPECT_TRUE(program.WaitFor([&](const TerminalGrid&) {
    return program.output().find("\x1b[0m\x1b[?25h\x1b[25;1H\r", before) != std::string::npos;
  })) << testing::PrintToString(program.output().substr(before));

  const size_t stopped = program.output().size();
  program.Continue();
  ASSERT_TRUE(program.WaitFor([&](const TerminalGrid&) {
    return program.output().find("Bob Jones", stopped) != std::string::npos;
  }));
  const std::string repaint = program.output().substr(stopped);
  EXPECT_NE(repaint.find("\x1b[H\x1b[2J"), std::string::npos) << "the screen is painted anew";
  EXPECT_NE(repaint.find("Currently Selected File"), std::string::npos);
  EXPECT_FALSE(LineEditingOn(program));
  program.Send(kDown);  // keys still work
  ASSERT_TRUE(program.WaitFor(shows(" 3", "Cy Young")));
  program.Send(kEscape);
  EXPECT_EQ(program.Wait(), 0);
}

// Every cursor position the program sends, as (row, column).
std::vector<std::pair<int, int>> CursorMoves(const std::string& out) {
  std::vector<std::pair<int, int>> moves;
  static const std::regex kMove("\x1b\\[(\\d+);(\\d+)H");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kMove); it != std::sregex_iterator();
       ++it) {
    moves.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  }
  return moves;
}

TEST(Terminal, ASmallWindowShowsANoticeUntilItIsLargeEnough) {
  Browser b;
  PtyOptions pty;
  pty.rows = 20;
  pty.cols = 60;
  PtyProgram program("pelmend", b.options, pty);
  ASSERT_TRUE(program.WaitFor(Shows(10, "This window is 60 x 20.")));
  EXPECT_TRUE(program.WaitFor(Shows(11, "Please make it at least 80 x 25.")));
  EXPECT_EQ(program.output().find("Currently Selected"), std::string::npos);
  for (auto [row, col] : CursorMoves(program.output())) {
    EXPECT_LE(row, 20);
    EXPECT_LE(col, 60);
  }
  program.Resize(25, 80);
  ASSERT_TRUE(program.WaitFor(shows(" 1", "Ann Smith")));
  program.Resize(30, 100);  // larger still: painted again, the same screen
  const size_t before = program.output().size();
  ASSERT_TRUE(program.WaitFor([&](const TerminalGrid&) {
    return program.output().find("Currently Selected", before) != std::string::npos;
  }));
  program.Send(kEscape);
  EXPECT_EQ(program.Wait(), 0);
}

// What the terminal receives for the menu's arrows (CP437 24 and 25), a
// name with CP437 130, 155 and 164 ("é¢ñ") and the hot colours, by
// character set: never a C0 or C1 control but the painter's own.
TEST(Terminal, CharacterSetsAndColours) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string arrows;  // the first cells of row 23, as sent
    std::string name;    // the name as sent
    bool colour;
  };
  const Case cases[] = {
      // clang-format off
      {"UTF-8 locale", {}, "\u2191", "Ren\u00e9\u00a2\u00f1", true},
      {"C locale", {{"LANG", "C"}}, "^", "Renecn", true},
      {"PEL_CHARSET=ascii", {{"PEL_CHARSET", "ascii"}}, "^", "Renecn", true},
      // 0x82 and 0x9B (CSI) are C1 controls to an 8-bit terminal; 0xA4 is not.
      {"PEL_CHARSET=cp437", {{"PEL_CHARSET", "cp437"}}, "^", "Renec\xA4", true},
      {"PEL_CHARSET=utf8 in a C locale", {{"LANG", "C"}, {"PEL_CHARSET", "utf8"}}, "\u2191",
       "Ren\u00e9\u00a2\u00f1", true},
      {"NO_COLOR", {{"NO_COLOR", "1"}}, "\u2191", "Ren\u00e9\u00a2\u00f1", false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Browser b(Caller("Ren\x82\x9B\xA4"));
    b.options.env = c.env;
    PtyProgram program("pelmend", b.options);
    ASSERT_TRUE(program.WaitFor(Shows(23, "+1")));
    program.Send(kEscape);
    EXPECT_EQ(program.Wait(), 0);
    const std::string& out = program.output();
    EXPECT_NE(out.find(c.arrows + (c.colour ? "\x1b[0;97;44m" : "\x1b[0;1;7m") + " -1"),
              std::string::npos);
    EXPECT_NE(out.find(c.name), std::string::npos);
    EXPECT_EQ(out.find("\x1b[0;33;44m") != std::string::npos, c.colour);  // brown on blue
    for (unsigned char byte : out) {
      if (byte < 32) {
        EXPECT_TRUE(byte == 27 || byte == '\r' || byte == '\n' || byte == 7) << int(byte);
      }
    }
    EXPECT_EQ(FirstC1Control(out, c.arrows == "\u2191"), std::nullopt);
  }
}

// A dumb terminal gets no painting: the last screen as plain text.
TEST(Terminal, DumbTerminalGetsPlainText) {
  Browser b;
  b.options.env = {{"TERM", "dumb"}};
  PtyProgram program("pelmend", b.options);
  program.Send(kEscape);
  EXPECT_EQ(program.Wait(), 0);
  const std::string& out = program.output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(out.find("Currently Selected File: PELTEMP.ALL"), std::string::npos);
  EXPECT_NE(out.find("No Packing Performed - ESC Key Pressed"), std::string::npos);
}

}  // namespace
}  // namespace pel::test
