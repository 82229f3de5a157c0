// Outside checks of pellog: hand-built BBS folders (configuration, caller
// log, history files) run through the built binary, with every expected byte
// of the history files, every screen row and cursor position written out by
// hand from the logger's rules rather than taken from its code.
#include <sys/stat.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/history.h"
#include "common/shared_file.h"
#include "common/text_file.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

// One 64-byte caller-log record: 62 columns of blanks with the given texts
// placed at their 1-based columns, then CR LF.
std::string LogLine(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string line(62, ' ');
  for (const auto& [col, text] : parts) line.replace(col - 1, text.size(), text);
  return line.substr(0, 62) + "\r\n";
}

std::string Pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A caller record as the logger must write it: fields blank-padded, 29 zero
// bytes at the end.
std::string Record(const std::string& node, const std::string& date, const std::string& name,
                   const std::string& time_on, const std::string& minutes,
                   const std::string& speed, const std::string& messages,
                   const std::string& uploads, const std::string& downloads,
                   const std::string& cps, const std::string& city) {
  std::string r = Pad(node, 3) + Pad(date, 9) + Pad(name, 25) + Pad(time_on, 5) +
                  Pad(minutes, 4) + Pad(speed, 8) + Pad(messages, 4) + Pad(uploads, 4) +
                  Pad(downloads, 4) + Pad(cps, 5) + Pad(city, 30);
  return r + std::string(29, '\0');
}

struct ConfigItems {
  std::string caller_file = "caller";
  std::string password_fail_mark = "1";
  std::string check_abnormal = "1";
  std::string perform_daily = "1";
  std::string error_log = "0";
  std::string work_path = "\"work/\"";
  std::string exclusion5 = "ZZZ";
};

// A configuration with lines 1-15, then items 16-27 in a mix of the forms
// the reader accepts: several on one line, a quoted item with a comma,
// an unquoted item with blanks around it.
std::string Config(const ConfigItems& c) {
  std::string s;
  for (const std::string& line :
       {std::string("PELCFG written 03-10-2026 14:22:05"), std::string("THE PELICAN NEST BBS OF ROME"),
        c.password_fail_mark, c.caller_file, std::string("@X0F"), std::string("@X0E"),
        std::string("@X0B"), std::string("@X0A"), std::string("@X0C"), std::string("@X07"),
        std::string("SYSOP"), std::string("GUEST"), std::string("Mary"), std::string("XXX"),
        c.exclusion5}) {
    s += line + "\r\n";
  }
  s += "0, " + c.check_abnormal + ", " + c.perform_daily + " ,50\r\n";
  s += "\"C:\\PCB\\USERS, X\"\r\n";
  s += "0\r\n";
  s += "header.txt,   footer.txt   , TCAN.LOC\r\n";
  s += c.error_log + "\r\n";
  s += c.work_path + "\r\n";
  s += "lastcall.bbs\r\n";
  return s;
}

// The newest call is an excluded SYSOP call; the call before it closes with a
// marker line that the scan then takes for an opening line without minutes;
// the call before that is MARY ANN SMITH, whose log holds a separator that
// hides everything counted after it.
std::string MaryLog() {
  std::string log;
  for (const std::string& line : {
           LogLine({{1, "****************************************"}}),
           LogLine({{1, "03-11-26"}, {10, "(21:04)"}, {18, "(1)"}, {22, "MARY ANN SMITH"},
                    {37, "(2400E)"}, {46, "(G) DALLAS, TX"}}),
           LogLine({{7, "Password Failure"}}),
           LogLine({{7, "PASSWORD FAILURE"}}),
           LogLine({{7, "password failurE"}}),
           LogLine({{7, "(D) FILE1.ZIP CPS=1000 Completed"}}),
           LogLine({{7, "(D) FILE2.ZIP Completed, CPS=1501 CPS=9"}}),
           LogLine({{7, "(U) FILE3.ZIP CPS=  56 Aborted"}}),
           LogLine({{7, "Message Left"}}),
           LogLine({{7, "Comment Left about files"}}),
           LogLine({{7, "Minutes Used:  42"}}),
           LogLine({{7, "Minutes Used:   9"}}),
           LogLine({{1, "*****"}}),
           LogLine({{7, "(D) LATE.ZIP CPS=9999 Completed"}}),
           LogLine({{7, "Minutes Used: 500"}}),
           LogLine({{1, "03-11-26"}, {10, "(22:00)"}, {18, "(1)"}, {22, "MARY ANN SMITH Off Normally"}}),
           LogLine({{1, "03-11-26"}, {10, "(22:01)"}, {18, "(1)"}, {22, "SYSOP (9600) (G) HERE"}}),
           LogLine({{7, "Minutes Used:  10"}}),
           LogLine({{1, "03-11-26"}, {10, "(22:11)"}, {18, "(1)"}, {22, "SYSOP Off Normally"}}),
       }) {
    log += line;
  }
  return log;
}

