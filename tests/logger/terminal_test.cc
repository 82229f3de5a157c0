// The logger in a pseudo-terminal: what the painter shows an operator.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/config_file.h"
#include "tests/support/pty.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

// An exclusion entry that holds control bytes: ESC [ 2 J would clear the
// screen if it reached the terminal as it is, byte 254 is a square.
const std::string kHostileEntry = "AB\xfe\x1b[2JCD";

// The demo node, with the hostile entry among the exclusions.
std::string Config() {
  ConfigFile config;
  config.excludes[2] = kHostileEntry;
  config.peform_pel_daily = "0";
  config.error_log_switch = "0";
  return config.Text();
}

// Every ESC the terminal receives starts a sequence of the painter's own:
// CSI, parameters, and one of its final bytes.
void ExpectOnlyPainterSequences(const std::string& out) {
  for (size_t i = out.find('\x1b'); i != std::string::npos; i = out.find('\x1b', i + 1)) {
    ASSERT_LT(i + 1, out.size());
    ASSERT_EQ(out[i + 1], '[') << "at byte " << i;
    size_t end = out.find_first_not_of("0123456789;?", i + 2);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(std::string("HJmhl").find(out[end]), std::string::npos)
        << "sequence " << testing::PrintToString(out.substr(i, end + 1 - i));
  }
}

TEST(LoggerTerminalTest, StatusScreenShowsDataBytesAsGlyphs) {
  ScratchDir dir;
  WriteFile(dir / "PELCFG.1", Config());
  // A caller whose name holds such bytes too.
  std::string log;
  const std::string lines[] = {
      std::string(62, '*'), "03-12-26 (08:15) (1) CD\xfe\x1b[2JAB (9600E) (G) AKRON",
      "      Minutes Used:  37", "03-12-26 (08:52) (1) X Off Normally", std::string(62, '*')};
  for (const std::string& line : lines) {
    log += line + std::string(62 - line.size(), ' ') + "\r\n";
  }
  WriteFile(dir / "CALLER1", log);
  WriteFile(dir / "HEADER.TXT", "Header\r\n");
  WriteFile(dir / "FOOTER.TXT", "Footer\r\n");
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"PELCFG.1/1"};
  PtyProgram run("pellog", options);
  run.Wait();

  const TerminalGrid* status = nullptr;
  for (const auto& shot : run.grid().snapshots()) {
    if (shot.Text(18, 8, 18) == "ESCape To Abort...") status = &shot;
  }
  ASSERT_NE(status, nullptr) << run.output();
  EXPECT_EQ(status->Text(2, 2, 78),
            " Date      Name              TimeOn  Min  SpeedOn    Msgs   U/L  D/L   CPS    ");
  EXPECT_EQ(status->Row(8), "    Caller Utility Active - Version   5.8 - Limiting 0 Callers");
  EXPECT_EQ(status->Text(11, 8, 11), "Excluding: ");
  EXPECT_EQ(status->Text(11, 20, 5), "SYSOP");
  EXPECT_EQ(status->Text(12, 20, 5), "GUEST");
  EXPECT_EQ(status->Row(13), std::string(19, ' ') + "AB■←[2JCD");
  EXPECT_EQ(status->Text(14, 20, 8), "NEW USER");
  EXPECT_EQ(status->Text(15, 20, 7), "UNKNOWN");
  EXPECT_EQ(status->Text(20, 8, 53), "Date/Time Of Configuration File: 03-12-2026  09:00:00");
  const TerminalGrid* call = nullptr;
  for (const auto& shot : run.grid().snapshots()) {
    if (shot.Text(4, 2, 10) == " 03-12-26 ") call = &shot;
  }
  ASSERT_NE(call, nullptr) << "the recorded call is shown before the closing screen";
  EXPECT_EQ(call->Text(4, 12, 19), "CD■←[2JAB          ");
  EXPECT_EQ(call->Text(24, 4, 19), "1    CD■←[2JAB     ");

  // The entry's ESC went out as a glyph; the only clears are each program's
  // first paint.
  const std::string& out = run.output();
  EXPECT_NE(out.find("AB■←[2JCD"), std::string::npos);
  ExpectOnlyPainterSequences(out);
  size_t clears = 0, first_paints = 0;
  for (size_t i = out.find("\x1b[2J"); i != std::string::npos; i = out.find("\x1b[2J", i + 1)) {
    ++clears;
  }
  for (size_t i = out.find("\x1b[0m\x1b[H\x1b[2J"); i != std::string::npos;
       i = out.find("\x1b[0m\x1b[H\x1b[2J", i + 1)) {
    ++first_paints;
  }
  EXPECT_GE(first_paints, 1u);
  EXPECT_EQ(clears, first_paints);
  EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos);  // no alternate screen
}

