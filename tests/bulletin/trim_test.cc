// The history trim of the built pelmerge: how many records it keeps, its
// waiting for other nodes, appends by other nodes while it builds and trims
// over and over, and pelmerge killed in the middle of a trim.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/strings.h"
#include "history/history.h"
#include "history/record.h"
#include "tests/bulletin/fixture.h"
#include "tests/support/holder.h"
#include "tests/support/kill.h"
#include "tests/support/record_bytes.h"

namespace pel::test {
namespace {

ConfigFile WithHowMany(const std::string& how_many) {
  ConfigFile c = MergeNode();
  c.how_many_daily = how_many;
  return c;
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
      // clang-format off
      {"100", 150, 0, 51, 150, false},
      {"100", 150, 65, 51, 150, false},  // 150.5 rounds to 150
      {"100", 151, 65, 53, 151, true},   // 151.5 rounds to 152
      {"100", 150, 66, 52, 150, true},
      {"100", 150, 64, 51, 150, false},
      {"2.5", 10, 0, 9, 10, false},  // 2.5 keeps 2, the newest two
      {"2.6", 10, 0, 8, 10, false},
      {"0", 10, 0, 1, 0, false},     // keeps none
      {"-3", 10, 0, 1, 0, false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how_many) + " of " + std::to_string(c.whole) + "+" +
                 std::to_string(c.broken));
    MergeFolder folder(WithHowMany(c.how_many));
    const std::string broken = NumberedRecord(c.whole + 1).substr(0, c.broken);
    WriteFile(folder.HistoryPath(), NumberedRecords(1, c.whole) + broken);
    ASSERT_EQ(folder.Run().status, 0);
    std::string expected = NumberedRecords(c.first, c.last);
    if (c.keeps_broken) expected += broken + std::string(kRecordSize - c.broken, ' ');
    EXPECT_EQ(ReadFile(folder.HistoryPath()), expected);
    EXPECT_FALSE(FileExists(folder / "temppel.all"));
  }
}

// HowManyDaily among the items that follow it on its line: the number runs
// to the comma, and the items after it are read as ever (the header and the
// footer are found, the bulletin written).
TEST(Trim, HowManyDailyOnALineOfItems) {
  for (const char* separator : {",", " , ", ", "}) {
    SCOPED_TRACE(std::string("\"") + separator + "\"");
    ConfigFile config = WithHowMany("5");
    config.items_per_line = {12};
    config.separator = separator;
    MergeFolder folder(config);
    WriteFile(folder.HistoryPath(), NumberedRecords(1, 8));
    const RunResult run = folder.Run();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(folder.HistoryPath()), NumberedRecords(4, 8));
    EXPECT_NE(ReadFile(folder / "bulletin.txt").find("@X07End Of List"), std::string::npos);
  }
}

// Runs pelmerge on 150 records (HowManyDaily 100) while another program
// holds the trim's copy; once pelmerge has waited `waits` times for it,
// `meanwhile` runs and the copy is let go. Returns pelmerge's status.
int TrimWhileTheCopyIsHeld(const MergeFolder& folder, size_t waits,
                           const std::function<void()>& meanwhile) {
  WriteFile(folder.HistoryPath(), NumberedRecords(1, 150));
  FileHolder held(folder / "temppel.all", Share::kExclusive);
  const pid_t pid = folder.Start();
  EXPECT_TRUE(WaitForFrames(folder.DumpPath(), "pelmerge", "wait", waits));
  meanwhile();
  held.Release();
  return Reap(pid);
}

TEST(Trim, WaitsForTheCopyAndKeepsARecordAppendedMeanwhile) {
  MergeFolder folder(WithHowMany("100"));
  // The bulletin is done and the history released: another node appends.
  ASSERT_EQ(TrimWhileTheCopyIsHeld(folder, 3,
                                   [&] {
                                     AppendRecord(folder.HistoryPath(), Share::kDenyWrite,
                                                  CallerRecord::FromBytes(NumberedRecord(151)));
                                   }),
            0);

  EXPECT_EQ(ReadFile(folder.HistoryPath()), NumberedRecords(52, 151));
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

  const Frame& last = frames.back();
  EXPECT_EQ(last.event, "exit");
  EXPECT_EQ(last.Row(20), "  Normal Termination . . . . . . Error:  0");
  // "  Total Time: " overlays the start of "  Total Records : 151 ".
  EXPECT_EQ(last.Row(22), "  Total Time:  0.0051");
  EXPECT_EQ(last.Row(23), "  HowMany Daily : 100  Records : 150");
  EXPECT_EQ(last.Text(6, 3, 37), NumberedRecord(151).substr(0, 37));
}

TEST(Trim, HistoryThatShrankMeanwhileIsLeftAlone) {
  MergeFolder folder(WithHowMany("100"));
  // The operator packs records away while pelmerge waits.
  ASSERT_EQ(TrimWhileTheCopyIsHeld(
                folder, 1, [&] { WriteFile(folder.HistoryPath(), NumberedRecords(1, 90)); }),
            0);
  EXPECT_EQ(ReadFile(folder.HistoryPath()), NumberedRecords(1, 90));
  EXPECT_FALSE(FileExists(folder / "temppel.all"));
}