// Mary's record on node `node`: three password failures (mark 254), two
// completed downloads and one aborted upload (rates 1000 + 1501 + 56 over
// two transfers), a message and a comment, the minutes line nearest the
// opening line, the speed after a fourth "(" and the city's ") " dropped.
std::string MaryRecord(const std::string& node) {
  return Record(node, "03-11-26", "Mary Ann smith \xFE", "21:04", " 42", " 2400", " 2", " 0",
                " 2", " 1278", "DALLAS, TX");
}

const char kHeaderRow[] =
    " Date      Name              TimeOn  Min  SpeedOn    Msgs   U/L  D/L   CPS";  // + 4 blanks

struct LoggerRun {
  RunResult result;
  std::vector<Frame> pellog;    // the logger's frames
  std::vector<Frame> pelmerge;  // the bulletin builder's, after the hand-over
};

LoggerRun RunLogger(const ScratchDir& dir, std::vector<std::string> args) {
  const std::string dump = dir / "screen.dump";
  std::remove(dump.c_str());
  RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.env["PEL_SCREEN_DUMP"] = dump;
  LoggerRun run;
  run.result = RunProgram("pellog", options);
  for (Frame& frame : ReadFrames(dump)) {
    (frame.program == "pellog" ? run.pellog : run.pelmerge).push_back(std::move(frame));
  }
  return run;
}

// A BBS folder for node text `node` with the header and footer the bulletin
// builder copies.
void MakeFolder(const ScratchDir& dir, const std::string& config_name, const ConfigItems& items) {
  WriteFile(dir / config_name, Config(items));
  WriteFile(dir / "header.txt", "@X0FLast callers\r\n");
  WriteFile(dir / "footer.txt", "@X07Bye\r\n");
  mkdir((dir / "work").c_str(), 0755);
}

struct Cell {
  int row, col;
  std::string text;
};

// The cells hold the texts, and the logger, which never sets colours, leaves
// every cell light grey on black.
void ExpectCellsInPlainColours(const Frame& frame, const std::vector<Cell>& cells) {
  for (const Cell& cell : cells) {
    EXPECT_EQ(frame.Text(cell.row, cell.col, static_cast<int>(cell.text.size())), cell.text)
        << "row " << cell.row << " col " << cell.col;
  }
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(frame.Attr(r, c), 0x07) << r << "," << c;
  }
}

// Every row of the frame, trailing blanks dropped: rows not listed are empty.
void ExpectRows(const Frame& frame, const std::vector<std::pair<int, std::string>>& rows) {
  for (int r = 1; r <= 25; ++r) {
    std::string want;
    for (const auto& [row, text] : rows) {
      if (row == r) want = text;
    }
    EXPECT_EQ(frame.Row(r), want) << "row " << r;
  }
}

std::vector<std::pair<int, std::string>> ClosingRows(const std::string& status) {
  return {{1, "Total Running Time:   0.00 Seconds"},
          {5, status},
          {12, "Thanks For Using `Pellomar' Version  5.8"}};
}

TEST(PellogAcceptance, RecordsTheLastAcceptableCallOnceThenFindsTheDuplicate) {
  ScratchDir dir;
  MakeFolder(dir, "pelcfg.1", ConfigItems{});
  WriteFile(dir / "caller1", MaryLog());

  LoggerRun first = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(first.result.status, 0) << first.result.out << first.result.err;
  const std::string record = MaryRecord("1");
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), record);
  ASSERT_EQ(first.pellog.size(), 1u);
  const Frame& closing = first.pellog[0];
  EXPECT_EQ(closing.event, "exit");
  EXPECT_EQ(closing.row, 23);
  EXPECT_EQ(closing.col, 1);
  ExpectRows(closing, ClosingRows("Normal Termination"));
  ExpectCellsInPlainColours(closing, {});
  EXPECT_FALSE(first.pelmerge.empty()) << "the bulletin builder runs after the logger";
  EXPECT_TRUE(FileExists(dir / "lastcall.bbs"));

  // The same log again: the call is already the node's last record.
  LoggerRun second = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(second.result.status, 0);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), record);
  ASSERT_EQ(second.pellog.size(), 1u);
  ExpectRows(second.pellog[0], ClosingRows("Previous Caller = This Caller, No Process Needed!"));
  EXPECT_FALSE(second.pelmerge.empty());
}

