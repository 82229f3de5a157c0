// Scripted browser sessions through the pelmend binary.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/history.h"
#include "common/shared_file.h"
#include "common/text_file.h"
#include "common/screen.h"
#include "tests/editor/fixture.h"

namespace pel::test {
namespace {

const int kNormal = Attribute(15, 1);
const int kHot = Attribute(6, 1);

TEST(Browser, RecordScreenOfThreeRecords) {
  ScratchDir dir;
  std::string history = Caller("Ann Smith") + Caller("Bob Jones") + Caller("Cy Young");
  Session s = RunEditor(dir, history, kEscape);
  EXPECT_EQ(s.result.status, 0);
  const Frame f = s.Keys().at(0);
  const std::vector<std::string> rows = {
      "Currently Selected File: PELTEMP.ALL",
      "",
      "Number Of Records :  3    Current Record:  1",
      "",
      "Name             : Ann Smith",
      "Date             : 03-12-26",
      "Node Number      :  1",
      "Time On System   : 09:15",
      "Minutes Used     :  12",
      "Connect          : 2400",
      "Messages Left    :  1",
      "Files Uploaded   :  2",
      "Files Downloaded :  3",
      "Characters Per   :  1600",
      "City/State       : Springfield, IL",
      "",
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(f.Row(static_cast<int>(i) + 1), rows[i]) << i + 1;
  // Fields at full width: the name row is 19 + 25 characters.
  EXPECT_EQ(f.Text(5, 20, 25), "Ann Smith                ");
  EXPECT_EQ(f.Row(23), "\x18 -1   \x19 +1   PgDn: +10  PgUp: -10  G)o To  S)earch   D)elete  E)dit  Q)uit");
  EXPECT_EQ(f.Text(23, 1, 76).size(), 76u);
  // Key names hot, the rest normal.
  const std::vector<std::pair<int, int>> hot_spans = {{1, 1}, {8, 1}, {15, 4}, {26, 4}, {37, 1},
                                                      {45, 1}, {55, 1}, {64, 1}, {71, 1}};
  for (int col = 1; col <= 76; ++col) {
    bool hot = false;
    for (auto [start, len] : hot_spans) hot = hot || (col >= start && col < start + len);
    EXPECT_EQ(f.Attr(23, col), hot ? kHot : kNormal) << "column " << col;
  }
  EXPECT_EQ(f.Attr(25, 80), kNormal);  // the whole screen on blue
  EXPECT_EQ(f.row, 24);

  const Frame& end = s.Last("exit");
  EXPECT_EQ(end.Row(17), "User End!");
  EXPECT_EQ(end.Row(18), "No Packing Performed - ESC Key Pressed");
}

struct MoveCase {
  std::string keys;
  std::string current;  // as row 3 shows it
  std::string name;     // of the record shown
};

TEST(Browser, MovesAndWrapsAtBothEnds) {
  const std::vector<MoveCase> cases = {
      {kDown, " 2", "Caller 2"},
      {kUp, " 12", "Caller 12"},                                   // Up on record 1: the last
      {std::string(kUp) + kDown, " 1", "Caller 1"},                // Down on the last: record 1
      {kPageDown, " 11", "Caller 11"},
      {std::string(kDown) + kDown + kPageDown, " 1", "Caller 1"},  // within ten of the end
      {std::string(kDown) + kDown + kDown + kDown + kPageUp, " 12", "Caller 12"},
      {std::string(kPageDown) + kPageUp, " 1", "Caller 1"},
  };
  for (const MoveCase& c : cases) {
    ScratchDir dir;
    Session s = RunEditor(dir, Callers(12), c.keys + kEscape);
    const Frame f = s.Keys().back();
    EXPECT_EQ(f.Row(3), CountRow(" 12 ", c.current)) << c.keys;
    EXPECT_EQ(f.Row(5), "Name             : " + c.name) << c.keys;
  }
}

struct GoToCase {
  std::string entry;  // typed lines, each ended by Enter
  std::string current;
  std::string name;
};

TEST(Browser, GoTo) {
  const std::vector<GoToCase> cases = {
      {"5\r", " 5", "Caller 5"},         {"0\r", " 1", "Caller 1"},
      {"-3\r", " 1", "Caller 1"},        {"13\r", " 1", "Caller 1"},
      {"abc\r", " 1", "Caller 1"},       {"\r", " 1", "Caller 1"},
      {"7.6\r", " 7.6", "Caller 8"},     {"2.5\r", " 2.5", "Caller 2"},
      {"  12  \r", " 12", "Caller 12"},  {"\"9\"\r", " 9", "Caller 9"},
  };
  for (const GoToCase& c : cases) {
    ScratchDir dir;
    Session s = RunEditor(dir, Callers(12), std::string(kDown) + "g" + c.entry + kEscape);
    const Frame& line = s.Last("line");
    EXPECT_EQ(line.Row(17), "Go To Record Number?") << c.entry;
    const Frame f = s.Keys().back();
    EXPECT_EQ(f.Row(3), CountRow(" 12 ", c.current)) << c.entry;
    EXPECT_EQ(f.Row(5), "Name             : " + c.name) << c.entry;
  }
}

TEST(Browser, GoToWithUnquotedCommaIsRedone) {
  ScratchDir dir;
  Session s = RunEditor(dir, Callers(12), std::string("g4,5\r6\r") + kEscape);
  std::vector<Frame> lines;
  for (const Frame& f : s.frames) {
    if (f.event == "line") lines.push_back(f);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Row(17), "Go To Record Number? 4,5");
  EXPECT_EQ(lines[1].Row(18), "Redo from start");
  EXPECT_EQ(lines[1].Row(19), "Go To Record Number?");
  EXPECT_EQ(lines[1].row, 19);
  EXPECT_EQ(s.Keys().back().Row(3), CountRow(" 12 ", " 6"));
}

TEST(Browser, RestartsAtRecordOne) {
  // R, and unlisted keys (Enter, F1, x), start again at record 1.
  for (std::string key : {"r", "R", "\r", "\x1bOP", "x"}) {
    ScratchDir dir;
    Session s = RunEditor(dir, Callers(5), std::string(kDown) + kDown + key + kEscape);
    std::vector<Frame> keys = s.Keys();
    ASSERT_EQ(keys.size(), 4u) << key;
    EXPECT_EQ(keys[2].Row(3), CountRow(" 5 ", " 3"));
    EXPECT_EQ(keys[3].Row(3), CountRow(" 5 ", " 1")) << key;
    EXPECT_EQ(s.result.status, 0);
  }
}

TEST(Browser, EmptyHistory) {
  // Missing file: created empty; record 1 of blanks; Up and Page Up stay there.
  ScratchDir dir;
  Session s = RunEditor(dir, nullptr, std::string(kUp) + kPageUp + kDown + "x");
  EXPECT_EQ(s.result.status, 0);
  EXPECT_TRUE(FileExists(dir / "peltemp.all"));
  EXPECT_EQ(s.history.size(), 0u);
  std::vector<Frame> keys = s.Keys();
  ASSERT_EQ(keys.size(), 4u);
  for (const Frame& f : keys) {
    EXPECT_EQ(f.Row(3), CountRow(" 0 ", " 1"));
    EXPECT_EQ(f.Row(5), "Name             :");
  }
  const Frame& end = s.Last("exit");
  // The line break after it scrolls the screen up by one row.
  EXPECT_EQ(end.Row(23), "");
  EXPECT_EQ(end.Row(24), "No More Records!");
}

TEST(Browser, DamagedHistoryIsBrowsed) {
  ScratchDir dir;
  std::string junk;
  for (int i = 0; i < 300; ++i) junk += static_cast<char>((i * 37) & 0xFF);
  Session s = RunEditor(dir, junk, std::string(kDown) + kDown + kDown + kUp + "g2.3\r" + kEscape);
  EXPECT_EQ(s.result.status, 0);
  EXPECT_EQ(s.Keys().at(0).Row(3).substr(0, 25), "Number Of Records :  2.30");
  EXPECT_EQ(s.history, junk);
}

TEST(Browser, CommandWords) {
  struct Case {
    std::vector<std::string> args;
    bool browses;
  };
  const std::vector<Case> cases = {
      {{"ALL"}, true},   {{"all"}, true},  {{"   ALL"}, true}, {{"ALL "}, false},
      {{}, false},       {{"LIST"}, false}, {{"ALL", "X"}, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Session s = RunEditor(dir, nullptr, kEscape, c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    if (c.browses) {
      EXPECT_EQ(s.result.status, 0) << label;
      EXPECT_EQ(s.Keys().size(), 1u) << label;
    } else {
      EXPECT_EQ(s.result.status, 1) << label;
      const Frame& end = s.Last("exit");
      EXPECT_EQ(end.Row(1), "No File Entered:") << label;
      EXPECT_EQ(end.Row(2), "Proper Syntax - pelMEND ALL OR pelMEND stats") << label;
      EXPECT_EQ(end.Row(3), "");
      EXPECT_EQ(end.row, 4);
      EXPECT_FALSE(FileExists(dir / "peltemp.all")) << label;
    }
  }
}

TEST(Browser, HistoryHeldElsewhereIsReported) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", Callers(2));
  SharedFile held = SharedFile::Open(dir / "peltemp.all", Share::kDenyWrite);
  Session s = RunEditor(dir, nullptr, kEscape);
  EXPECT_EQ(s.result.status, 2);
  const Frame& end = s.Last("exit");
  EXPECT_EQ(end.Text(10, 2, 20), "70 Permission Denied");
  EXPECT_EQ(end.row, 11);
}

// pelmend started by hand, with a stdin pipe this test keeps open.
struct HeldSession {
  pid_t pid = -1;
  int to_child = -1;
};

HeldSession StartHeld(const ScratchDir& dir, const std::string& dump) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::string bin = BinaryPath("pelmend");
  std::string dump_env = "PEL_SCREEN_DUMP=" + dump;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 0);
    close(fds[1]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    char* argv[] = {bin.data(), const_cast<char*>("ALL"), nullptr};
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), dump_env.data(), nullptr};
    execve(bin.c_str(), argv, envp);
    _exit(127);
  }
  close(fds[0]);
  return {pid, fds[1]};
}

