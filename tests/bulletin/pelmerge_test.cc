// The built pelmerge: the bulletin file byte for byte, its screens, the
// end-of-run report, errors and the DEBUG dump.
#include <gtest/gtest.h>

#include "tests/bulletin/fixture.h"

namespace pel::test {
namespace {

// Kept as an array, not a pointer, because a test below takes its length with sizeof. The CR LF is
// included since the bulletin is compared byte for byte.
const char kTitle[] = "@X00@CLS@Pellomar Professional Version 5.8\r\n";
// The time is fixed text, so these tests rely on the program seeing 09:15 on 03-12-2026 as the
// current time.
const char kTotals3[] = "Total Calls Tracked:  3  End Run At: 09:15 On 03-12-2026@XFF\r\n";
const char kTotals0[] = "Total Calls Tracked:  0  End Run At: 09:15 On 03-12-2026@XFF\r\n";

// Joins the records without separators, in the order given, which is how the history file holds
// them. The first one is the oldest.
std::string Bytes(const std::vector<CallerRecord>& records) {
  std::string bytes;
  for (const CallerRecord& r : records) bytes += r.view();
  return bytes;
}

TEST(PelMerge, BulletinOfThreeRecordsNewestFirst) {
  MergeFolder folder;
  // A header whose last line has no line end, and a footer with codes.
  WriteFile(folder / "header.txt", "@X0FLast Callers\r\n\r\nOf The Day");
  WriteFile(folder / "footer.txt", "@X07Call Again!\r\n");
  // Stored from oldest to newest, so the bulletin must list them in reverse. The second record has
  // a name and a city that are too long, and the third has control bytes in both, with explicit
  // string lengths.
  std::vector<CallerRecord> records = {
      MakeRecord({"1", "03-10-26 ", "JOHN SMITH", "09:10", " 5", "14400E", " 2", " 1", " 3",
                  " 1600", "SPRINGFIELD, IL"}),
      MakeRecord({"12", "03-11-26 ", "ABCDEFGHIJKLMNOPQRSTUVWXY", "23:59", " 123", "2400",
                  " 0", " 0", " 0", " 0", "    LEADING BLANKS CITY NAME"}),
      MakeRecord({"3", "03-12-26 ", std::string("BAD\x1b[2JGUY", 10), "00:01", " 12", "28800E",
                  " 10", " 0", " 12", " 3200", std::string("TOWN\r\n", 6)}),
  };
  WriteFile(folder.HistoryPath(), Bytes(records));

  // The default argument spells the configuration name in lower case while the file on disk is
  // PelCfg.1, so the run also shows that the name is found whatever its case.
  RunResult result = folder.Run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  // Built in the order of the file: title, header, caller lines, footer, an empty line, totals.
  // The header's unfinished last line has gained its CR LF.
  std::string expected = kTitle;
  expected += "@X0FLast Callers\r\n\r\nOf The Day\r\n";
  expected +=
      "@X0B3  @X0E03/12  @X0FBAD?[2JGUY         @X09TOWN??            @X0A00:01   12  "
      "@X0B28800E @X0E 10  0   12 \r\n";
  // The name is cut after R, its 18th character. The city first loses its leading blanks and is
  // then cut to 17, giving "LEADING BLANKS CI".
  expected +=
      "@X0B12 @X0E03/11  @X0FABCDEFGHIJKLMNOPQR @X09LEADING BLANKS CI @X0A23:59  123  "
      "@X0B2400   @X0E 0   0   0  \r\n";
  expected +=
      "@X0B1  @X0E03/10  @X0FJOHN SMITH         @X09SPRINGFIELD, IL   @X0A09:10    5  "
      "@X0B14400E @X0E 2   1   3  \r\n";
  expected += "@X07Call Again!\r\n";
  expected += "\r\n";
  expected += kTotals3;
  EXPECT_EQ(ReadFile(folder / "bulletin.txt"), expected);
  // The history is only read.
  EXPECT_EQ(ReadFile(folder.HistoryPath()), Bytes(records));

  // Progress screen after the last record, then the end-of-run report.
  Frame last = folder.LastFrame();
  // Three records use frames 0, 1 and 2, so the third frame is left on row 4. The loop value
  // counts down, so the last and oldest record shows 1.
  EXPECT_EQ(last.event, "exit");
  EXPECT_EQ(last.Row(4), "  Pelloma. . .           Working");
  EXPECT_EQ(last.Row(6), "  Processing Record:  1");
  EXPECT_EQ(last.Row(20), "  Normal Termination . . . . . . Error:  0");
  EXPECT_EQ(last.Row(21), "");
  EXPECT_EQ(last.Row(22), "  Total Time:  0.00");
  EXPECT_EQ(last.Row(23), "");
  // ErrorLogSwitch 1: the log is created, and stays empty.
  EXPECT_TRUE(FileExists(folder / "pelmerge.err"));
  EXPECT_EQ(ReadFile(folder / "pelmerge.err"), "");
}

// A missing history is not an error: the run creates it empty and reports zero calls. The empty
// header adds no line, so the footer directly follows the title.
TEST(PelMerge, MissingHistoryAndEmptyHeader) {
  MergeFolder folder;
  WriteFile(folder / "header.txt", "");
  RunResult result = folder.Run();
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(folder / "bulletin.txt"),
            std::string(kTitle) + "@X07End Of List\r\n\r\n" + kTotals0);
  EXPECT_TRUE(FileExists(folder.HistoryPath()));
  EXPECT_EQ(ReadFile(folder.HistoryPath()), "");
  // No record: the progress lines never appear.
  Frame last = folder.LastFrame();
  EXPECT_EQ(last.Row(4), "");
  EXPECT_EQ(last.Row(6), "");
}

TEST(PelMerge, EmptyHeaderPutsTheFirstCallerLineUnderTheTitle) {
  MergeFolder folder;
  WriteFile(folder / "header.txt", "");
  WriteFile(folder.HistoryPath(), std::string(NumberedRecord(1).view()));
  ASSERT_EQ(folder.Run().status, 0);
  std::string bulletin = ReadFile(folder / "bulletin.txt");
  // sizeof counts the closing zero byte, hence the - 1. The 5 covers "@X0B2", the colour and the
  // first character of the node, which proves that no empty line stands between title and caller
  // line.
  EXPECT_EQ(bulletin.substr(0, sizeof kTitle - 1 + 5), std::string(kTitle) + "@X0B2");
}

// The cases differ in how far the run gets. With the configuration read, row 20 is indented, says
// "Terminating", and the log gets a line. When the configuration cannot be opened or its argument
// has no slash, the wording is shorter and no log appears.
TEST(PelMerge, ErrorsEndThroughTheReport) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool remove_header;
    const char* row20;
    const char* row23;
    const char* bulletin;  // nullptr: none (the previous one stays: here there is none)
    const char* log;       // nullptr: not written
  } cases[] = {
      {"missing header", {"PELCFG.1/1"}, true,
       "  Something Is Wrong With Your Files, Terminating . . . . . . Error:  53",
       "  53 File NOT Found", nullptr, "09:15:02   On 03-12-2026    Error:  53 \r\n"},
      {"missing configuration", {"NOCFG.1/1"}, false,
       "Something Is Wrong With Your File(s) . . . Error:  53", "  53 File NOT Found", nullptr,
       nullptr},
      {"no slash", {"PELCFG.1"}, false, "Something Is Wrong With Your File(s) . . . Error:  52",
       "  52 Bad File Name Or Number", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a log or bulletin from one case cannot satisfy or spoil
    // the checks of the next.
    MergeFolder folder;
    // The folder's constructor has just written the header, so it has to be removed afterwards.
    if (c.remove_header) std::remove((folder / "header.txt").c_str());
    WriteFile(folder.HistoryPath(), HistoryBytes(1, 3));
    RunResult result = folder.Run(c.args);
    EXPECT_EQ(result.status, 2) << c.what;
    Frame last = folder.LastFrame();
    EXPECT_EQ(last.event, "exit") << c.what;
    EXPECT_EQ(last.Row(20), c.row20) << c.what;
    EXPECT_EQ(last.Row(22), "  Total Time:  0.00") << c.what;
    EXPECT_EQ(last.Row(23), c.row23) << c.what;
    if (c.bulletin) {
      EXPECT_EQ(ReadFile(folder / "bulletin.txt"), c.bulletin) << c.what;
    } else {
      EXPECT_FALSE(FileExists(folder / "bulletin.txt")) << c.what;
    }
    if (c.log) {
      EXPECT_EQ(ReadFile(folder / "pelmerge.err"), c.log) << c.what;
    } else {
      EXPECT_FALSE(FileExists(folder / "pelmerge.err")) << c.what;
    }
    // No maintenance after an error.
    EXPECT_EQ(ReadFile(folder.HistoryPath()), HistoryBytes(1, 3)) << c.what;
  }
}