TEST(LoggerTerminalTest, UsageTextStaysOnScreenWithBell) {
  ScratchDir dir;
  RunOptions options;
  options.cwd = dir.path();
  PtyProgram run("pellog", options);
  EXPECT_EQ(run.Wait(), 1);
  // The last screen as painted; below it the hint on stderr, then the
  // prompt's line.
  ASSERT_FALSE(run.grid().snapshots().empty());
  const TerminalGrid& grid = run.grid().snapshots().back();
  EXPECT_EQ(run.grid().Row(10), "Proper Syntax: PELLOMAR pelcfg.x/x");
  EXPECT_EQ(run.grid().Row(24),
            "pellog: no configuration file and node given; try 'pellog --help'");
  EXPECT_EQ(run.grid().cursor_row(), 25);
  EXPECT_EQ(run.grid().Row(25), "");
  EXPECT_EQ(grid.Row(12), "Proper Syntax: PELLOMAR pelcfg.x/x");
  EXPECT_EQ(grid.Row(14), "x = Node Number");
  EXPECT_EQ(grid.Row(16), "No Node Specified, Aborting!");
  EXPECT_GE(run.grid().bells(), 1);
  EXPECT_TRUE(run.grid().cursor_visible());
  // Colours are reset at the end.
  EXPECT_NE(run.output().rfind("\x1b[0m\x1b[?25h"), std::string::npos);
}

// On a terminal the warnings on stderr wait until the screens are done: the
// logger's come after the last screen of the bulletin builder it hands over
// to (whose first paint would wipe them), then the builder's own, and the
// screens are painted whole.
TEST(LoggerTerminalTest, WarningsComeBelowTheLastScreen) {
  ScratchDir dir;
  ConfigFile config;
  config.work_path = "work";
  config.error_log_switch = "0";
  WriteFile(dir / "PELCFG.1", config.Text());
  WriteFile(dir / "HEADER.TXT", "Header\r\n");
  WriteFile(dir / "FOOTER.TXT", "Footer\r\n");
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"PELCFG.1/1"};
  PtyProgram run("pellog", options);
  EXPECT_EQ(run.Wait(), 0);

  const std::string& out = run.output();
  const size_t screen_end = out.rfind("\x1b[0m\x1b[?25h");
  ASSERT_NE(screen_end, std::string::npos);
  const size_t logger = out.find("pellog: node 1: warning: ");
  const size_t created = out.find("/CALLER1 (CallerFile, item 4) did not exist");
  const size_t builder = out.find("pelmerge: node 1: warning: ");
  ASSERT_NE(logger, std::string::npos) << out;
  ASSERT_NE(created, std::string::npos) << out;
  ASSERT_NE(builder, std::string::npos) << out;
  EXPECT_GT(logger, screen_end);
  EXPECT_LT(logger, created);
  EXPECT_LT(created, builder);
  // Nothing is painted after the lines.
  EXPECT_EQ(out.find('\x1b', logger), std::string::npos);
  // The bulletin builder's last screen, with its report, stood whole.
  ASSERT_FALSE(run.grid().snapshots().empty());
  EXPECT_EQ(run.grid().snapshots().back().Row(20), "  Normal Termination . . . . . . Error:  0");
}

// So does the line of an error that ends the run.
TEST(LoggerTerminalTest, AnErrorLineComesBelowTheLastScreen) {
  ScratchDir dir;
  WriteFile(dir / "PELCFG.1", ConfigFile().Text());
  WriteFile(dir / "FOOTER.TXT", "Footer\r\n");
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"PELCFG.1/1"};
  PtyProgram run("pelmerge", options);
  EXPECT_EQ(run.Wait(), 2);
  const std::string& out = run.output();
  const size_t line = out.find("pelmerge: node 1: 53 File NOT Found: ");
  ASSERT_NE(line, std::string::npos) << out;
  EXPECT_GT(line, out.rfind("\x1b[0m\x1b[?25h"));
  EXPECT_EQ(run.grid().Row(23).rfind("pelmerge: node 1: 53 File NOT Found: ", 0), 0u)
      << run.grid().Row(23);
}

// pellog and pelmerge in a window smaller than 80x25 paint what fits and
// never position the cursor past the window.
TEST(LoggerTerminalTest, ASmallWindowGetsWhatFits) {
  ScratchDir dir;
  CopyDemoFolder(dir.path());
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"PELCFG.1/1"};
  PtyOptions pty;
  pty.rows = 20;
  pty.cols = 60;
  PtyProgram run("pellog", options, pty);
  EXPECT_EQ(run.Wait(), 0);
  const std::string& out = run.output();
  ExpectOnlyPainterSequences(out);
  size_t moves = 0;
  for (size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
    int row = 0, col = 0;
    char final_byte = 0;
    if (std::sscanf(out.c_str() + i, "\x1b[%d;%d%c", &row, &col, &final_byte) == 3 &&
        final_byte == 'H') {
      ++moves;
      EXPECT_LE(row, 20) << i;
      EXPECT_LE(col, 60) << i;
    }
  }
  EXPECT_GT(moves, 10u);
  bool closing = false, report = false;
  for (const TerminalGrid& shot : run.grid().snapshots()) {
    closing = closing || shot.Row(1).rfind("Total Running Time:", 0) == 0;
    report = report || shot.Row(20).rfind("  Normal Termination", 0) == 0;
  }
  EXPECT_TRUE(closing) << "the logger's closing screen";
  EXPECT_TRUE(report) << "the bulletin builder's report, on the window's last row";
}

}  // namespace
}  // namespace pel::test