TEST(Browser, AppendRefusedWhileBrowsing) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", Callers(2));
  std::string dump = dir / "frames.dump";
  HeldSession held = StartHeld(dir, dump);
  for (int i = 0; i < 500 && ReadFile(dump).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(ReadFile(dump).empty());
  bool refused = false;
  try {
    AppendRecord(dir / "peltemp.all", Share::kDenyWrite, CallerRecord());
  } catch (const PelError& e) {
    refused = e.number() == kErrPermissionDenied;
  }
  EXPECT_TRUE(refused);
  ASSERT_EQ(write(held.to_child, "\x1b", 1), 1);
  close(held.to_child);
  EXPECT_EQ(WaitProgram(held.pid), 0);
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), Callers(2));
  // Once the editor has ended, the append goes through.
  AppendRecord(dir / "peltemp.all", Share::kDenyWrite, CallerRecord());
  EXPECT_EQ(ReadFile(dir / "peltemp.all").size(), 3 * kRecordSize);
}

TEST(Browser, EndOfInputEndsWithStatusThree) {
  ScratchDir dir;
  Session s = RunEditor(dir, Callers(2), kDown);
  EXPECT_EQ(s.result.status, 3);
  EXPECT_EQ(s.Last("exit").Row(3), CountRow(" 2 ", " 2"));
}

TEST(Browser, ManyRestartsDoNotGrowTheStack) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", Callers(1));
  RunOptions options;
  options.args = {"ALL"};
  options.cwd = dir.path();
  options.input = std::string(100000, 'r') + kEscape;
  EXPECT_EQ(RunProgram("pelmend", options).status, 0);
}

}  // namespace
}  // namespace pel::test
