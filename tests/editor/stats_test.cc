// The packing pass and the statistics report through the pelmend binary.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "common/history.h"
#include "common/shared_file.h"
#include "common/text_file.h"
#include "common/screen.h"
#include "common/datetime.h"
#include "common/number_text.h"
#include "common/strings.h"
#include "editor/stats.h"
#include "tests/editor/fixture.h"

namespace pel::test {
namespace {

std::string Kept(const std::string& name, const std::string& node, const std::string& minutes,
                 const std::string& speed, const std::string& messages = "",
                 const std::string& up = "", const std::string& down = "") {
  return Rec({{Field::kName, name},
              {Field::kNode, node},
              {Field::kMinutesUsed, minutes},
              {Field::kConnectSpeed, speed},
              {Field::kMessagesLeft, messages},
              {Field::kFilesUploaded, up},
              {Field::kFilesDownloaded, down}});
}

struct Fixture {
  std::string history, packed;
};

// Node 0 and 100, an unknown speed, minutes -5 and messages -5, a deleted
// record that holds data, and minutes adding up to 1234.
Fixture HandWritten() {
  std::vector<std::string> kept = {
      Kept("One", " 1", " 10", "2400", " 3", " 1", " 2"),
      Kept("Two", " 2", " 20", "9600", "-5", " 0", " 4"),
      Kept("Zero", " 0", "-5", "ABC", " 2"),
      Kept("Hundred", "100", " 999", "300", " 0"),
      Kept("Again", " 1", " 210", "2400"),
  };
  std::string deleted = Kept(" Gone", " 3", " 500", "1200", " 9", " 9", " 9");
  Fixture f;
  f.history = kept[0] + kept[1] + deleted + kept[2] + kept[3] + kept[4];
  for (const std::string& r : kept) f.packed += r;
  return f;
}

void ExpectReport(const Frame& f, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(f.rows[i], PadTo(lines[i], 80)) << "row " << i + 1;
    EXPECT_EQ(f.Attr(static_cast<int>(i) + 1, 1), Attribute(15, 1));
  }
  EXPECT_EQ(f.row, static_cast<int>(lines.size()) + 1);
}

TEST(Statistics, ReportOfAHandWrittenHistory) {
  ScratchDir dir;
  Fixture fx = HandWritten();
  Session s = RunEditor(dir, fx.history, "", {"STATS"});
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.history, fx.packed);
  EXPECT_FALSE(FileExists(dir / "tempfile.all"));
  ExpectReport(s.Last("wait"), {
      "Statistics Last Collected At :  09:15:02 On 03-12-2026",
      "",
      "Total Callers Recorded:  5 ",
      "",
      "Total Minutes Used       :   1,234",
      "",
      "Total Calls For Node  1  :  2 ",
      "Total Calls For Node  2  :  1 ",
      "",
      "Number Of Different Nodes Statistics Collected On :  2 ",
      "",
      "Total 300     BPS Callers :  1 ",
      "Total 2400    BPS Callers :  2 ",
      "Total 9600    BPS Callers :  1 ",
      "",
      "Total Number Of Messages Left    :  5 ",
      "Total Number Of Files DOWNloaded :  6 ",
      "Total Number Of Files UPloaded   :  1 ",
      "",
      "Thanks For The Support!",
      "",
      "Press A Key Or Wait . . .",
  });
  // A report sent to a file keeps the report, the last screen that showed
  // text, though the program ends on a cleared screen.
  EXPECT_EQ(s.result.out.rfind("Statistics Last Collected At :  09:15:02 On 03-12-2026\n\n"
                               "Total Callers Recorded:  5\n",
                               0),
            0u)
      << s.result.out;
  EXPECT_NE(s.result.out.find("Press A Key Or Wait . . .\n"), std::string::npos);
  // The end: a cleared screen in light grey on black.
  const Frame& end = s.Last("exit");
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(end.Row(r), "");
    EXPECT_EQ(end.Attr(r, 1), Attribute(7, 0));
  }
}

TEST(Statistics, EmptyHistory) {
  ScratchDir dir;
  Session s = RunEditor(dir, nullptr, "", {"stats"});
  EXPECT_EQ(s.result.status, 0);
  EXPECT_TRUE(FileExists(dir / "peltemp.all"));
  EXPECT_EQ(s.history, "");
  ExpectReport(s.Last("wait"), {
      "Statistics Last Collected At :  09:15:02 On 03-12-2026",
      "",
      "Total Callers Recorded:  0 ",
      "",
      "Total Minutes Used       :       0",
      "",
      "",
      "Number Of Different Nodes Statistics Collected On :  0 ",
      "",
      "",
      "Total Number Of Messages Left    :  0 ",
      "Total Number Of Files DOWNloaded :  0 ",
      "Total Number Of Files UPloaded   :  0 ",
      "",
      "Thanks For The Support!",
      "",
      "Press A Key Or Wait . . .",
  });
}

TEST(Statistics, QuitFromTheBrowserAfterADelete) {
  ScratchDir dir;
  std::string history = Callers(3);
  Session s = RunEditor(dir, history, std::string(kDown) + "d\rq");
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.history, history.substr(0, kRecordSize) + history.substr(2 * kRecordSize));
  EXPECT_EQ(s.Last("wait").Row(3), "Total Callers Recorded:  2");
}

TEST(Statistics, CopyStartsEmptyAndReplacesTheHistory) {
  ScratchDir dir;
  // A partial last record, and a copy left by an interrupted pass.
  std::string history = Callers(2) + std::string(50, 'x');
  WriteFile(dir / "peltemp.all", history);
  chmod((dir / "peltemp.all").c_str(), 0640);
  WriteFile(dir / "TEMPFILE.ALL", Callers(7));
  Session s = RunEditor(dir, nullptr, "", {"STATS"});
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.history, Callers(2));
  EXPECT_FALSE(FileExists(dir / "TEMPFILE.ALL"));
  EXPECT_FALSE(FileExists(dir / "tempfile.all"));
  struct stat st {};
  ASSERT_EQ(stat((dir / "peltemp.all").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Statistics, AFailedWriteLeavesTheOldHistory) {
  ScratchDir dir;
  const std::string history = Callers(2000);
  WriteFile(dir / "peltemp.all", history);
  std::string bin = BinaryPath("pelmend");
  pid_t pid = fork();
  if (pid == 0) {
    // The copy may not grow beyond 100,000 bytes: its writes fail.
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    char* argv[] = {bin.data(), const_cast<char*>("STATS"), nullptr};
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    execve(bin.c_str(), argv, envp);
    _exit(127);
  }
  EXPECT_EQ(WaitProgram(pid), 2);
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), history);
}

TEST(Statistics, HistoryHeldElsewhereIsLeftAlone) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", Callers(2));
  SharedFile held = SharedFile::Open(dir / "peltemp.all", Share::kDenyWrite);
  Session s = RunEditor(dir, nullptr, "", {"STATS"});
  EXPECT_EQ(s.result.status, 2);
  EXPECT_EQ(s.Last("exit").Text(10, 2, 20), "70 Permission Denied");
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), Callers(2));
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
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.history.size() % kRecordSize, 0u);
}

}  // namespace
}  // namespace pel::test

namespace pel::test {
namespace {

}  // namespace
}  // namespace pel::test
