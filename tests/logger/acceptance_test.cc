// Outside checks of pellog: hand-built BBS folders (configuration, caller
// log, history files) run through the built binary, with every expected byte
// of the history files, every screen row and cursor position written out by
// hand from the logger's rules rather than taken from its code.
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "files/sharing.h"
#include "tests/support/caller_log.h"
#include "tests/support/config_file.h"
#include "tests/support/holder.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

// The node of these tests. Items 16-27 stand in a mix of the forms the
// reader accepts: several on one line, a number with a blank after it, a
// quoted item holding a comma, an unquoted item with blanks around it.
ConfigFile Node() {
  ConfigFile c;
  c.stat = "PELCFG written 03-10-2026 14:22:05";
  c.bbs_name = "THE PELICAN NEST BBS OF ROME";
  c.caller_file = "caller";
  c.colours = {"@X0F", "@X0E", "@X0B", "@X0A", "@X0C", "@X07"};
  c.excludes = {"SYSOP", "GUEST", "Mary", "XXX", "ZZZ"};
  c.unused16 = "0 ";
  c.how_many_daily = "50";
  c.locate_users_file = Quoted("C:\\PCB\\USERS, X");
  c.header_file = "header.txt";
  c.footer_file = "  footer.txt   ";
  c.tcan_file_location = "TCAN.LOC";
  c.error_log_switch = "0";
  c.work_path = Quoted("work/");
  c.bulletin_file = "lastcall.bbs";
  c.items_per_line = {4, 1, 1, 3};
  c.separator = ", ";
  return c;
}

