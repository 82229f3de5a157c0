// The browser through the pelmend binary: a damaged history, and the hold it
// keeps on the history while it runs. (The record screen, the moves, Go To
// and the restarts are checked from outside in acceptance_test.cc.)
#include <gtest/gtest.h>

#include "base/errors.h"
#include "history/history.h"
#include "history/record.h"
#include "tests/editor/fixture.h"
#include "tests/support/pty.h"

namespace pel::test {
namespace {

TEST(Browser, DamagedHistoryIsBrowsed) {
  ScratchDir dir;
  std::string junk;
  for (int i = 0; i < 300; ++i) junk += static_cast<char>((i * 37) & 0xFF);
  Session s =
      RunEditor(dir, junk, std::string(kDown) + kDown + kDown + kUp + "g2.3\r" + kEscapeThenX);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.Keys().at(0).Row(3).substr(0, 25), "Number Of Records :  2.30");
  EXPECT_EQ(s.history, junk);
}

// While the browser shows a record it holds the history denying others
// write access: a logger's append is refused until the editor has ended.
TEST(Browser, AppendRefusedWhileBrowsing) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", Callers(2));
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"ALL"};
  PtyProgram editor("pelmend", options);
  ASSERT_TRUE(editor.WaitFor(
      [](const TerminalGrid& g) { return g.Row(1) == "Currently Selected File: PELTEMP.ALL"; }));
  EXPECT_EQ(
      ErrorNumberOf([&] { AppendRecord(dir / "peltemp.all", Share::kDenyWrite, CallerRecord()); }),
      kErrPermissionDenied);
  editor.Send(kEscape);
  EXPECT_EQ(editor.Wait(), 0);
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), Callers(2));
  // Once the editor has ended, the append goes through.
  AppendRecord(dir / "peltemp.all", Share::kDenyWrite, CallerRecord());
  EXPECT_EQ(ReadFile(dir / "peltemp.all").size(), 3 * kRecordSize);
}

}  // namespace
}  // namespace pel::test
