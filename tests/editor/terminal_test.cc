// One browser session in a real (pseudo-)terminal of 80x25.
#include <gtest/gtest.h>

#include "tests/editor/fixture.h"
#include "tests/support/pty.h"

namespace pel::test {
namespace {

TEST(Terminal, ArrowKeysMoveBetweenRecords) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", Caller("Ann Smith") + Caller("Bob Jones") + Caller("Cy Young"));
  RunOptions options;
  options.args = {"ALL"};
  options.cwd = dir.path();
  PtyProgram program("pelmend", options);
  auto shows = [](const std::string& current, const std::string& name) {
    return [=](const TerminalGrid& g) {
      return g.Row(3) == CountRow(" 3 ", current) && g.Row(5) == "Name             : " + name;
    };
  };
  ASSERT_TRUE(program.WaitFor(shows(" 1", "Ann Smith")));
  EXPECT_EQ(program.grid().Row(1), "Currently Selected File: PELTEMP.ALL");
  EXPECT_EQ(program.grid().Row(23).rfind("\u2191 -1   \u2193 +1   PgDn: +10", 0), 0u)
      << program.grid().Row(23);
  EXPECT_EQ(program.grid().Attr(23, 1), 0x16);
  EXPECT_EQ(program.grid().Attr(23, 2), 0x1F);

  program.Send("\x1b[B");  // Down as the terminal sends it
  ASSERT_TRUE(program.WaitFor(shows(" 2", "Bob Jones")));
  program.Send("\x1bOB");  // Down in application cursor mode
  ASSERT_TRUE(program.WaitFor(shows(" 3", "Cy Young")));
  program.Send("\x1b[A");  // Up
  ASSERT_TRUE(program.WaitFor(shows(" 2", "Bob Jones")));
  program.Send("\x1b[6~");  // Page Down past the end: record 1
  ASSERT_TRUE(program.WaitFor(shows(" 1", "Ann Smith")));

  program.Send("\x1b");  // a lone Escape ends the browser
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(program.grid().Row(17), "User End!");
  EXPECT_EQ(program.grid().Row(18), "No Packing Performed - ESC Key Pressed");
}

}  // namespace
}  // namespace pel::test
