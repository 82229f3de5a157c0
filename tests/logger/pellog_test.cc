// PELLOG through the built binary in a scratch BBS folder, and its screens.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/config.h"
#include "common/journal.h"
#include "common/history.h"
#include "common/shared_file.h"
#include "common/text_file.h"
#include "common/record.h"
#include "common/screen.h"
#include "common/datetime.h"
#include "common/number_text.h"
#include "common/strings.h"
#include "logger/handler.h"
#include "logger/run.h"
#include "tests/support/support.h"

namespace pel::logger {
namespace {

using test::Frame;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

const std::string kDemo = std::string(PEL_SOURCE_DIR) + "/demo/";

// The calls a journal holds, as their history records.
std::string JournalCalls(const std::string& path) {
  // Records are joined without a separator, so comparing the result with one CarolRecord() proves
  // both that the journal holds a single call and that its bytes are right.
  std::string calls;
  for (const JournalEntry& e : ParseJournal(ReadFile(path)).entries) calls += e.call.view();
  return calls;
}

// The configuration is read by position, one item per CR LF line, 27 in all. Item 4 is the caller
// log's name without the node number, and item 18 decides whether the all-nodes history is
// written. Adding or removing an item shifts the meaning of those after it.
std::string ConfigText(const std::string& peform_daily, const std::string& caller_file = "CALLER") {
  const std::vector<std::string> items = {
      "Pellomar Configuration Written 03-12-2026  09:00:00", "The Harbour Light BBS", "1",
      caller_file, "@X0E", "@X0B", "@X0F", "@X0A", "@X0C", "@X07", "SYSOP", "GUEST", "TEST",
      "NEW USER", "UNKNOWN", "0", "1", peform_daily, "10", "USERS", "0", "HEADER.TXT",
      "FOOTER.TXT", "TCAN.LOG", "1", "\"\"", "LASTCALL.BBS"};
  std::string text;
  for (const std::string& item : items) text += item + "\r\n";
  return text;
}

// A BBS folder holding the demo's files.
struct Bbs {
  ScratchDir dir;
  // The demo's files are copied, not used in place, because tests overwrite the configuration and
  // pellog writes its histories into the same folder.
  Bbs() {
    for (const char* name : {"PELCFG.1", "CALLER1", "HEADER.TXT", "FOOTER.TXT"}) {
      WriteFile(dir / name, ReadFile(kDemo + name));
    }
  }
  std::string dump() const { return dir / "screen.dump"; }
  // The program runs with the scratch folder as its current directory, so relative names resolve
  // there. The dump path is set after the caller's environment is taken over and therefore wins
  // over any value given in it.
  test::RunResult Run(std::vector<std::string> args = {"PELCFG.1/1"},
                      std::map<std::string, std::string> env = {}) {
    test::RunOptions options;
    options.args = std::move(args);
    options.cwd = dir.path();
    options.env = std::move(env);
    options.env["PEL_SCREEN_DUMP"] = dump();
    return test::RunProgram("pellog", options);
  }
  // Frames of other programs in the same dump are left out, as a normal run hands over to
  // pelmerge. An empty event selects every pellog frame.
  std::vector<Frame> Frames(std::string_view event = {}) const {
    std::vector<Frame> out;
    for (Frame& f : test::ReadFrames(dump())) {
      if (f.program == "pellog" && (event.empty() || f.event == event)) out.push_back(f);
    }
    return out;
  }
  // Exactly one exit frame is expected, so a test that runs pellog twice removes the dump before
  // the second run. When there is none, a blank frame is returned, and the test fails on its
  // comparisons instead of reading past an empty vector.
  Frame Exit() const {
    std::vector<Frame> exits = Frames("exit");
    EXPECT_EQ(exits.size(), 1u);
    return exits.empty() ? Frame{} : exits.back();
  }
};

// The demo's most recent acceptable call as stored.
std::string CarolRecord() {
  // The fields up to the transfer rate take 71 bytes, the city 30 (10 characters and 20 blanks),
  // and the tail is 29 zero bytes: 130 in all, the length other tests use for a record.
  return std::string("1  ") + "03-12-26 " + "Carol White              " + "08:15" + " 37 " +
         " 9600   " + " 2  " + " 0  " + " 2  " + " 1250" +
         std::string(" AKRON, OH").append(20, ' ') + std::string(29, '\0');
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Another node holding a file in a child process until `release` says so.
class Holder {
 public:
  // Holds `path` with `share`; lets go once the dump shows `waits` lock
  // waits of pellog (0: only when Stop is called), after appending
  // `append` to the file when it is not empty.
  Holder(const std::string& path, Share share, const std::string& dump, size_t waits,
         std::string append = {}) {
    // Two pipes link the processes: the child writes one byte to `ready` once it holds the file,
    // and the parent closes its end of `stop` to let it go.
    int ready[2], stop[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(stop), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end; with that copy open, the pipe would
      // never report end of file and the child would not notice Stop.
      close(stop[1]);
      SharedFile file = SharedFile::Open(path, OpenOptions{share, Access::kReadWrite, true, NameKind::kFixed});
      if (write(ready[1], "r", 1) != 1) _exit(1);
      // Without blocking, read returns -1 while the parent keeps the pipe open, which leaves the
      // loop free to look at the dump; 0 means the parent has closed it.
      fcntl(stop[0], F_SETFL, O_NONBLOCK);
      for (;;) {
        char c;
        if (read(stop[0], &c, 1) == 0) break;  // parent closed: stop
        if (waits > 0 && CountOf(ReadFile(dump), "=== pellog wait") >= waits) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // The append happens while the file is still held, so a waiting pellog cannot write before
      // the other node's record is in place.
      if (!append.empty()) file.WriteAt(file.Size(), append);
      file.Close();
      // _exit ends the child without running the parent's exit handlers or returning into the
      // test, which would otherwise continue in both processes.
      _exit(0);
    }
    // With the parent's copy closed, a child that dies early makes the read below return 0 instead
    // of blocking for good.
    close(ready[1]);
    close(stop[0]);
    stop_ = stop[1];
    char c;
    // The constructor returns only after this byte arrives, so the file is already held when the
    // test starts pellog.
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
  }
  // The pipe is closed before waiting, since a child with `waits` 0 ends only on that signal. Both
  // members are reset to -1, so the destructor can call this again after an explicit Stop.
  void Stop() {
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~Holder() { Stop(); }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
};

TEST(LoggerScreensTest, UsageText) {
  Screen screen;
  ShowUsage(screen);
  EXPECT_EQ(screen.bells(), 1);
  const std::pair<int, std::string> rows[] = {
      {12, "Proper Syntax: PELLOMAR pelcfg.x/x"}, {13, ""}, {14, "x = Node Number"}, {15, ""},
      {16, "No Node Specified, Aborting!"},       {17, ""}};
  // Rows are compared over the full 80 columns, so the empty entries demand fully blank rows and
  // stray text to the right of a message is caught.
  for (const auto& [row, text] : rows) EXPECT_EQ(screen.RowText(row), PadTo(text, 80)) << row;
  EXPECT_EQ(screen.row(), 18);
}

TEST(LoggerScreensTest, StatusScreenPositions) {
  ConfigValues config;
  // Of these 40 characters only the last 20, the date and time, appear on row 20.
  config.stat = "Written by the tool 03-12-2026  09:00:00";
  // The five names go to rows 11 to 15 in order. The empty third one keeps its row, which stays
  // blank, so the fourth name is still on row 14.
  config.excludes = {"SYSOP", "GUEST", "", "NEW USER", "X"};
  Screen screen;
  ShowStatusScreen(screen, config);
  struct Place {
    int row, col;
    std::string text;
  };
  const Place places[] = {
      {8, 5, "Caller Utility Active - Version   5.8 - Limiting 0 Callers"},
      {11, 8, "Excluding:  SYSOP"},
      {12, 20, "GUEST"},
      {13, 1, std::string(80, ' ')},
      {14, 20, "NEW USER"},
      {15, 20, "X "},
      {18, 8, "ESCape To Abort..."},
      {20, 8, "Date/Time Of Configuration File: 03-12-2026  09:00:00"},
      {2, 2, std::string(kColumnHeader)},
  };
  for (const Place& p : places) {
    // Places count columns from 1 while substr counts from 0, hence the subtraction.
    EXPECT_EQ(screen.RowText(p.row).substr(p.col - 1, p.text.size()), p.text) << p.row;
  }
  // Starting in column 2, 78 characters end in column 79 and leave both edge columns free.
  EXPECT_EQ(kColumnHeader.size(), 78u);
  // A text of five characters has no 20-character tail to cut out, so it must be shown whole.
  config.stat = "short";
  Screen second;
  ShowStatusScreen(second, config);
  EXPECT_EQ(second.RowText(20).substr(7, 38), "Date/Time Of Configuration File: short");
}

TEST(LoggerScreensTest, ClosingScreen) {
  // The time is right-aligned in six columns with two decimals. A value that does not fit, such as
  // -86399.50 with nine characters, is printed whole behind a "%" instead of being cut.
  const std::pair<float, std::string> cases[] = {
      {0, "Total Running Time:   0.00 Seconds"},
      {2.5f, "Total Running Time:   2.50 Seconds"},
      {-86399.5f, "Total Running Time: %-86399.50 Seconds"},
  };
  for (const auto& [elapsed, first_row] : cases) {
    Screen screen;
    // Text left on row 1 would show up behind the running time, so the exact comparison of that
    // row proves that the screen was cleared first.
    screen.Print("old text");
    ShowClosingScreen(screen, elapsed, kStatusNormal);
    EXPECT_EQ(TrimBlanksRight(screen.RowText(1)), first_row);
    EXPECT_EQ(TrimBlanksRight(screen.RowText(5)), kStatusNormal);
    EXPECT_EQ(TrimBlanksRight(screen.RowText(12)), "Thanks For Using `Pellomar' Version  5.8");
    EXPECT_EQ(screen.row(), 23);
    EXPECT_EQ(screen.col(), 1);
  }
}

TEST(PellogRunTest, EmptyCommandLineShowsUsage) {
  Bbs bbs;
  const test::RunResult run = bbs.Run({});
  EXPECT_EQ(run.status, kExitUsage);
  const Frame exit = bbs.Exit();
  EXPECT_EQ(exit.Row(12), "Proper Syntax: PELLOMAR pelcfg.x/x");
  EXPECT_EQ(exit.Row(16), "No Node Specified, Aborting!");
  // Without a node the run must stop before anything is recorded.
  EXPECT_FALSE(test::FileExists(bbs.dir / "peltemp.1"));
}

TEST(PellogRunTest, MissingConfigurationFile) {
  Bbs bbs;
  const test::RunResult run = bbs.Run({"NOPE.9/1"});
  EXPECT_EQ(run.status, kExitError);
  const Frame exit = bbs.Exit();
  EXPECT_EQ(exit.Text(18, 8, 17), "53 File NOT Found");
  EXPECT_EQ(exit.Row(19), "");
  EXPECT_EQ(exit.row, 20);
  // The log switch comes from the configuration, which was never read here, so the error goes to
  // the screen only. Row 19 is blank because no status message has been set yet.
  EXPECT_FALSE(test::FileExists(bbs.dir / "pellog.err"));
}

TEST(PellogRunTest, ConfigurationEndingEarlyIsLoggedWhenTheSwitchWasRead) {
  // Items 25 (ErrorLogSwitch 1) and 26 (WorkPath) come before the missing
  // 27th: the failure is logged, and StatusMessage is still empty.
  Bbs bbs;
  std::string text = ConfigText("1");
  // Cutting from the last occurrence removes item 27 with its line end, leaving 26 complete items.
  text.erase(text.rfind("LASTCALL.BBS"));
  WriteFile(bbs.dir / "SHORT.1", text);
  EXPECT_EQ(bbs.Run({"SHORT.1/1"}).status, kExitError);
  const Frame exit = bbs.Exit();
  EXPECT_EQ(exit.Row(18), "       62 Input Past End Of File");
  EXPECT_EQ(exit.Row(19), "");
  // No call had been composed when the reading failed, so the caller variable is logged empty.
  EXPECT_EQ(ReadFile(bbs.dir / "pellog.err"),
            "This Caller Variable: \r\n"
            "09:15:02   On 03-12-2026    Error:  62 \r\n"
            "62 Input Past End Of File\r\n");
}

TEST(PellogRunTest, DebugRunShowsTheDumpOnly) {
  Bbs bbs;
  const test::RunResult run = bbs.Run({"pelcfg.1/1", "debug"});
  EXPECT_EQ(run.status, kExitNormal);
  EXPECT_EQ(bbs.Exit().Row(1), "Module: PelLogMain.Module Version:  5.8");
  // Neither a history nor the bulletin exists afterwards, so the debug run has recorded nothing
  // and has not handed over.
  EXPECT_FALSE(test::FileExists(bbs.dir / "peltemp.1"));
  EXPECT_FALSE(test::FileExists(bbs.dir / "LASTCALL.BBS"));
}

TEST(PellogRunTest, RecordsTheLastCallOnceThenFindsTheDuplicate) {
  Bbs bbs;
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), CarolRecord());
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), CarolRecord());
  const Frame exit = bbs.Exit();
  EXPECT_EQ(exit.Row(1), "Total Running Time:   0.00 Seconds");
  EXPECT_EQ(exit.Row(5), "Normal Termination");
  EXPECT_EQ(exit.Row(12), "Thanks For Using `Pellomar' Version  5.8");
  EXPECT_EQ(exit.row, 23);
  EXPECT_EQ(exit.col, 1);
  EXPECT_TRUE(test::FileExists(bbs.dir / "LASTCALL.BBS")) << "handed over to pelmerge";