// The newest call is an excluded SYSOP call; the call before it closes with a
// marker line that the scan then takes for an opening line without minutes;
// the call before that is MARY ANN SMITH, whose log holds a separator that
// hides everything counted after it.
std::string MaryLog() {
  std::string log;
  for (const std::string& line : {
           LogLine({{1, "****************************************"}}),
           LogLine({{1, "03-11-26"},
                    {10, "(21:04)"},
                    {18, "(1)"},
                    {22, "MARY ANN SMITH"},
                    {37, "(2400E)"},
                    {46, "(G) DALLAS, TX"}}),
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
           LogLine({{1, "03-11-26"},
                    {10, "(22:00)"},
                    {18, "(1)"},
                    {22, "MARY ANN SMITH Off Normally"}}),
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
  return RecordBytes({node, "03-11-26", "Mary Ann smith \xFE", "21:04", " 42", " 2400", " 2", " 0",
                      " 2", " 1278", "DALLAS, TX"});
}

const char kHeaderRow[] =
    " Date      Name              TimeOn  Min  SpeedOn    Msgs   U/L  D/L   CPS";  // + 4 blanks

// Runs pellog in `dir`; the frames are pellog's, then pelmerge's after the
// hand-over.
RunResult RunLogger(const ScratchDir& dir, std::vector<std::string> args) {
  return RunInFolder("pellog", dir.path(), std::move(args));
}

// A BBS folder with the header and footer the bulletin builder copies.
void MakeFolder(const ScratchDir& dir, const std::string& config_name, const ConfigFile& config) {
  config.Write(dir / config_name);
  WriteFile(dir / "header.txt", "@X0FLast callers\r\n");
  WriteFile(dir / "footer.txt", "@X07Bye\r\n");
  mkdir((dir / "work").c_str(), 0755);
}

// The node's journal holds `record` alone: one 130-byte slot that carries
// the record's fields (its reserved bytes mark the slot).
void ExpectJournalHolds(const std::string& journal, const std::string& record) {
  const std::string bytes = ReadFile(journal);
  ASSERT_EQ(bytes.size(), 130u) << journal;
  EXPECT_EQ(bytes.substr(0, 101), record.substr(0, 101));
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

std::vector<std::pair<int, std::string>> ClosingRows(const std::string& status) {
  return {{1, "Total Running Time:   0.00 Seconds"},
          {5, status},
          {12, "Thanks For Using `Pellomar' Version  5.8"}};
}

TEST(PellogAcceptance, RecordsTheLastAcceptableCallOnceThenFindsTheDuplicate) {
  ScratchDir dir;
  MakeFolder(dir, "pelcfg.1", Node());
  WriteFile(dir / "caller1", MaryLog());

  RunResult first = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  const std::string record = MaryRecord("1");
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), record);
  ASSERT_EQ(first.Frames("pellog").size(), 1u);
  const Frame closing = first.Frames("pellog").at(0);
  EXPECT_EQ(closing.event, "exit");
  EXPECT_EQ(closing.row, 23);
  EXPECT_EQ(closing.col, 1);
  ExpectRows(closing, ClosingRows("Normal Termination"));
  ExpectCellsInPlainColours(closing, {});
  EXPECT_FALSE(first.Frames("pelmerge").empty()) << "the bulletin builder runs after the logger";
  EXPECT_TRUE(FileExists(dir / "lastcall.bbs"));

  // The same log again: the call is already the node's last record.
  RunResult second = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), record);
  ASSERT_EQ(second.Frames("pellog").size(), 1u);
  ExpectRows(second.Frames("pellog")[0],
             ClosingRows("Previous Caller = This Caller, No Process Needed!"));
  EXPECT_FALSE(second.Frames("pelmerge").empty());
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
      // clang-format off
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
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ConfigFile items = Node();
    items.check_for_abnorm_exit = c.check_abnormal;
    items.excludes[4] = c.exclusion5;
    MakeFolder(dir, "pelcfg.1", items);
    std::string opening(62, ' ');
    for (const auto& [col, text] : Parts{{1, "03-11-26"}, {10, "(10:00)"}, {18, "(1)"}}) {
      opening.replace(col - 1, text.size(), text);
    }
    for (const auto& [col, text] : c.opening) opening.replace(col - 1, text.size(), text);
    std::string log = LogLine({{1, "*****"}}) + opening + "\r\n";
    for (const std::string& event : c.events) log += LogLine({{7, event}});
    log += LogLine(
        {{1, "03-11-26"}, {10, "(10:05)"}, {18, "(1)"}, {22, std::string("JOHN ") + c.close}});
    WriteFile(dir / "caller1", log);

    RunResult run = RunLogger(dir, {"pelcfg.1/1"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string expected = c.name.empty()
                                     ? std::string()
                                     : RecordBytes({"1", "03-11-26", c.name, "10:00", " 5", c.speed,
                                                    " 0", " 0", " 0", " 0", c.city});
    EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), expected);
    EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), expected);
    ASSERT_EQ(run.Frames("pellog").size(), 1u);
    ExpectRows(run.Frames("pellog")[0], ClosingRows("Normal Termination"));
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
    MakeFolder(dir, "pelcfg.1", Node());
    if (!missing) WriteFile(dir / "caller1", one_record);
    RunResult run = RunLogger(dir, {"pelcfg.1/1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(FileExists(dir / "caller1"));
    EXPECT_EQ(ReadFile(dir / "caller1"), missing ? "" : one_record);
    EXPECT_FALSE(FileExists(dir / "work/peltemp.1")) << "nothing recorded: no node history";
    ASSERT_EQ(run.Frames("pellog").size(), 1u);
    ExpectRows(run.Frames("pellog")[0], ClosingRows("Normal Termination"));
    // The log it had to create is said on stderr, and so is the empty log
    // the next run finds; a log of one record is no surprise.
    const std::string warning = "pellog: node 1: warning: " + dir.path() +
                                "/caller1 (CallerFile, item 4) " +
                                (missing ? "did not exist: created it empty" : "is empty") +
                                ", so no call is recorded until the BBS writes its caller log "
                                "there; check that CallerFile \"caller\" is the caller log's name "
                                "without the node\n";
    EXPECT_EQ(run.err, missing ? warning : "");
    if (missing) {
      const std::string again = warning.substr(0, warning.find("did not exist")) + "is empty" +
                                warning.substr(warning.find(", so no call"));
      EXPECT_EQ(RunLogger(dir, {"pelcfg.1/1"}).err, again);
    }
  }
}

