// Raw keyboard mode on a real terminal, and its restoration when the program
// is ended by a signal instead of by its own path.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "tests/support/keys.h"
#include "tests/support/pty.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

bool Shows(const TerminalGrid& g, const std::string& text) {
  for (int r = 1; r <= TerminalGrid::kRows; ++r) {
    if (g.Row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

bool LineEditingOn(const PtyProgram& program) {
  struct termios mode {};
  EXPECT_TRUE(program.TerminalMode(&mode));
  return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

TEST(TerminalTest, SignalsRestoreTheModeAndTheCursor) {
  struct Case {
    const char* how;
    int signal;
    bool typed;  // sent as the terminal's own key rather than by kill()
  } cases[] = {
      // clang-format off
      {"Ctrl-C", SIGINT, true},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"Ctrl-\\", SIGQUIT, true},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScratchDir dir;
    RunOptions options;
    options.cwd = dir.path();
    options.args = {"ALL"};
    PtyProgram program("pelmend", options);
    ASSERT_TRUE(
        program.WaitFor([](const TerminalGrid& g) { return Shows(g, "Currently Selected"); }));
    // Waiting for a key: raw mode, cursor shown at the end of the paint.
    EXPECT_FALSE(LineEditingOn(program));
    if (c.typed) {
      program.Send(c.signal == SIGINT ? kCtrlC : kCtrlBackslash);
    } else {
      kill(program.pid(), c.signal);
    }
    EXPECT_EQ(program.Wait(), 128 + c.signal);
    EXPECT_TRUE(LineEditingOn(program));
    EXPECT_TRUE(program.grid().cursor_visible());
    // The colours are reset on the way out.
    const std::string& out = program.output();
    EXPECT_NE(out.rfind("\x1b[0m"), std::string::npos);
    EXPECT_GT(out.rfind("\x1b[0m"), out.rfind("\x1b[?25l"));
  }
}

}  // namespace
}  // namespace pel::test
