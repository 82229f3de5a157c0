// PELLOG's run: its screens, and the built pellog run in a copy of the demo
// BBS folder (configuration PELCFG.1, caller log CALLER1, WorkPath "").
#include "logger/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/strings.h"
#include "files/sharing.h"
#include "logger/handler.h"
#include "node/config.h"
#include "node/node_handler.h"
#include "screen/screen.h"
#include "tests/support/config_file.h"
#include "tests/support/holder.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"

namespace pel::logger {
namespace {

using test::FileExists;
using test::Frame;
using test::ReadFile;
using test::RunResult;
using test::ScratchDir;
using test::WriteFile;

// The demo's most recent acceptable call as stored, made on `date`.
std::string Carol(const std::string& date = "03-12-26") {
  // The city keeps its leading blank, because TidyCity drops a blank only when a paren comes
  // before it. The name has no dot, so this call ended normally or the mark is off.
  return test::RecordBytes(
      {"1", date, "Carol White", "08:15", " 37", " 9600", " 2", " 0", " 2", " 1250", " AKRON, OH"});
}
const std::string kCarol = Carol();

// A copy of the demo BBS folder.
struct Bbs {
  // Each Bbs has a folder of its own, so the files one run leaves behind cannot change what
  // another test reads.
  ScratchDir dir;
  Bbs() { test::CopyDemoFolder(dir.path()); }
  RunResult Run(std::vector<std::string> args = {"PELCFG.1/1"}, test::RunOptions options = {}) {
    return test::RunInFolder("pellog", dir.path(), std::move(args), std::move(options));
  }
};

// The one exit frame of the logger in a run.
Frame LoggerExit(const RunResult& run) {
  // The bulletin builder's frames carry the name "pelmerge" and are not counted here. An empty
  // Frame is returned when there is none, since back() on an empty vector is undefined; the
  // caller's row checks then fail in the ordinary way.
  const std::vector<Frame> exits = run.Frames("pellog", "exit");
  EXPECT_EQ(exits.size(), 1u);
  return exits.empty() ? Frame{} : exits.back();
}

TEST(LoggerScreensTest, UsageText) {
  Screen screen;
  ShowUsage(screen);
  EXPECT_EQ(screen.bells(), 1);
  const std::pair<int, std::string> rows[] = {
      {12, "Proper Syntax: PELLOMAR pelcfg.x/x"}, {13, ""}, {14, "x = Node Number"}, {15, ""},
      {16, "No Node Specified, Aborting!"},       {17, ""}};
  // RowText gives the full 80 columns, so the expected text is padded; this also proves that
  // nothing else stands on the row.
  for (const auto& [row, text] : rows) EXPECT_EQ(screen.RowText(row), PadTo(text, 80)) << row;
  EXPECT_EQ(screen.row(), 18);
}

TEST(LoggerScreensTest, StatusScreenPositions) {
  ConfigValues config;
  // Of a long Stat only the last 20 characters, the date and time, reach row 20. A shorter one, as
  // in the second screen below, is shown whole.
  config.stat = "Written by the tool 03-12-2026  09:00:00";
  // The five entries go to rows 11 to 15 from column 20. The empty third one leaves row 13 blank
  // and does not pull the later entries up.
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
    EXPECT_EQ(screen.RowText(p.row).substr(p.col - 1, p.text.size()), p.text) << p.row;
  }
  EXPECT_EQ(kColumnHeader.size(), 78u);
  config.stat = "short";
  Screen second;
  ShowStatusScreen(second, config);
  EXPECT_EQ(second.RowText(20).substr(7, 38), "Date/Time Of Configuration File: short");
}

TEST(LoggerScreensTest, ClosingScreen) {
  // The seconds take six columns with two decimals. A number that needs more, such as -86399.50
  // with nine characters, is printed whole after a "%".
  const std::pair<float, std::string> cases[] = {
      {0, "Total Running Time:   0.00 Seconds"},
      {2.5f, "Total Running Time:   2.50 Seconds"},
      {-86399.5f, "Total Running Time: %-86399.50 Seconds"},
  };
  for (const auto& [elapsed, first_row] : cases) {
    Screen screen;
    // This moves the cursor away from the top left, so the row 1 check holds only if the closing
    // screen goes back there itself.
    screen.Print("old text");
    ShowClosingScreen(screen, elapsed, kStatusNormal);
    EXPECT_EQ(TrimBlanksRight(screen.RowText(1)), first_row);
    EXPECT_EQ(TrimBlanksRight(screen.RowText(5)), kStatusNormal);
    EXPECT_EQ(TrimBlanksRight(screen.RowText(12)), "Thanks For Using `Pellomar' Version  5.8");
    EXPECT_EQ(screen.row(), 23);
    EXPECT_EQ(screen.col(), 1);
  }
}

TEST(PellogRunTest, ConfigurationEndingEarlyIsLoggedWhenTheSwitchWasRead) {
  // Items 25 (ErrorLogSwitch 1) and 26 (WorkPath) come before the missing
  // 27th: the failure is logged, and StatusMessage is still empty.
  Bbs bbs;
  test::ConfigFile config;
  config.item_count = 26;
  config.Write(bbs.dir / "SHORT.1");
  const RunResult run = bbs.Run({"SHORT.1/1"});
  EXPECT_EQ(run.status, kExitError);
  const Frame exit = LoggerExit(run);
  EXPECT_EQ(exit.Row(18), "       62 Input Past End Of File");
  EXPECT_EQ(exit.Row(19), "");
  // No call had been read yet, so the caller variable is empty. The exact time stamp relies on the
  // run seeing a fixed clock.
  EXPECT_EQ(ReadFile(bbs.dir / "pellog.err"),
            "This Caller Variable: \r\n"
            "09:15:02   On 03-12-2026    Error:  62 \r\n"
            "62 Input Past End Of File\r\n");
}

// CallerKey leaves out the date, so both records have the same key and only the stored date tells
// them apart. The older record must stay, with the new one after it.
TEST(PellogRunTest, SameKeyOnAnotherDayIsANewCall) {
  Bbs bbs;
  const std::string earlier = Carol("03-11-26");
  WriteFile(bbs.dir / "peltemp.1", earlier);
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), earlier + kCarol);
}