// One call per log on node 1, each checking how the opening line is cut
// (name, speed position with and without a fourth "(", city) and how the
// speed, marks and case come out in the stored record.
TEST(PellogAcceptance, OpeningLineCutsAndMarks) {
  using Parts = std::vector<std::pair<int, std::string>>;
  struct Case {
    const char* what;
    Parts opening;  // after the date, time and node columns
    std::vector<std::string> events;
    const char* close;
    std::string check_abnormal, exclusion5;
    std::string name, speed, city;  // expected; empty name: nothing recorded
  };
  const std::vector<std::string> five_minutes = {"Minutes Used:   5"};
  const Case cases[] = {
      {"300 before a graphics letter", {{22, "JOHN SMITH"}, {33, "(300) (G)"}, {44, "AUSTIN, TX"}},
       five_minutes, "Off Normally", "1", "ZZZ", "John Smith", "  300", "AUSTIN, TX"},
      {"no fourth (: the speed text starts one column before it",
       {{22, "JOHN SMITH"}, {33, "(1200)"}, {43, "HOUSTON"}}, five_minutes, "Off Normally", "1",
       "ZZZ", "John Smith", " 1200", "HOUSTON"},
      {"a speed outside the table keeps its digits",
       {{22, "JOHN SMITH"}, {33, "(19200E) (G) EL PASO"}}, five_minutes, "Off Normally", "1", "ZZZ",
       "John Smith", "19200", "EL PASO"},
      {"no third (: the cuts start at the second one and the name runs to column 49",
       {{22, "JANE DOE"}}, five_minutes, "Off Normally", "1", "ZZZ", "Jane Doe", "03-11-26",
       "0:00) (1) JANE DOE"},
      {"abnormal end with two password failures: only the '.'",
       {{22, "JOHN SMITH"}, {33, "(9600)"}, {43, "WACO"}},
       {"Password Failure", "Password Failure", "Minutes Used:   5"}, "Off Abnormally", "1", "ZZZ",
       "John Smith .", " 9600", "WACO"},
      {"abnormal end not checked", {{22, "JOHN SMITH"}, {33, "(9600)"}, {43, "WACO"}},
       five_minutes, "Off Abnormally", "0", "ZZZ", "John Smith", " 9600", "WACO"},
      {"minutes 0 followed by blanks reject the call",
       {{22, "JOHN SMITH"}, {33, "(9600)"}, {43, "WACO"}}, {"Minutes Used:0   "}, "Off Normally",
       "1", "ZZZ", "", "", ""},
      {"an empty exclusion entry rejects every call",
       {{22, "JOHN SMITH"}, {33, "(9600)"}, {43, "WACO"}}, five_minutes, "Off Normally", "1", "",
       "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ConfigItems items;
    items.check_abnormal = c.check_abnormal;
    items.exclusion5 = c.exclusion5;
    MakeFolder(dir, "pelcfg.1", items);
    std::string opening(62, ' ');
    for (const auto& [col, text] : Parts{{1, "03-11-26"}, {10, "(10:00)"}, {18, "(1)"}}) {
      opening.replace(col - 1, text.size(), text);
    }
    for (const auto& [col, text] : c.opening) opening.replace(col - 1, text.size(), text);
    std::string log = LogLine({{1, "*****"}}) + opening + "\r\n";
    for (const std::string& event : c.events) log += LogLine({{7, event}});
    log += LogLine({{1, "03-11-26"}, {10, "(10:05)"}, {18, "(1)"}, {22, std::string("JOHN ") + c.close}});
    WriteFile(dir / "caller1", log);

    LoggerRun run = RunLogger(dir, {"pelcfg.1/1"});
    EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    const std::string expected =
        c.name.empty() ? std::string()
                           : Record("1", "03-11-26", c.name, "10:00", " 5", c.speed, " 0", " 0",
                                    " 0", " 0", c.city);
    EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), expected);
    EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), expected);
    ASSERT_EQ(run.pellog.size(), 1u);
    ExpectRows(run.pellog[0], ClosingRows("Normal Termination"));
  }
}