  // The old dump goes first, because Exit() accepts a single exit frame.
  std::filesystem::remove(bbs.dump());
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(bbs.Exit().Row(5), "Previous Caller = This Caller, No Process Needed!");
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), CarolRecord());
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), CarolRecord());
}

TEST(PellogRunTest, SameKeyOnAnotherDayIsANewCall) {
  Bbs bbs;
  CallerRecord earlier = CallerRecord::FromBytes(CarolRecord());
  // Only the date differs. The caller key is made of node, name, time and minutes, so both records
  // have the same key and the duplicate check has to look at the date as well.
  earlier.SetField(Field::kCallDate, "03-11-26");
  WriteFile(bbs.dir / "peltemp.1", std::string(earlier.view()));
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), std::string(earlier.view()) + CarolRecord());
}

TEST(PellogRunTest, PeformPelDailyOffGrowsOnlyTheNodeFile) {
  Bbs bbs;
  WriteFile(bbs.dir / "PELCFG.1", ConfigText("0"));
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), CarolRecord());
  // The same call with item 18 set to "1" reaches both files; here the node's history alone
  // receives it.
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), "");
}

TEST(PellogRunTest, MissingCallerLogIsCreatedAndNothingRecorded) {
  Bbs bbs;
  WriteFile(bbs.dir / "PELCFG.1", ConfigText("1", "NEWLOG"));
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(bbs.Exit().Row(5), "Normal Termination");
  // The log's name is the configured one plus the node number: NEWLOG for node 1 becomes NEWLOG1,
  // created empty.
  EXPECT_TRUE(test::FileExists(bbs.dir / "NEWLOG1"));
  EXPECT_EQ(ReadFile(bbs.dir / "NEWLOG1"), "");
  EXPECT_FALSE(test::FileExists(bbs.dir / "peltemp.1"));
}