TEST(Trim, FiftiethRefusalAborts) {
  MergeFolder folder(WithHowMany("100"));
  WriteFile(folder.HistoryPath(), NumberedRecords(1, 150));
  FileHolder held(folder / "temppel.all", Share::kExclusive);
  RunResult run = folder.Run();
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.Frames("pelmerge", "wait").size(), 50u);
  const Frame& last = run.Last();
  EXPECT_EQ(last.event, "exit");
  EXPECT_EQ(last.Row(15), "Pellomar Performing Tasks On Another Node, Please Wait...");
  EXPECT_EQ(last.Row(16), "Waited Too Long, Aborting!");
  EXPECT_EQ(last.Row(20), "");
  EXPECT_EQ(ReadFile(folder.HistoryPath()), NumberedRecords(1, 150));
}

// ---- among other processes -------------------------------------------------

constexpr int kWriters = 3;
constexpr int kAppendsPerWriter = 200;

std::string WriterRecord(int writer, int seq) {
  return RecordBytes({std::to_string(writer), "03-12-26",
                      "W" + std::to_string(writer) + " " + std::to_string(seq), "10:00", " 1",
                      "9600", " 0", " 0", " 0", " 0", "X"});
}

// A node appending its calls, waiting while another program holds the file.
[[noreturn]] void WriterProcess(const std::string& history, int writer) {
  for (int seq = 0; seq < kAppendsPerWriter; ++seq) {
    for (;;) {
      try {
        AppendRecord(history, Share::kDenyWrite,
                     CallerRecord::FromBytes(WriterRecord(writer, seq)));
        break;
      } catch (const PelError& e) {
        if (e.number() != kErrPermissionDenied) _exit(10);
        usleep(500);
      }
    }
    usleep(1500);
  }
  _exit(0);
}

// Watches the history until `stop` exists: it must always exist, and hold
// whole records. The length is looked at without a lock, so an append that
// the kernel is copying across a page boundary may show for a moment; a
// length that is still not whole a little later is a torn record.
[[noreturn]] void SamplerProcess(const std::string& history, const std::string& stop) {
  auto torn = [&history] {
    struct stat st;
    if (stat(history.c_str(), &st) != 0) _exit(20);
    return st.st_size % static_cast<off_t>(kRecordSize) != 0;
  };
  for (;;) {
    if (torn()) {
      usleep(5000);
      if (torn()) _exit(21);
    }
    if (access(stop.c_str(), F_OK) == 0) _exit(0);
    usleep(50);
  }
}

TEST(Trim, AppendsDuringBulletinsAndTrimsAreNeverLost) {
  MergeFolder folder(WithHowMany("25"));
  const std::string history = folder.HistoryPath();
  WriteFile(history, NumberedRecords(1, 40));

  pid_t sampler = fork();
  if (sampler == 0) SamplerProcess(history, folder / "stop");
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) WriterProcess(history, w + 1);
    writers.push_back(pid);
  }

  // pelmerge runs until every writer is done, and once more after.
  int runs = 0;
  bool writers_done = false;
  while (!writers_done) {
    writers_done = true;
    for (pid_t pid : writers) {
      if (waitpid(pid, nullptr, WNOHANG) == 0) writers_done = false;
    }
    RunOptions options;
    options.args = {"PELCFG.1/1"};
    options.cwd = folder.path();
    RunResult result = RunProgram("pelmerge", options);
    ASSERT_EQ(result.status, 0) << result.out;
    ++runs;
  }
  WriteFile(folder / "stop", "");
  EXPECT_EQ(Reap(sampler), 0) << "the history went missing or held a torn record";
  EXPECT_GT(runs, 3);

  // Each writer's records still present are its newest ones, each once, in
  // order: nothing appended after the oldest kept record was lost.
  std::string bytes = ReadFile(history);
  ASSERT_EQ(bytes.size() % kRecordSize, 0u);
  std::map<std::string, std::vector<int>> seen;
  for (size_t at = 0; at < bytes.size(); at += kRecordSize) {
    const std::string name = TrimBlanksRight(bytes.substr(at + 12, 25));
    if (name[0] != 'W') continue;
    size_t blank = name.find(' ');
    seen[name.substr(0, blank)].push_back(std::stoi(name.substr(blank + 1)));
  }
  // A writer that finished early may have had all its records trimmed away
  // by the last run; the others must end in their last record, without gaps.
  ASSERT_FALSE(seen.empty());
  ASSERT_LE(seen.size(), static_cast<size_t>(kWriters));
  for (const auto& [writer, seqs] : seen) {
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.back(), kAppendsPerWriter - 1) << writer;
    for (size_t i = 1; i < seqs.size(); ++i) {
      EXPECT_EQ(seqs[i], seqs[i - 1] + 1) << writer << " lost or repeated a record";
    }
  }
}

// Killed at any moment of a large trim, pelmerge leaves the history as it
// was or as trimmed (kill.h has the policy); a run after the kills still
// trims, whatever copy they left behind.
TEST(Trim, KilledTrimLeavesTheOldOrTheNewHistory) {
  constexpr int kRecords = 100000;
  constexpr int kKeep = 50000;
  MergeFolder folder(WithHowMany(std::to_string(kKeep)));
  const std::string history = folder.HistoryPath();
  const std::string old_bytes = NumberedRecords(1, kRecords);
  const std::string new_bytes = old_bytes.substr(size_t{kRecords - kKeep} * kRecordSize);

  KillPlan plan = FileKillPlan(history, old_bytes, new_bytes);
  plan.program = "pelmerge";
  plan.options.args = {"PELCFG.1/1"};
  plan.options.cwd = folder.path();
  plan.rounds = 15;
  plan.seed = 42;
  KillAtRandom(plan);

  WriteFile(history, old_bytes);
  ASSERT_EQ(RunProgram("pelmerge", plan.options).status, 0);
  EXPECT_EQ(ReadFile(history), new_bytes);
}

}  // namespace
}  // namespace pel::test