// Logs that hold no call: a missing one is created empty, one of a single
// record is not scanned.
TEST(PellogAcceptance, LogsWithoutACall) {
  const std::string one_record =
      LogLine({{1, "03-11-26"}, {10, "(10:00)"}, {18, "(1)"}, {22, "JOHN SMITH (9600) WACO"}});
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "missing log" : "one record");
    ScratchDir dir;
    MakeFolder(dir, "pelcfg.1", ConfigItems{});
    if (!missing) WriteFile(dir / "caller1", one_record);
    LoggerRun run = RunLogger(dir, {"pelcfg.1/1"});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_TRUE(FileExists(dir / "caller1"));
    EXPECT_EQ(ReadFile(dir / "caller1"), missing ? "" : one_record);
    EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), "");
    ASSERT_EQ(run.pellog.size(), 1u);
    ExpectRows(run.pellog[0], ClosingRows("Normal Termination"));
  }
}

// Node 0: the log is `CallerFile` alone, the name starts at column 19 and the
// speed stands at the second "(". The opening line is record 1, examined only
// when the log is longer than a whole number of records.
TEST(PellogAcceptance, NodeZeroReadsRecordOneOnlyPastAWholeNumberOfRecords) {
  std::string log;
  for (const std::string& line : {
           LogLine({{1, "03-12-26"}, {10, "(08:30)"}, {19, "BOB O'NEIL"}, {30, "(14400)"},
                    {41, "PARIS, FR"}}),
           LogLine({{7, "PASSWORD FAILURE"}}),
           LogLine({{7, "PASSWORD FAILURE"}}),
           LogLine({{7, "PASSWORD FAILURE"}}),
           LogLine({{7, "(U) BIG.ZIP CPS=12345 Aborted"}}),
           LogLine({{7, "(D) X.ZIP CPS=  77 Aborted"}}),
           LogLine({{7, "Minutes Used:1234"}}),
           LogLine({{1, "03-12-26"}, {10, "(09:41)"}, {19, "BOB O'NEIL Off Abnormally"}}),
       }) {
    log += line;
  }
  // The node's last record holds the same node, name, time and minutes from
  // the day before, followed by 7 stray bytes.
  const std::string yesterday = Record("0", "03-11-26", "Bob O'neil .\xFE", "08:30", " 123",
                                       "14400", " 0", " 0", " 0", " 1234", " PARIS, FR");
  const std::string today = Record("0", "03-12-26", "Bob O'neil .\xFE", "08:30", " 123", "14400",
                                   " 0", " 0", " 0", " 1234", " PARIS, FR");
  struct Case {
    const char* what;
    std::string tail;
    std::string node_history;
  };
  const Case cases[] = {
      {"whole records: record 1 is never read", "", yesterday + "JUNKJNK"},
      {"one byte more: record 1 is the opening line", "\x1A", yesterday + today},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ConfigItems items;
    items.perform_daily = "0";
    items.work_path = "\"\"";
    MakeFolder(dir, "pelcfg.0", items);
    WriteFile(dir / "caller", log + c.tail);
    WriteFile(dir / "caller0", LogLine({{1, "*"}}) + MaryLog());  // not this node's log
    WriteFile(dir / "peltemp.0", yesterday + "JUNKJNK");

    LoggerRun run = RunLogger(dir, {"pelcfg.0/0"});
    EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    EXPECT_EQ(ReadFile(dir / "peltemp.0"), c.node_history);
    EXPECT_EQ(ReadFile(dir / "peltemp.all"), "") << "only the node's history grows";
    ASSERT_EQ(run.pellog.size(), 1u);
    ExpectRows(run.pellog[0], ClosingRows("Normal Termination"));
  }
}