TEST(PellogRunTest, MissingBulletinBuilderIsReportedAfterTheRecord) {
  for (const bool directory_in_its_place : {false, true}) {
    SCOPED_TRACE(directory_in_its_place ? "a directory in its place" : "missing");
    Bbs bbs;
    std::filesystem::create_directory(bbs.dir / "bin");
    // Pellog is copied alone, so the folder of the running binary holds no usable pelmerge even
    // though the build folder has one.
    std::filesystem::copy_file(test::BinaryPath("pellog"), bbs.dir / "bin/pellog");
    if (directory_in_its_place) std::filesystem::create_directory(bbs.dir / "bin/pelmerge");
    // A pelmerge in the current directory must not be run either.
    WriteFile(bbs.dir / "pelmerge", "#!/bin/sh\ntouch RAN\n");
    // The decoy is made executable so that it would really run, and leave the file RAN, if the
    // current directory were searched.
    std::filesystem::permissions(bbs.dir / "pelmerge", std::filesystem::perms::owner_all);
    // The command goes through a shell, not Bbs::Run, in order to start the copied binary; clock
    // and dump must therefore be set by hand. The quotes keep a folder name with blanks in one
    // piece.
    const std::string command = "cd '" + bbs.dir.path() + "' && PEL_NOW=2026-03-12T09:15:02.00 " +
                                "PEL_SCREEN_DUMP='" + bbs.dump() +
                                "' ./bin/pellog PELCFG.1/1 </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitError);
    const Frame exit = bbs.Exit();
    EXPECT_EQ(exit.Text(18, 8, 17), "53 File NOT Found");
    // The run had already set its normal status when the hand-over failed, so that text stands
    // below the error.
    EXPECT_EQ(exit.Row(19), "Normal Termination");
    EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), CarolRecord());
    EXPECT_FALSE(test::FileExists(bbs.dir / "RAN"));
    const std::string log = ReadFile(bbs.dir / "pellog.err");
    EXPECT_NE(log.find("This Caller Variable: 1  Carol White              08:15 37 \r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("    Error:  53 \r\n53 File NOT Found\r\n"), std::string::npos) << log;
  }
}

