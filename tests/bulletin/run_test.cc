// PELMERGE's run through the built pelmerge: what counts as a DEBUG run, and
// a WorkPath that does not exist.
#include <gtest/gtest.h>

#include "tests/bulletin/fixture.h"

namespace pel::test {
namespace {

TEST(PelMerge, TrailingBlankAfterDebugIsAnOrdinaryRun) {
  MergeFolder folder;
  RunResult run = folder.Run({"PELCFG.1/1", "DEBUG "});
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(FileExists(folder / "bulletin.txt"));
  EXPECT_EQ(run.Last().Row(20), "  Normal Termination . . . . . . Error:  0");
}

// The history cannot be reached and the log cannot be written where WorkPath
// leads: the report still ends the run.
TEST(PelMerge, MissingLogDirectoryDoesNotStopTheReport) {
  ConfigFile config = MergeNode();
  config.work_path = "gone/";
  MergeFolder folder(config);
  std::remove((folder / "header.txt").c_str());
  RunResult run = folder.Run();
  EXPECT_EQ(run.status, 2);
  const Frame& last = run.Last();
  EXPECT_EQ(last.Row(20), "  Something Is Wrong With Your Files, Terminating . . . . . . Error:  76");
  EXPECT_EQ(last.Row(23), "  76 Path NOT Found");
}

}  // namespace
}  // namespace pel::test