// A missing WorkPath directory fails the first history open, after the call
// has been painted: the error report leaves the status screen and both call
// lines in place.
TEST(PellogAcceptance, ErrorReportLeavesTheStatusScreenAndTheCallLines) {
  ScratchDir dir;
  ConfigItems items;
  items.work_path = "NOWHERE/";
  items.error_log = "1";
  MakeFolder(dir, "pelcfg.7", items);
  WriteFile(dir / "caller7", MaryLog());

  LoggerRun run = RunLogger(dir, {"pelcfg.7/7"});
  EXPECT_EQ(run.result.status, 2);
  EXPECT_TRUE(run.pelmerge.empty());
  ASSERT_EQ(run.pellog.size(), 1u);
  const Frame& f = run.pellog[0];
  EXPECT_EQ(f.row, 20);
  EXPECT_EQ(f.col, 1);
  const std::string row24_head = "  7    MARY ANN SMITH     21:04     09:15   ( 42)    2400  ";
  ExpectCellsInPlainColours(f, {{24, 2, row24_head}});
  const std::string memory = f.Text(24, 2 + static_cast<int>(row24_head.size()), 5);
  EXPECT_EQ(memory.substr(4), "K") << memory;
  ExpectRows(f, {
      {2, std::string(" ") + kHeaderRow},
      {4, "  03-11-26 MARY ANN SMITH     21:04   42    2400       2      0    2   1278"},
      {8, "    Caller Utility Active - Version   5.8 - Limiting 0 Callers"},
      {11, "       Excluding:  SYSOP"},
      {12, "                   GUEST"},
      {13, "                   Mary"},
      {14, "                   XXX"},
      {15, "                   ZZZ"},
      {18, "       76 Path NOT Found."},
      {19, "Something Is Wrong With Your File(s)"},
      {20, "       Date/Time Of Configuration File:  03-10-2026 14:22:05"},
      {24, f.Row(24)},
  });
}

// peltemp.all cannot be written (here it is a directory): the node's
// history has the call, the error log names it, and the next run brings the
// kept call into peltemp.all exactly once.
TEST(PellogAcceptance, FailedAllNodesAppendIsLoggedAndBroughtInByTheNextRun) {
  ScratchDir dir;
  ConfigItems items;
  items.error_log = "1";
  MakeFolder(dir, "pelcfg.1", items);
  WriteFile(dir / "caller1", MaryLog());
  mkdir((dir / "work/peltemp.all").c_str(), 0755);

  LoggerRun failed = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(failed.result.status, 2);
  EXPECT_TRUE(failed.pelmerge.empty());
  const std::string record = MaryRecord("1");
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
  ASSERT_EQ(failed.pellog.size(), 1u);
  const Frame& f = failed.pellog[0];
  const std::string table_text = f.Row(18).substr(7);
  ASSERT_GE(table_text.size(), 3u);
  EXPECT_EQ(f.Row(19), "Something Is Wrong With Your File(s)");
  EXPECT_EQ(f.row, 20);
  EXPECT_EQ(f.col, 1);

  const std::string key = record.substr(0, 3) + record.substr(12, 25) + record.substr(37, 5) +
                          record.substr(42, 4);
  std::string safe_key = key;
  for (char& ch : safe_key) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32 || u == 127) ch = '?';
  }
  const std::string log = ReadFile(dir / "work/pellog.err");
  const std::string line1 = "This Caller Variable: " + safe_key + "\r\n";
  ASSERT_GE(log.size(), line1.size());
  EXPECT_EQ(log.substr(0, line1.size()), line1);
  const std::string rest = log.substr(line1.size());
  const std::string number = table_text.substr(0, 2);
  EXPECT_EQ(rest, "09:15:02   On 03-12-2026    Error:  " + number + " \r\n" + table_text + "\r\n");

  rmdir((dir / "work/peltemp.all").c_str());
  LoggerRun next = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(next.result.status, 0);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), record);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
  ASSERT_EQ(next.pellog.size(), 1u);
  ExpectRows(next.pellog[0], ClosingRows("Previous Caller = This Caller, No Process Needed!"));
}