TEST(PellogWaitTest, WaitsForAnotherNodeThenAppendsAtTheEnd) {
  Bbs bbs;
  std::string other_record(130, ' ');
  other_record.replace(0, 3, "2  ");
  {
    // The holder lets go at the third wait frame. It looks every 2 ms while pellog pauses 300 ms
    // between tries, so the file is free, with the other record appended, before a fourth refusal
    // could occur.
    Holder holder(bbs.dir / "peltemp.all", Share::kDenyWrite, bbs.dump(), 3, other_record);
    ASSERT_EQ(bbs.Run({"PELCFG.1/1"}, {{"PEL_WAIT_MS", "300"}}).status, kExitNormal);
  }
  const std::vector<Frame> waits = bbs.Frames("wait");
  ASSERT_EQ(waits.size(), 3u);
  for (const Frame& wait : waits) {
    EXPECT_EQ(wait.Row(15), std::string(kWaitingText) + " . . .");
    // Every other row must be blank, row 16 included, so no count from an earlier refusal may
    // remain in a later wait frame.
    for (int row = 1; row <= 25; ++row) {
      if (row != 15) {
        EXPECT_EQ(wait.Row(row), "") << row;
      }
    }
  }
  // The other record comes first: pellog has to find the end of the file after it gets access,
  // since an offset taken while waiting would overwrite that record.
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), other_record + CarolRecord());
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), CarolRecord());
}