// Without a node after the "/" both programs run as before and hint at the
// command line they expect.
TEST(PellogAcceptance, NoNodeAfterTheSlashIsHinted) {
  ScratchDir dir;
  MakeFolder(dir, "pelcfg.1", Node());
  WriteFile(dir / "caller", "");
  const RunResult run = RunLogger(dir, {"pelcfg.1/"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* program : {"pellog", "pelmerge"}) {
    EXPECT_NE(
        run.err.find(std::string(program) + ": no node after the \"/\" (CONFIGFILE/NODE); try '" +
                     program + " --help'\n"),
        std::string::npos)
        << run.err;
  }
  EXPECT_FALSE(run.Frames("pelmerge").empty());
}

// A surprising reading is one line on stderr from pellog and one from the
// pelmerge it hands over to, and nothing else: screens, histories, bulletin
// and error logs are those of the same reading written plainly, which is
// not warned about.
TEST(PellogAcceptance, SurprisingReadingsAreWarnedOnStderrAlone) {
  struct Case {
    const char* what;
    std::function<void(ConfigFile&)> typed, plain;
    std::string warning;  // after "<program>: node 1: warning: <folder>/pelcfg.1:"
  };
  const Case cases[] = {
      // clang-format off
      {"a number item with more than a number",
       [](ConfigFile& c) { c.check_for_abnorm_exit = "1x"; },
       [](ConfigFile& c) { c.check_for_abnorm_exit = "1"; },
       "17: CheckForAbnormExit \"1x\" (line 16) holds more than a number: it reads as 1, so the "
       "switch is on; write the number alone"},
      {"HowManyDaily followed by a digit after a blank",
       // clang-format on
       [](ConfigFile& c) {
         c.how_many_daily = "1";
         c.locate_users_file = "0";
         c.items_per_line = {1, 1, 1, 2};
         c.separator = " ";
       },
       [](ConfigFile& c) {
         c.how_many_daily = "1";
         c.locate_users_file = "0";
         c.items_per_line = {1, 1, 1, 2};
         c.separator = ",";
       },
       "19: HowManyDaily \"1\" (line 19) is followed on its line by \"0\" after a blank: it reads "
       "as 1, so pelmerge trims peltemp.all to 1 record, and \"0\" becomes item 20 "
       "(LocateUsersFile) and every later item is one off; write the number without blanks "
       "(10?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RunResult> runs;
    std::vector<std::string> files;
    for (const auto& change : {c.typed, c.plain}) {
      ScratchDir dir;
      ConfigFile config = Node();
      change(config);
      MakeFolder(dir, "pelcfg.1", config);
      WriteFile(dir / "caller1", MaryLog());
      runs.push_back(RunLogger(dir, {"pelcfg.1/1"}));
      std::string all;
      for (const char* name : {"work/peltemp.1", "work/peltemp.all", "lastcall.bbs",
                               "work/pellog.err", "work/pelmerge.err", "work/pelpend.1"}) {
        all += std::string(name) + ": " + (FileExists(dir / name) ? ReadFile(dir / name) : "-");
        all += "\n";
      }
      files.push_back(all);
      if (runs.size() == 1) {
        const std::string line = "node 1: warning: " + dir.path() + "/pelcfg.1:" + c.warning + "\n";
        EXPECT_EQ(runs[0].err, "pellog: " + line + "pelmerge: " + line);
      }
    }
    EXPECT_EQ(runs[1].err, "");
    EXPECT_EQ(runs[0].status, runs[1].status);
    EXPECT_EQ(files[0], files[1]);
    ASSERT_EQ(runs[0].frames.size(), runs[1].frames.size());
    for (size_t i = 0; i < runs[0].frames.size(); ++i) {
      EXPECT_EQ(runs[0].frames[i].program, runs[1].frames[i].program);
      EXPECT_EQ(runs[0].frames[i].rows, runs[1].frames[i].rows) << "frame " << i;
      EXPECT_EQ(runs[0].frames[i].attrs, runs[1].frames[i].attrs) << "frame " << i;
    }
  }
}

// A WorkPath without its "/" is warned about and still used as written; a
// HowManyDaily with a letter in it is warned about by pellog, which records
// the call, and is pelmerge's error 13, which keeps the history as it is.
TEST(PellogAcceptance, WarnedReadingsKeepTheirEffect) {
  ScratchDir dir;
  ConfigFile config = Node();
  config.work_path = "work";
  config.how_many_daily = "1O";
  MakeFolder(dir, "pelcfg.1", config);
  WriteFile(dir / "caller1", MaryLog());
  WriteFile(dir / "workpeltemp.all", NumberedRecords(1, 3));
  const RunResult run = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(run.status, 2);
  const std::string file = dir.path() + "/pelcfg.1:";
  const std::string work_path =
      "26: WorkPath \"work\" (line 21) does not end in \"/\": the file names are put right after "
      "it, so the histories are \"workpeltemp.all\" and the like, beside the folder \"work\" "
      "rather than in it; write \"work/\" (or \"\" for the folder the BBS runs in)\n";
  EXPECT_EQ(run.err,
            "pellog: node 1: warning: " + file +
                "19: HowManyDaily \"1O\" (line 16) holds more than a number: pelmerge stops with "
                "\"13 TYPE MisMatch\" before it changes any file, so the bulletin is not rebuilt "
                "and the history not trimmed; write the number alone (a letter O or l for a "
                "digit?)\n"
                "pellog: node 1: warning: " +
                file + work_path + "pelmerge: node 1: warning: " + file + work_path +
                "pelmerge: node 1: 13 TYPE MisMatch (HowManyDaily, item 19): \"1O\" holds more "
                "than a number, so the history is not trimmed\n");
  const std::string record = MaryRecord("1");
  EXPECT_EQ(ReadFile(dir / "workpeltemp.1"), record);
  EXPECT_EQ(ReadFile(dir / "workpeltemp.all"), NumberedRecords(1, 3) + record);
  EXPECT_FALSE(FileExists(dir / "work/peltemp.1"));
  EXPECT_FALSE(FileExists(dir / "lastcall.bbs"));
}

// Node 0: the log is `CallerFile` alone, the name starts at column 19 and the
// speed stands at the second "(". The opening line is record 1, examined only
// when the log is longer than a whole number of records.
TEST(PellogAcceptance, NodeZeroReadsRecordOneOnlyPastAWholeNumberOfRecords) {
  std::string log;
  for (const std::string& line : {
           LogLine({{1, "03-12-26"},
                    {10, "(08:30)"},
                    {19, "BOB O'NEIL"},
                    {30, "(14400)"},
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
  const std::string yesterday = RecordBytes({"0", "03-11-26", "Bob O'neil .\xFE", "08:30", " 123",
                                             "14400", " 0", " 0", " 0", " 1234", " PARIS, FR"});
  const std::string today = RecordBytes({"0", "03-12-26", "Bob O'neil .\xFE", "08:30", " 123",
                                         "14400", " 0", " 0", " 0", " 1234", " PARIS, FR"});
  struct Case {
    const char* what;
    std::string tail;
    std::string node_history;
  };
  const Case cases[] = {
      // clang-format off
      {"whole records: record 1 is never read", "", yesterday + "JUNKJNK"},
      {"one byte more: record 1 is the opening line", "\x1A", yesterday + today},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ConfigFile items = Node();
    items.peform_pel_daily = "0";
    items.work_path = "\"\"";
    MakeFolder(dir, "pelcfg.0", items);
    WriteFile(dir / "caller", log + c.tail);
    WriteFile(dir / "caller0", LogLine({{1, "*"}}) + MaryLog());  // not this node's log
    WriteFile(dir / "peltemp.0", yesterday + "JUNKJNK");

    RunResult run = RunLogger(dir, {"pelcfg.0/0"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(dir / "peltemp.0"), c.node_history);
    EXPECT_EQ(ReadFile(dir / "peltemp.all"), "") << "only the node's history grows";
    ASSERT_EQ(run.Frames("pellog").size(), 1u);
    ExpectRows(run.Frames("pellog")[0], ClosingRows("Normal Termination"));
  }
}

// A missing WorkPath directory fails the first history open, after the call
// has been painted: the error report leaves the status screen and both call
// lines in place.
TEST(PellogAcceptance, ErrorReportLeavesTheStatusScreenAndTheCallLines) {
  ScratchDir dir;
  ConfigFile items = Node();
  items.work_path = "NOWHERE/";
  items.error_log_switch = "1";
  MakeFolder(dir, "pelcfg.7", items);
  WriteFile(dir / "caller7", MaryLog());

  RunResult run = RunLogger(dir, {"pelcfg.7/7"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.Frames("pelmerge").empty());
  ASSERT_EQ(run.Frames("pellog").size(), 1u);
  const Frame f = run.Frames("pellog").at(0);
  EXPECT_EQ(f.row, 20);
  EXPECT_EQ(f.col, 1);
  const std::string row24_head = "  7    MARY ANN SMITH     21:04     09:15   ( 42)    2400  ";
  ExpectCellsInPlainColours(f, {{24, 2, row24_head}});
  const std::string memory = f.Text(24, 2 + static_cast<int>(row24_head.size()), 5);
  EXPECT_EQ(memory.substr(4), "K") << memory;
  ExpectRows(f,
             {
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
// history has the call, the node's journal keeps it, the error log names it,
// and the next run brings the kept call into peltemp.all exactly once.
TEST(PellogAcceptance, FailedAllNodesAppendIsLoggedAndBroughtInByTheNextRun) {
  ScratchDir dir;
  ConfigFile items = Node();
  items.error_log_switch = "1";
  MakeFolder(dir, "pelcfg.1", items);
  WriteFile(dir / "caller1", MaryLog());
  mkdir((dir / "work/peltemp.all").c_str(), 0755);

  RunResult failed = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_TRUE(failed.Frames("pelmerge").empty());
  const std::string record = MaryRecord("1");
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
  ExpectJournalHolds(dir / "work/pelpend.1", record);
  ASSERT_EQ(failed.Frames("pellog").size(), 1u);
  const Frame f = failed.Frames("pellog").at(0);
  const std::string table_text = f.Row(18).substr(7);
  ASSERT_GE(table_text.size(), 3u);
  EXPECT_EQ(f.Row(19), "Something Is Wrong With Your File(s)");
  EXPECT_EQ(f.row, 20);
  EXPECT_EQ(f.col, 1);

  const std::string key =
      record.substr(0, 3) + record.substr(12, 25) + record.substr(37, 5) + record.substr(42, 4);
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
  RunResult next = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), record);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
  EXPECT_FALSE(FileExists(dir / "work/pelpend.1")) << "a settled journal is removed";
  ASSERT_EQ(next.Frames("pellog").size(), 1u);
  ExpectRows(next.Frames("pellog")[0],
             ClosingRows("Previous Caller = This Caller, No Process Needed!"));
}

// Another node holds peltemp.all for the whole run: 50 cleared waiting
// screens, then the give-up line and no hand-over; the node file and the
// journal keep the call, and the next run brings it in once.
TEST(PellogAcceptance, AllNodesHistoryHeldForTheWholeRunEndsAtTheFiftiethRefusal) {
  ScratchDir dir;
  MakeFolder(dir, "pelcfg.1", Node());
  WriteFile(dir / "caller1", MaryLog());
  const std::string record = MaryRecord("1");
  RunResult run;
  {
    FileHolder other_node(dir / "work/peltemp.all", Share::kDenyWrite);
    ASSERT_EQ(other_node.code(), kGotReadWrite);
    run = RunLogger(dir, {"pelcfg.1/1"});
  }
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.Frames("pelmerge").empty());
  EXPECT_FALSE(FileExists(dir / "lastcall.bbs")) << "no hand-over";
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), "");
  ExpectJournalHolds(dir / "work/pelpend.1", record);
  const std::vector<Frame> frames = run.Frames("pellog");
  ASSERT_EQ(frames.size(), 51u);
  const std::string waiting = "Pellomar Performing Tasks On Another Node, Please Wait . . .";
  for (size_t i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].event, "wait");
    EXPECT_EQ(frames[i].row, 16);
    EXPECT_EQ(frames[i].col, 1);
    // Each wait starts on a cleared screen: the count printed after the
    // previous wait is gone.
    ExpectRows(frames[i], {{15, waiting}});
  }
  const Frame& last = frames[50];
  EXPECT_EQ(last.event, "exit");
  EXPECT_EQ(last.row, 17);
  EXPECT_EQ(last.col, 1);
  ExpectRows(last, {{15, waiting}, {16, "Waited Too Long, Aborting!"}});

  // Released: the next run brings the kept call in first, then finds it
  // already recorded; a third run changes nothing.
  RunResult next = RunLogger(dir, {"pelcfg.1/1"});
  EXPECT_EQ(next.status, 0);
  ASSERT_EQ(next.Frames("pellog").size(), 1u);
  ExpectRows(next.Frames("pellog")[0],
             ClosingRows("Previous Caller = This Caller, No Process Needed!"));
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), record);
  EXPECT_FALSE(FileExists(dir / "work/pelpend.1"));
  EXPECT_EQ(RunLogger(dir, {"pelcfg.1/1"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), record);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.1"), record);
}

// Zone padding of the configuration dump: blanks to the next multiple of 14
// (counted from 0), a full 14 at the start of a zone.
std::string Zone(std::string text) {
  text.append(14 - text.size() % 14, ' ');
  return text;
}

TEST(PellogAcceptance, EndingsBeforeTheScan) {
  ScratchDir dir;
  MakeFolder(dir, "pelcfg.1", Node());
  WriteFile(dir / "caller1", MaryLog());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    int cursor_row;
    std::vector<std::pair<int, std::string>> rows;
    bool hint;  // stderr points to --help
  };
  const Case cases[] = {
      // clang-format off
      {"usage", {}, 1, 18,
       {{12, "Proper Syntax: PELLOMAR pelcfg.x/x"},
        {14, "x = Node Number"},
        {16, "No Node Specified, Aborting!"}},
       true},
      {"missing configuration: the status message is still empty", {"pelcfg.9/9"}, 2, 20,
       {{18, "       53 File NOT Found"}}, false},
      {"no slash: an empty configuration name", {"pelcfg.1"}, 2, 20,
       {{18, "       52 Bad File Name Or Number"}}, true},
      {"a blank where the slash goes", {"pelcfg.1", "1"}, 2, 20,
       {{18, "       52 Bad File Name Or Number"}}, true},
      {"dump",
       {"pelcfg.1/1", "debug"},
       0,
       23,
       {{1, "Module: PelLogMain.Module Version:  5.8"},
        // clang-format on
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
        {22, "TCAN File Location: TCAN.LOC"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = RunLogger(dir, c.args);
    EXPECT_EQ(run.status, c.status);
    if (c.hint) {
      EXPECT_NE(run.err.find("pellog: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("try 'pellog --help'"), std::string::npos) << run.err;
      if (c.args.size() > 0) {
        EXPECT_NE(run.err.find("no \"/\" between the configuration file and the node"),
                  std::string::npos)
            << run.err;
      }
    }
    EXPECT_TRUE(run.Frames("pelmerge").empty());
    ASSERT_EQ(run.Frames("pellog").size(), 1u);
    const Frame f = run.Frames("pellog").at(0);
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
  // None of these endings reads the log, touches a history or a bulletin, or
  // logs, neither where WorkPath leads nor in the current folder.
  for (const char* name :
       {"work/peltemp.1", "work/pellog.err", "peltemp.1", "pellog.err", "lastcall.bbs"}) {
    EXPECT_FALSE(FileExists(dir / name)) << name;
  }
}

}  // namespace
}  // namespace pel::test