// Another node holds peltemp.all for the whole run: 50 cleared waiting
// screens, then the give-up line; the node file keeps the call.
TEST(PellogAcceptance, AllNodesHistoryHeldForTheWholeRunEndsAtTheFiftiethRefusal) {
  ScratchDir dir;
  MakeFolder(dir, "pelcfg.1", ConfigItems{});
  WriteFile(dir / "caller1", MaryLog());
  LoggerRun run;
  {
    SharedFile holder = SharedFile::Open(dir / "work/peltemp.all", OpenOptions{Share::kDenyWrite, Access::kReadWrite, true, NameKind::kFixed});
    run = RunLogger(dir, {"pelcfg.1/1"});
  }
  EXPECT_EQ(run.result.status, 2);
  EXPECT_TRUE(run.pelmerge.empty());
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), MaryRecord("1"));
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), "");
  ASSERT_EQ(run.pellog.size(), 51u);
  const std::string waiting = "Pellomar Performing Tasks On Another Node, Please Wait . . .";
  for (size_t i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.pellog[i].event, "wait");
    EXPECT_EQ(run.pellog[i].row, 16);
    EXPECT_EQ(run.pellog[i].col, 1);
    // Each wait starts on a cleared screen: the count printed after the
    // previous wait is gone.
    ExpectRows(run.pellog[i], {{15, waiting}});
  }
  const Frame& last = run.pellog[50];
  EXPECT_EQ(last.event, "exit");
  EXPECT_EQ(last.row, 17);
  EXPECT_EQ(last.col, 1);
  ExpectRows(last, {{15, waiting}, {16, "Waited Too Long, Aborting!"}});

  // Released: the next run brings the kept call in once.
  LoggerRun next = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(next.result.status, 0);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), MaryRecord("1"));
}

// Zone padding of the configuration dump: blanks to the next multiple of 14
// (counted from 0), a full 14 at the start of a zone.
std::string Zone(std::string text) {
  text.append(14 - text.size() % 14, ' ');
  return text;
}

TEST(PellogAcceptance, EndingsBeforeTheScan) {
  ScratchDir dir;
  MakeFolder(dir, "pelcfg.1", ConfigItems{});
  WriteFile(dir / "caller1", MaryLog());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    int cursor_row;
    std::vector<std::pair<int, std::string>> rows;
  };
  const Case cases[] = {
      {"usage", {}, 1, 18,
       {{12, "Proper Syntax: PELLOMAR pelcfg.x/x"},
        {14, "x = Node Number"},
        {16, "No Node Specified, Aborting!"}}},
      {"missing configuration: the status message is still empty", {"pelcfg.9/9"}, 2, 20,
       {{18, "       53 File NOT Found"}}},
      {"no slash: an empty configuration name", {"pelcfg.1"}, 2, 20,
       {{18, "       52 Bad File Name Or Number"}}},
      {"dump",
       {"pelcfg.1/1", "debug"},
       0,
       23,
       {{1, "Module: PelLogMain.Module Version:  5.8"},
        {2, "Stat: PELCFG written 03-10-2026 14:22:05"},
        {5, Zone("BBS Name: THE PELICAN NEST BBS OF R") + "Node:  1"},
        {6, "SysOp:"},
        {8, "Limit:"},
        {9, "CallerFile: caller"},
        {11, Zone("Color1: @X0F") + Zone("Color2: @X0E") + "Color3: @X0B"},
        {12, Zone("Color4: @X0A") + Zone("Color5: @X0C") + "Color6: @X07"},
        {14, Zone("Exclude1: SYSOP") + "Exclude1: GUEST"},
        {15, Zone("Exlcude2: Mary") + "Exclude3: XXX"},
        {16, "Exclude4: ZZZ"},
        {18, Zone("CheckForAbnormExit:  1 ") + "LineValue:"},
        {19, Zone("PeformPelDaily:  1 ") + "HowManyDaily:  50"},
        {20, "LocateUsersFile: C:\\PCB\\USERS, X"},
        {21, "LogZeroMinCalls:  0"},
        {22, "TCAN File Location: TCAN.LOC"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggerRun run = RunLogger(dir, c.args);
    EXPECT_EQ(run.result.status, c.status);
    EXPECT_TRUE(run.pelmerge.empty());
    ASSERT_EQ(run.pellog.size(), 1u);
    const Frame& f = run.pellog[0];
    EXPECT_EQ(f.event, "exit");
    EXPECT_EQ(f.row, c.cursor_row);
    EXPECT_EQ(f.col, 1);
    if (std::string(c.what) == "dump") {
      // The banner line is the build's own; only its label is fixed.
      EXPECT_EQ(f.Text(4, 1, 10), "Compiled: ");
      auto rows = c.rows;
      rows.emplace_back(4, f.Row(4));
      ExpectRows(f, rows);
    } else {
      ExpectRows(f, c.rows);
    }
  }
  // None of these endings reads the log or touches a history.
  EXPECT_FALSE(FileExists(dir / "work/peltemp.1"));
  EXPECT_FALSE(FileExists(dir / "work/pellog.err"));
}

}  // namespace
}  // namespace pel::test