// With this switch at 0 the record goes to the node's own file alone; the wait test below, with
// the demo's configuration, expects it in both files.
TEST(PellogRunTest, PeformPelDailyOffGrowsOnlyTheNodeFile) {
  Bbs bbs;
  test::ConfigFile config;
  config.peform_pel_daily = "0";
  config.Write(bbs.dir / "PELCFG.1");
  ASSERT_EQ(bbs.Run().status, kExitNormal);
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), kCarol);
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), "");
}

// The bulletin is built within the logger's own run: a pellog installed
// alone builds it, and no pelmerge anywhere (beside it, a folder of the
// name, one in the current folder) is started.
TEST(PellogRunTest, BuildsTheBulletinItselfAfterTheRecord) {
  for (const bool directory_beside : {false, true}) {
    SCOPED_TRACE(directory_beside ? "a directory named pelmerge beside it" : "alone");
    Bbs bbs;
    std::filesystem::create_directory(bbs.dir / "bin");
    std::filesystem::copy_file(test::BinaryPath("pellog"), bbs.dir / "bin/pellog");
    if (directory_beside) std::filesystem::create_directory(bbs.dir / "bin/pelmerge");
    // A decoy in the current folder: if the run started it, the file RAN would appear. It has to
    // be made executable, or a failed start would look the same as no start.
    WriteFile(bbs.dir / "pelmerge", "#!/bin/sh\ntouch RAN\n");
    std::filesystem::permissions(bbs.dir / "pelmerge", std::filesystem::perms::owner_all);
    // Any bulletin that came with the demo is removed, so the one found below must have been built
    // by this run.
    std::filesystem::remove(bbs.dir / "LASTCALL.BBS");
    test::RunOptions options;
    options.binary = bbs.dir / "bin/pellog";
    const RunResult run = bbs.Run({"PELCFG.1/1"}, options);
    EXPECT_EQ(run.status, kExitNormal) << run.err;
    EXPECT_EQ(LoggerExit(run).Row(5), "Normal Termination");
    // The builder's exit frame is still recorded under its own name, although it ran inside the
    // pellog process.
    EXPECT_EQ(run.Frames("pelmerge", "exit").size(), 1u);
    EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), kCarol);
    EXPECT_NE(ReadFile(bbs.dir / "LASTCALL.BBS").find("Carol White"), std::string::npos);
    EXPECT_FALSE(FileExists(bbs.dir / "RAN"));
  }
}