TEST(PellogWaitTest, HeldForTheWholeRunKeepsTheCallForTheNextRun) {
  Bbs bbs;
  {
    // With `waits` 0 the file stays held until the block ends, so pellog uses up its 50 refusals.
    Holder holder(bbs.dir / "peltemp.all", Share::kDenyWrite, bbs.dump(), 0);
    EXPECT_EQ(bbs.Run().status, kExitError);
  }
  EXPECT_EQ(bbs.Frames("wait").size(), 50u);
  const Frame exit = bbs.Exit();
  EXPECT_EQ(exit.Row(15), std::string(kWaitingText) + " . . .");
  EXPECT_EQ(exit.Row(16), std::string(kWaitedTooLong));
  EXPECT_FALSE(test::FileExists(bbs.dir / "LASTCALL.BBS")) << "no hand-over";
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), CarolRecord());
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), "");
  // The node's history already has the call but the all-nodes history does not, so the journal is
  // what carries it to the next run.
  EXPECT_EQ(JournalCalls(bbs.dir / "pelpend.1"), CarolRecord());

  // The next run brings the call in first, then finds it already recorded.
  std::filesystem::remove(bbs.dump());
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(bbs.Exit().Row(5), "Previous Caller = This Caller, No Process Needed!");
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), CarolRecord());
  EXPECT_FALSE(test::FileExists(bbs.dir / "pelpend.1"));
  // A further run must leave one record in the all-nodes history, which shows that the journal is
  // not applied twice.
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), CarolRecord());
}

TEST(PellogRunTest, FailedAppendToTheAllNodesHistoryKeepsTheCall) {
  Bbs bbs;
  // This failure is no lock refusal, so it ends the run through the error report; the call must be
  // kept in the journal just as after a long wait.
  std::filesystem::create_directory(bbs.dir / "peltemp.all");  // cannot be written
  EXPECT_EQ(bbs.Run().status, kExitError);
  EXPECT_EQ(bbs.Exit().Row(19), std::string(kStatusSomethingWrong));
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), CarolRecord());
  EXPECT_EQ(JournalCalls(bbs.dir / "pelpend.1"), CarolRecord());

  std::filesystem::remove(bbs.dir / "peltemp.all");
  std::filesystem::remove(bbs.dump());
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), CarolRecord());
  EXPECT_FALSE(test::FileExists(bbs.dir / "pelpend.1"));
}

TEST(PellogWaitTest, RefusalsOfTwoFilesAddUp) {
  Bbs bbs;
  {
    Holder all(bbs.dir / "peltemp.all", Share::kDenyWrite, bbs.dump(), 0);
    // The node's file is freed after 30 waits and the other never, so a shared count ends the run
    // at 50 frames, while separate counts would give about 80. This holder is declared last and so
    // stopped first: its child inherited the other holder's pipe end, which would delay that one's
    // end of file.
    Holder node(bbs.dir / "peltemp.1", Share::kExclusive, bbs.dump(), 30);
    EXPECT_EQ(bbs.Run().status, kExitError);
  }
  EXPECT_EQ(bbs.Frames("wait").size(), 50u);
  EXPECT_EQ(bbs.Exit().Row(16), std::string(kWaitedTooLong));
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), CarolRecord());
}

}  // namespace
}  // namespace pel::logger
