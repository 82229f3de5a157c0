// PELMEND's run: a restart runs start-up again in a loop. (The command words
// are checked from outside in acceptance_test.cc.)
#include <gtest/gtest.h>

#include "tests/editor/fixture.h"

namespace pel::test {
namespace {

TEST(EditorRun, ManyRestartsDoNotGrowTheStack) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", Callers(1));
  // No screen dump: a hundred thousand frames would be far too many.
  RunOptions options;
  options.args = {"ALL"};
  options.cwd = dir.path();
  options.input = std::string(100000, 'r') + kEscapeThenX;
  const RunResult run = RunProgram("pelmend", options);
  EXPECT_EQ(run.status, 0);
  // The final screen, printed as text: the browser ended by the Escape.
  EXPECT_NE(run.out.find("User End!"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), Callers(1));
}

}  // namespace
}  // namespace pel::test
