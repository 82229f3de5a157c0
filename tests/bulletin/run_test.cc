// PELMERGE's run through the built pelmerge: what counts as a DEBUG run, a
// WorkPath that does not exist, a file name the system cannot take.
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
  EXPECT_EQ(last.Row(20),
            "  Something Is Wrong With Your Files, Terminating . . . . . . Error:  76");
  EXPECT_EQ(last.Row(23), "  76 Path NOT Found");
}

// A NUL byte in BulletinFile would end the name early, so that the bulletin
// were written under the shortened name directly: refused with 64 before any
// file is written, by the logger (which hands over) and the builder alike.
TEST(PelMerge, ANameHoldingANulIsRefusedBeforeAnyFileIsWritten) {
  for (const char* program : {"pelmerge", "pellog"}) {
    SCOPED_TRACE(program);
    ConfigFile config = MergeNode();
    config.bulletin_file = Quoted(std::string("bulletin.txt\0.old", 16));
    MergeFolder folder(config);
    WriteFile(folder / "CALLER1", "");
    RunResult run = RunInFolder(program, folder.path(), {"pelcfg.1/1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("64 Bad File Name"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("BulletinFile, item 27"), std::string::npos) << run.err;
    for (const char* name : {"bulletin.txt", "bulletin.txt.tmp", "peltemp.all", "peltemp.1"}) {
      EXPECT_FALSE(FileExists(folder / name)) << name;
    }
  }
}

}  // namespace
}  // namespace pel::test
