// The history trim of the built pelmerge, and its waiting for other nodes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/history.h"
#include "common/shared_file.h"
#include "common/text_file.h"
#include "tests/bulletin/fixture.h"

namespace pel::test {
namespace {

MergeConfig WithHowMany(const std::string& how_many, const std::string& work_path = "") {
  MergeConfig c;
  c.how_many_daily = how_many;
  c.work_path = work_path;
  return c;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Waits until pelmerge has started `n` lock waits.
bool WaitForWaits(const MergeFolder& folder, size_t n) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (CountOf(ReadFile(folder.DumpPath()), "=== pelmerge wait") >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

pid_t StartMerge(const MergeFolder& folder) {
  RunOptions options;
  options.args = {"PELCFG.1/1"};
  options.cwd = folder.path();
  options.env["PEL_SCREEN_DUMP"] = folder.DumpPath();
  return StartProgram("pelmerge", options);
}

TEST(Trim, KeepsTheNewestRecordsByteForByte) {
  struct Case {
    const char* what;
    int records;
    const char* how_many;
    int first_kept;  // 1: not trimmed
    bool maintenance;
  } cases[] = {
      {"150 to 100", 150, "100", 51, true},
      {"101 to 100 drops record 1", 101, "100", 2, true},
      {"equal to HowManyDaily: no trim", 100, "100", 1, false},
      {"below HowManyDaily: no trim", 3, "100", 1, false},
      {"HowManyDaily 1", 5, "1", 5, true},
  };
  for (const Case& c : cases) {
    MergeFolder folder(WithHowMany(c.how_many));
    WriteFile(folder.HistoryPath(), HistoryBytes(1, c.records));
    ASSERT_EQ(folder.Run().status, 0) << c.what;
    EXPECT_EQ(ReadFile(folder.HistoryPath()), HistoryBytes(c.first_kept, c.records)) << c.what;
    EXPECT_FALSE(FileExists(folder / "temppel.all")) << c.what;
    // The bulletin of this run still lists every record it found.
    std::string bulletin = ReadFile(folder / "bulletin.txt");
    EXPECT_NE(bulletin.find("Total Calls Tracked:  " + std::to_string(c.records) + " "),
              std::string::npos)
        << c.what;
    Frame last = folder.LastFrame();
    if (c.maintenance) {
      EXPECT_EQ(last.Row(8), "  Running Maintenance, Please Wait . . .") << c.what;
      EXPECT_EQ(last.Row(23), "  HowMany Daily : " + std::string(c.how_many) + "  Records : " +
                                  std::to_string(c.records))
          << c.what;
      // The newest record's node, date and name from the copy.
      EXPECT_EQ(last.Text(6, 3, 37), std::string(NumberedRecord(c.records).view().substr(0, 37)))
          << c.what;
    } else {
      EXPECT_EQ(last.Row(8), "") << c.what;
      EXPECT_EQ(last.Row(23), "") << c.what;
    }
  }
}

TEST(Trim, WorkPathNamesAnotherDirectory) {
  MergeFolder folder(WithHowMany("10", "work/"));
  std::filesystem::create_directory(folder / "work");
  WriteFile(folder / "work/peltemp.all", HistoryBytes(1, 12));
  ASSERT_EQ(folder.Run().status, 0);
  EXPECT_EQ(ReadFile(folder / "work/peltemp.all"), HistoryBytes(3, 12));
  EXPECT_FALSE(FileExists(folder / "work/temppel.all"));
  EXPECT_FALSE(FileExists(folder / "peltemp.all"));
  EXPECT_FALSE(FileExists(folder / "temppel.all"));
  EXPECT_TRUE(FileExists(folder / "work/pelmerge.err"));
}

TEST(Trim, LeftoverCopyContributesNothingAndModeIsKept) {
  MergeFolder folder(WithHowMany("10"));
  WriteFile(folder.HistoryPath(), HistoryBytes(1, 20));
  chmod(folder.HistoryPath().c_str(), 0640);
  WriteFile(folder / "temppel.all", std::string(30 * kRecordSize + 7, 'J'));
  ASSERT_EQ(folder.Run().status, 0);
  EXPECT_EQ(ReadFile(folder.HistoryPath()), HistoryBytes(11, 20));
  struct stat st;
  ASSERT_EQ(stat(folder.HistoryPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The copy holds HowManyDaily, rounded once, of the newest records and ends
// with the last one; a broken last record counts when the count rounds it
// in (it is then filled up with blanks), each record read once.
TEST(Trim, KeepsTheNewestRecordsEndingWithTheLast) {
  struct Case {
    const char* how_many;
    int whole;          // whole records in the history
    size_t broken;      // bytes of a broken record after them
    int first, last;    // whole records kept
    bool keeps_broken;  // the broken one kept, filled up with blanks
  };
  const Case cases[] = {
      {"100", 150, 0, 51, 150, false},
      {"100", 150, 65, 51, 150, false},  // 150.5 rounds to 150
      {"100", 151, 65, 53, 151, true},   // 151.5 rounds to 152
      {"100", 150, 66, 52, 150, true},
      {"100", 150, 64, 51, 150, false},
      {"2.5", 10, 0, 9, 10, false},  // 2.5 keeps 2, the newest two
      {"2.6", 10, 0, 8, 10, false},
      {"0", 10, 0, 1, 0, false},     // keeps none
      {"-3", 10, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how_many) + " of " + std::to_string(c.whole) + "+" +
                 std::to_string(c.broken));
    MergeFolder folder(WithHowMany(c.how_many));
    const std::string broken = std::string(NumberedRecord(c.whole + 1).view().substr(0, c.broken));
    WriteFile(folder.HistoryPath(), HistoryBytes(1, c.whole) + broken);
    ASSERT_EQ(folder.Run().status, 0);
    std::string expected = c.first <= c.last ? HistoryBytes(c.first, c.last) : "";
    if (c.keeps_broken) expected += broken + std::string(kRecordSize - c.broken, ' ');
    EXPECT_EQ(ReadFile(folder.HistoryPath()), expected);
    EXPECT_FALSE(FileExists(folder / "temppel.all"));
  }
}

TEST(Trim, WaitsForTheCopyAndKeepsARecordAppendedMeanwhile) {
  MergeFolder folder(WithHowMany("100"));
  WriteFile(folder.HistoryPath(), HistoryBytes(1, 150));
  SharedFile held = SharedFile::Open(folder / "temppel.all", Share::kExclusive);
  pid_t pid = StartMerge(folder);
  ASSERT_TRUE(WaitForWaits(folder, 3));
  // The bulletin is done and the history released: another node appends.
  AppendRecord(folder.HistoryPath(), Share::kDenyWrite, NumberedRecord(151));
  held.Close();
  ASSERT_EQ(WaitProgram(pid), 0);

  EXPECT_EQ(ReadFile(folder.HistoryPath()), HistoryBytes(52, 151));
  std::vector<Frame> frames = ReadFrames(folder.DumpPath());
  std::vector<Frame> waits;
  for (const Frame& f : frames) {
    if (f.event == "wait") waits.push_back(f);
  }
  ASSERT_GE(waits.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The screen is not cleared: the progress lines stay under the message.
    EXPECT_EQ(waits[i].Row(6), "  Processing Record:  1");
    EXPECT_EQ(waits[i].Row(8), "  Running Maintenance, Please Wait . . .");
    EXPECT_EQ(waits[i].Row(15), "Pellomar Performing Tasks On Another Node, Please Wait...");
  }
  EXPECT_EQ(waits[0].Row(16), "");
  EXPECT_EQ(waits[1].Row(16), " 1");
  EXPECT_EQ(waits[2].Row(16), " 2");

  Frame last = frames.back();
  EXPECT_EQ(last.event, "exit");
  EXPECT_EQ(last.Row(20), "  Normal Termination . . . . . . Error:  0");
  // "  Total Time: " overlays the start of "  Total Records : 151 ".
  EXPECT_EQ(last.Row(22), "  Total Time:  0.0051");
  EXPECT_EQ(last.Row(23), "  HowMany Daily : 100  Records : 150");
  EXPECT_EQ(last.Text(6, 3, 37), std::string(NumberedRecord(151).view().substr(0, 37)));
}

TEST(Trim, HistoryThatShrankMeanwhileIsLeftAlone) {
  MergeFolder folder(WithHowMany("100"));
  WriteFile(folder.HistoryPath(), HistoryBytes(1, 150));
  SharedFile held = SharedFile::Open(folder / "temppel.all", Share::kExclusive);
  pid_t pid = StartMerge(folder);
  ASSERT_TRUE(WaitForWaits(folder, 1));
  // The operator packs records away while pelmerge waits.
  WriteFile(folder.HistoryPath(), HistoryBytes(1, 90));
  held.Close();
  ASSERT_EQ(WaitProgram(pid), 0);
  EXPECT_EQ(ReadFile(folder.HistoryPath()), HistoryBytes(1, 90));
  EXPECT_FALSE(FileExists(folder / "temppel.all"));
}

TEST(Trim, FiftiethRefusalAborts) {
  MergeFolder folder(WithHowMany("100"));
  WriteFile(folder.HistoryPath(), HistoryBytes(1, 150));
  SharedFile held = SharedFile::Open(folder / "temppel.all", Share::kExclusive);
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 2);
  std::vector<Frame> frames = ReadFrames(folder.DumpPath());
  size_t waits = 0;
  for (const Frame& f : frames) waits += f.event == "wait";
  EXPECT_EQ(waits, 50u);
  Frame last = frames.back();
  EXPECT_EQ(last.event, "exit");
  EXPECT_EQ(last.Row(15), "Pellomar Performing Tasks On Another Node, Please Wait...");
  EXPECT_EQ(last.Row(16), "Waited Too Long, Aborting!");
  EXPECT_EQ(last.Row(20), "");
  EXPECT_EQ(ReadFile(folder.HistoryPath()), HistoryBytes(1, 150));
}

TEST(Trim, WaitsForTheHistoryHeldByAnotherNode) {
  // A node holds the history before the bulletin: the screen is still blank.
  MergeFolder folder(WithHowMany("100"));
  WriteFile(folder.HistoryPath(), HistoryBytes(1, 3));
  SharedFile held = SharedFile::Open(folder.HistoryPath(), Share::kDenyWrite);
  pid_t pid = StartMerge(folder);
  ASSERT_TRUE(WaitForWaits(folder, 2));
  held.Close();
  ASSERT_EQ(WaitProgram(pid), 0);
  std::string bulletin = ReadFile(folder / "bulletin.txt");
  EXPECT_NE(bulletin.find("Total Calls Tracked:  3 "), std::string::npos);
}

}  // namespace
}  // namespace pel::test
