// The packing pass and the statistics report through the pelmend binary: a
// failing write, the wait, records of any bytes, and the pass killed at
// random moments. (The report and the packed history of hand-written
// histories are checked from outside in acceptance_test.cc.)
#include <gtest/gtest.h>

#include <string>

#include "history/record.h"
#include "tests/editor/fixture.h"
#include "tests/support/kill.h"

namespace pel::test {
namespace {

TEST(Statistics, AFailedWriteLeavesTheOldHistory) {
  ScratchDir dir;
  const std::string history = Callers(2000);
  WriteFile(dir / "peltemp.all", history);
  // The copy may not grow beyond 100,000 bytes: its writes fail.
  RunOptions options;
  options.args = {"STATS"};
  options.cwd = dir.path();
  options.file_size_limit = 100000;
  const RunResult run = RunProgram("pelmend", options);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), history);
  EXPECT_FALSE(FileExists(dir / "tempfile.all"));
}

TEST(Statistics, AKeyEndsTheWait) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", Callers(1));
  RunOptions options;
  options.args = {"STATS"};
  options.cwd = dir.path();
  options.input = "x";
  options.env["PEL_STATS_WAIT_MS"] = "600000";
  options.timeout_seconds = 30;
  EXPECT_EQ(RunProgram("pelmend", options).status, 0);
}

TEST(Statistics, AnyBytesInAnyFieldAreCounted) {
  ScratchDir dir;
  std::string junk;
  for (int i = 0; i < 20 * 130; ++i) junk += static_cast<char>((i * 131 + 7) & 0xFF);
  Session s = RunEditor(dir, junk, "", {"STATS"});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.history.size() % kRecordSize, 0u);
}

// Killed at any moment of a large pack, pelmend STATS leaves the history as
// it was or as packed (kill.h has the policy).
TEST(Statistics, KilledPackLeavesOldOrPackedHistory) {
  std::string old_history, packed;
  for (int i = 0; i < 150000; ++i) {
    std::string name = i % 3 == 1 ? " gone " : "Caller ";
    name += std::to_string(i);
    std::string node = " ";
    node += std::to_string(i % 9 + 1);
    std::string r = Caller(name, node);
    old_history += r;
    if (i % 3 != 1) packed += r;
  }
  ScratchDir dir;
  KillPlan plan = FileKillPlan(dir / "peltemp.all", old_history, packed);
  plan.program = "pelmend";
  plan.options.args = {"STATS"};
  plan.options.cwd = dir.path();
  plan.options.env["PEL_STATS_WAIT_MS"] = "0";
  plan.rounds = 25;
  plan.seed = 12345;
  KillAtRandom(plan);
}

}  // namespace
}  // namespace pel::test