TEST(PelMerge, MissingLogDirectoryDoesNotStopTheReport) {
  MergeConfig config;
  config.work_path = "gone/";
  MergeFolder folder(config);
  // A second failure on top of the absent work folder: the missing header alone would give error
  // 53. The report must still appear, and it shows 76.
  std::remove((folder / "header.txt").c_str());
  RunResult result = folder.Run();
  EXPECT_EQ(result.status, 2);
  Frame last = folder.LastFrame();
  EXPECT_EQ(last.Row(20), "  Something Is Wrong With Your Files, Terminating . . . . . . Error:  76");
  EXPECT_EQ(last.Row(23), "  76 Path NOT Found");
}

TEST(PelMerge, DebugShowsTheDumpAndTouchesNothing) {
  // The first element names its type so that the type of the list can be deduced; the second can
  // then be plain braces. The two spellings show that the case of DEBUG does not matter.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"PELCFG.1/1", "DEBUG"}, {"pelcfg.1/1", "debug"}}) {
    MergeFolder folder;
    RunResult result = folder.Run(args);
    EXPECT_EQ(result.status, 0);
    Frame last = folder.LastFrame();
    EXPECT_EQ(last.Row(1), "Module: PelMerge.Module Version:  5.8");
    EXPECT_EQ(last.Row(2), "Stat: Pellomar Config Written 03-12-2026 08:00:00");
    // An ordinary run leaves these three files behind, even when there was no history, so their
    // absence shows that the dump replaces the run.
    EXPECT_FALSE(FileExists(folder / "bulletin.txt"));
    EXPECT_FALSE(FileExists(folder.HistoryPath()));
    EXPECT_FALSE(FileExists(folder / "pelmerge.err"));
  }
}

// The blank is not trimmed away, so "DEBUG " does not count as the switch; the bulletin it leaves
// is the proof.
TEST(PelMerge, TrailingBlankAfterDebugIsAnOrdinaryRun) {
  MergeFolder folder;
  ASSERT_EQ(folder.Run({"PELCFG.1/1", "DEBUG "}).status, 0);
  EXPECT_TRUE(FileExists(folder / "bulletin.txt"));
}

// Five is the smallest number of records that goes past the fourth frame, so this checks that the
// program keeps the frame number from record to record and wraps it.
TEST(PelMerge, FramesAdvanceOnePerRecord) {
  MergeFolder folder;
  WriteFile(folder.HistoryPath(), HistoryBytes(1, 5));
  ASSERT_EQ(folder.Run().status, 0);
  // Five records: frames 0,1,2,3,0, so the last shows the first frame.
  EXPECT_EQ(folder.LastFrame().Row(4), "  Pelloma.               Working");
}

}  // namespace
}  // namespace pel::test