TEST(PellogWaitTest, WaitsForAnotherNodeThenAppendsAtTheEnd) {
  Bbs bbs;
  std::string other_record(130, ' ');
  other_record.replace(0, 3, "2  ");
  // Declared outside the block, because the holder has to be gone before the files are read back,
  // while the result is still needed.
  RunResult run;
  {
    test::HoldOptions other_node;
    other_node.share = Share::kDenyWrite;
    other_node.dump = test::DumpPath(bbs.dir.path());
    other_node.program = "pellog";
    // The holder counts pellog's dumped wait frames and lets go after the third, once its own
    // record is appended.
    other_node.frames = 3;
    other_node.append = other_record;
    test::FileHolder holder(bbs.dir / "peltemp.all", other_node);
    test::RunOptions options;
    // The pause gives the holder time to act on the third frame before the next try; one more
    // refusal would break the exact count below.
    options.env["PEL_WAIT_MS"] = "300";
    run = bbs.Run({"PELCFG.1/1"}, options);
  }
  ASSERT_EQ(run.status, kExitNormal);
  const std::vector<Frame> waits = run.Frames("pellog", "wait");
  ASSERT_EQ(waits.size(), 3u);
  for (const Frame& wait : waits) {
    EXPECT_EQ(wait.Row(15), std::string(kWaitingText) + " . . .");
    for (int row = 1; row <= 25; ++row) {
      if (row != 15) {
        EXPECT_EQ(wait.Row(row), "") << row;
      }
    }
  }
  // The place to append must be found after the wait. An end of file taken before it would put
  // Carol over the other node's 130 bytes.
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.all"), other_record + kCarol);
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), kCarol);
}

// The limit of 50 refusals covers the whole run, not each file: 30 on the node file and then 20 on
// peltemp.all reach it. A count per file would give 80 wait frames.
TEST(PellogWaitTest, RefusalsOfTwoFilesAddUp) {
  Bbs bbs;
  RunResult run;
  {
    // No frame count is given, so this file stays held until the block ends.
    test::FileHolder all(bbs.dir / "peltemp.all", Share::kDenyWrite);
    test::HoldOptions node_file;
    node_file.share = Share::kExclusive;
    node_file.dump = test::DumpPath(bbs.dir.path());
    node_file.program = "pellog";
    node_file.frames = 30;
    test::FileHolder node(bbs.dir / "peltemp.1", node_file);
    run = bbs.Run();
  }
  EXPECT_EQ(run.status, kExitError);
  EXPECT_EQ(run.Frames("pellog", "wait").size(), 50u);
  EXPECT_EQ(LoggerExit(run).Row(16), std::string(kWaitedTooLong));
  // The node file is written before peltemp.all is tried, so its record is kept even though the
  // run ends in an error.
  EXPECT_EQ(ReadFile(bbs.dir / "peltemp.1"), kCarol);
}

}  // namespace
}  // namespace pel::logger
