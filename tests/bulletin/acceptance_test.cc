// Outside check of pelmerge: hand-written BBS folders, the exact bytes of the
// bulletin, the history after a trim, the screen it leaves, its stderr and
// its exit status, every expectation written out literally rather than
// computed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/sharing.h"
#include "tests/support/config_file.h"
#include "tests/support/holder.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

const std::string kTitle = "@X00@CLS@Pellomar Professional Version 5.8\r\n";

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// The node of these tests: configuration pelcfg.a, header HEAD.TXT (quoted
// in the file), footer FOOT.TXT, bulletin BULL.BBS, WorkPath work/.
ConfigFile Node() {
  ConfigFile c;
  c.bbs_name = "Acceptance Test Bulletin Board";
  c.colours = {"@X1F", "@X0E", "@X0F", "@X0A", "@X0C", "@X0B"};
  c.header_file = Quoted("HEAD.TXT");
  c.footer_file = "FOOT.TXT";
  c.work_path = "work/";
  c.bulletin_file = "BULL.BBS";
  return c;
}

// Five calls, oldest first: a city with leading blanks, a 25-character name
// and 30-character city, a record blanked by the editor, a name with an
// escape byte, a bare minutes digit with a CP437 letter, a DEL and a CR LF
// in the city.
std::string FiveRecords() {
  // clang-format off
  return RecordBytes({"1", "03-11-26", "JOHN SMITH", "21:05", " 5", "14400", " 2", " 0", " 3",
                      " 1650", "  Springfield, IL"}) +
         RecordBytes({"12", "03-11-26", "ABCDEFGHIJKLMNOPQRSTUVWXY", "22:40", " 12", "28800E",
                      " 10", " 1", " 0", " 2400", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}) +
         RecordBytes({}, "kept reserved bytes, unshown ") +
         RecordBytes({"3", "03-12-26", "MARY\x1b" "JONES", "08:59", " 123", "33600E", " 0", " 12",
                      " 45", " 3200", "   Boston, MA"}) +
         RecordBytes({"2", "03-12-26", "PAT O'NEIL", "09:10", "7", "2400", " 1", " 0", " 0",
                      " 240", "K\x94ln\x7f\r\n"});
  // clang-format on
}

RunResult RunMerge(const ScratchDir& dir, std::vector<std::string> args,
                   const std::string& now = "2026-03-12T09:15:02.00") {
  RunOptions options;
  options.env["PEL_NOW"] = now;
  return RunInFolder("pelmerge", dir.path(), std::move(args), options);
}

void MakeFolder(const ScratchDir& dir, const ConfigFile& config) {
  std::filesystem::create_directory(dir / "work");
  config.Write(dir / "pelcfg.a");
}

TEST(PelmergeAcceptance, BulletinBytesScreenAndReport) {
  ScratchDir dir;
  MakeFolder(dir, Node());
  // A header with a line ended by LF alone and a last line without a line
  // end; a footer without a final line end.
  WriteFile(dir / "HEAD.TXT", "@X0FWelcome to the last callers list\r\nLF only line\nOf The Day");
  WriteFile(dir / "FOOT.TXT", "@X07--- end ---\r\nno final line end");
  WriteFile(dir / "work/peltemp.all", FiveRecords());

  // 09:59:59.50 rounds up to 10:00:00 for the totals line.
  RunResult run = RunMerge(dir, {"PELCFG.A/1"}, "2026-03-12T09:59:59.50");
  EXPECT_EQ(run.status, 0) << run.out << run.err;

  // clang-format off
  const std::string expected =
      kTitle +
      Lines({"@X0FWelcome to the last callers list", "LF only line", "Of The Day",
             // record 5
             "@X1F2  " "@X0E03/12  " "@X0FPAT O'NEIL        " " "
             "@X0BK\x94ln???          " " " "@X0A09:10" " " "7    " " "
             "@X1F2400   " "@X0E 1  " " 0  " " 0  ",
             // record 4
             "@X1F3  " "@X0E03/12  " "@X0FMARY?JONES        " " "
             "@X0BBoston, MA       " " " "@X0A08:59" " " " 123 " " "
             "@X1F33600E " "@X0E 0  " " 12 " " 45 ",
             // record 3, blanked
             "@X1F   " "@X0E  /    " "@X0F                  " " "
             "@X0B                 " " " "@X0A     " " " "     " " "
             "@X1F       " "@X0E    " "    " "    ",
             // record 2
             "@X1F12 " "@X0E03/11  " "@X0FABCDEFGHIJKLMNOPQR" " "
             "@X0BABCDEFGHIJKLMNOPQ" " " "@X0A22:40" " " "  12 " " "
             "@X1F28800E " "@X0E 10 " " 1  " " 0  ",
             // record 1
             "@X1F1  " "@X0E03/11  " "@X0FJOHN SMITH        " " "
             "@X0BSpringfield, IL  " " " "@X0A21:05" " " "   5 " " "
             "@X1F14400  " "@X0E 2  " " 0  " " 3  ",
             "@X07--- end ---", "no final line end", "",
             "Total Calls Tracked:  5  End Run At: 10:00 On 03-12-2026@XFF"});
  // clang-format on
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), expected);
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), FiveRecords()) << "no trim at 5 of 10";
  // The log switch creates the log empty on a normal end.
  EXPECT_TRUE(FileExists(dir / "work/pelmerge.err"));
  EXPECT_EQ(ReadFile(dir / "work/pelmerge.err"), "");

  ASSERT_EQ(run.frames.size(), 1u);
  const Frame& f = run.frames[0];
  EXPECT_EQ(f.program, "pelmerge");
  EXPECT_EQ(f.event, "exit");
  EXPECT_EQ(f.row, 23);
  EXPECT_EQ(f.col, 1);
  // Fifth record: the first frame again, over the name's last letter.
  ExpectRows(f, {{4, "  Pelloma.               Working"},
                 {6, "  Processing Record:  1"},
                 {20, "  Normal Termination . . . . . . Error:  0"},
                 {22, "  Total Time:  0.00"}});
  std::string grey;
  for (int i = 0; i < 80; ++i) grey += "07";
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(f.attrs[r - 1], grey) << "row " << r;
}

// Colour values shorter, longer, empty and with leading blanks; empty header
// and footer (the first caller line right under the title); items 16-27 on
// one comma line; no log.
TEST(PelmergeAcceptance, OddColoursShiftDataInsideFixedColumns) {
  ScratchDir dir;
  ConfigFile config = Node();
  config.colours[0] = "@X1";
  config.colours[1] = "";
  config.colours[2] = "@X0F@X70";
  config.colours[5] = "  @X0B";
  config.error_log_switch = "0";
  config.items_per_line = {12};
  config.separator = " , ";
  MakeFolder(dir, config);
  // With two "/" the configuration name runs up to the second one.
  std::filesystem::create_directory(dir / "cfg");
  std::filesystem::rename(dir / "pelcfg.a", dir / "cfg/pelcfg.a");
  WriteFile(dir / "HEAD.TXT", "");
  WriteFile(dir / "FOOT.TXT", "");
  std::string records = FiveRecords();
  WriteFile(dir / "work/peltemp.all", records.substr(0, 260));

  RunResult run = RunMerge(dir, {"CFG/PELCFG.A/1"});
  EXPECT_EQ(run.status, 0);
  // clang-format off
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"),
            kTitle + Lines({"@X112  " "03/11      " "@X0F@X70ABCDEFGHIJKLMN" " "
                            "@X0BABCDEFGHIJKLMNOPQ" " " "@X0A22:40" " " "  12 " " "
                            "@X128800E  " " 10     " " 1  " " 0  ",
                            "@X11   " "03/11      " "@X0F@X70JOHN SMITH    " " "
                            "@X0BSpringfield, IL  " " " "@X0A21:05" " " "   5 " " "
                            "@X114400   " " 2      " " 0  " " 3  ",
                            "", "Total Calls Tracked:  2  End Run At: 09:15 On 03-12-2026@XFF"}));
  // clang-format on
  EXPECT_FALSE(FileExists(dir / "work/pelmerge.err"));
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames.back().Row(4), "  Pelloma. .             Working");
}

// No history yet: it is created empty, the bulletin has no caller line and
// nothing of the empty header, and the progress lines never appear.
TEST(PelmergeAcceptance, MissingHistoryIsCreatedEmpty) {
  ScratchDir dir;
  ConfigFile config = Node();
  config.work_path = "";
  MakeFolder(dir, config);
  WriteFile(dir / "HEAD.TXT", "");
  WriteFile(dir / "FOOT.TXT", "bottom\r\n");
  RunResult run = RunMerge(dir, {"PELCFG.A/1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"),
            kTitle + Lines({"bottom", "",
                            "Total Calls Tracked:  0  End Run At: 09:15 On 03-12-2026@XFF"}));
  EXPECT_TRUE(FileExists(dir / "peltemp.all"));
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), "");
  ASSERT_FALSE(run.frames.empty());
  ExpectRows(run.frames.back(),
             {{20, "  Normal Termination . . . . . . Error:  0"}, {22, "  Total Time:  0.00"}});
}

// A count of 4.5 (a broken last record) reads records 4 down to 1 once each;
// the screen and the totals show the count as it is.
TEST(PelmergeAcceptance, HalfRecordCountReadsEachRecordOnce) {
  ScratchDir dir;
  MakeFolder(dir, Node());
  WriteFile(dir / "HEAD.TXT", "");
  WriteFile(dir / "FOOT.TXT", "");
  const std::string records = FiveRecords();
  WriteFile(dir / "work/peltemp.all", records.substr(0, 4 * 130 + 65));
  RunResult run = RunMerge(dir, {"PELCFG.A/1"});
  EXPECT_EQ(run.status, 0);
  const std::string bulletin = ReadFile(dir / "BULL.BBS");
  const size_t mary = bulletin.find("MARY?JONES"), blank = bulletin.find("@X1F   @X0E  /"),
               long_name = bulletin.find("ABCDEFGHIJKLMNOPQR"), john = bulletin.find("JOHN SMITH");
  EXPECT_TRUE(mary < blank && blank < long_name && long_name < john) << bulletin;
  EXPECT_EQ(bulletin.find("PAT O'NEIL"), std::string::npos);
  EXPECT_EQ(bulletin.find("MARY", mary + 1), std::string::npos);
  EXPECT_NE(bulletin.find("Total Calls Tracked:  4.5  End"), std::string::npos) << bulletin;
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames.back().Row(6), "  Processing Record:  1.5");
}

// The trim keeps the newest HowManyDaily records byte for byte, in the work
// directory only, with the history's mode, ignoring a copy file left by an
// interrupted run (a run that does not trim leaves it alone); the bulletin
// still lists every record counted, and the report overlays the maintenance
// lines.
TEST(PelmergeAcceptance, TrimKeepsNewestRecords) {
  struct Case {
    int count;
    std::string how_many;
    int first_kept;  // 1 when no trim; count + 1 when nothing is kept
    bool leftover;   // a copy left by an interrupted run
    std::string row4, row6, row8, row22, row23;
  };
  const std::vector<Case> cases = {
      {150, "100", 51, true, "  Pelloma. .             Working", "  1  03-11-26 CALLER 150",
       "  Running Maintenance, Please Wait . . .", "  Total Time:  0.0050",
       "  HowMany Daily : 100  Records : 150"},
      {101, "100", 2, true, "  Pelloma.               Working", "  1  03-11-26 CALLER 101",
       "  Running Maintenance, Please Wait . . .", "  Total Time:  0.0001",
       "  HowMany Daily : 100  Records : 101"},
      {100, "100", 1, true, "  Pelloma. . . .         Working", "  Processing Record:  1", "",
       "  Total Time:  0.00", ""},
      {3, "100", 1, false, "  Pelloma. . .           Working", "  Processing Record:  1", "",
       "  Total Time:  0.00", ""},
      {5, "1", 5, true, "  Pelloma.               Working", "  1  03-11-26 CALLER 5",
       "  Running Maintenance, Please Wait . . .", "  Total Time:  0.00",
       "  HowMany Daily : 1  Records : 5"},
      // Nothing to keep: the copy stays empty and replaces the history.
      {5, "0", 6, false, "  Pelloma.               Working", "  Processing Record:  1",
       "  Running Maintenance, Please Wait . . .", "  Total Time:  0.00",
       "  HowMany Daily : 0  Records : 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " records, HowManyDaily " + c.how_many);
    ScratchDir dir;
    ConfigFile config = Node();
    config.how_many_daily = c.how_many;
    MakeFolder(dir, config);
    WriteFile(dir / "HEAD.TXT", "");
    WriteFile(dir / "FOOT.TXT", "");
    WriteFile(dir / "work/peltemp.all", NumberedRecords(1, c.count));
    ASSERT_EQ(chmod((dir / "work/peltemp.all").c_str(), 0640), 0);
    // Larger than any history kept here, and not whole records.
    const std::string leftover = NumberedRecords(900, 930) + "JJJJJJJ";
    if (c.leftover) WriteFile(dir / "work/temppel.all", leftover);

    RunResult run = RunMerge(dir, {"PELCFG.A/1"});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string history = ReadFile(dir / "work/peltemp.all");
    EXPECT_TRUE(history == NumberedRecords(c.first_kept, c.count)) << history.size() << " bytes";
    EXPECT_EQ(history.size(), 130u * static_cast<size_t>(c.count - c.first_kept + 1));
    struct stat st {};
    ASSERT_EQ(stat((dir / "work/peltemp.all").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (c.leftover && c.first_kept == 1) {
      EXPECT_EQ(ReadFile(dir / "work/temppel.all"), leftover);
    } else {
      EXPECT_FALSE(FileExists(dir / "work/temppel.all"));
    }
    // Nothing of the history or its copy outside WorkPath; the log in it.
    EXPECT_FALSE(FileExists(dir / "peltemp.all"));
    EXPECT_FALSE(FileExists(dir / "temppel.all"));
    EXPECT_TRUE(FileExists(dir / "work/pelmerge.err"));
    // The bulletin of the trimming run still lists every record counted.
    std::string bulletin = ReadFile(dir / "BULL.BBS");
    EXPECT_NE(bulletin.find("Total Calls Tracked:  " + std::to_string(c.count) + "  End"),
              std::string::npos);
    EXPECT_EQ(bulletin.find("CALLER 1  "), bulletin.rfind("CALLER 1 "));
    ASSERT_FALSE(run.frames.empty());
    const Frame& f = run.frames.back();
    EXPECT_EQ(f.row, 23);
    EXPECT_EQ(f.col, 1);
    std::vector<std::pair<int, std::string>> rows = {
        {4, c.row4},
        {6, c.row6},
        {20, "  Normal Termination . . . . . . Error:  0"},
        {22, c.row22}};
    if (!c.row8.empty()) rows.push_back({8, c.row8});
    if (!c.row23.empty()) rows.push_back({23, c.row23});
    ExpectRows(f, rows);
  }
}

// Failures: the phase message, the error text, the log line, the line on
// stderr, exit status 2; the previous bulletin stays as it was (none is
// made when there was none) and no copy is left.
TEST(PelmergeAcceptance, ErrorReports) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    ConfigFile config;
    std::string status_row, text_row;
    std::string log;  // expected pelmerge.err; "-" for no file
    std::string err;  // the whole of stderr ("<folder>" the folder); empty: not checked
    bool hint;        // stderr points to --help
  };
  ConfigFile no_header = Node();
  no_header.header_file = Quoted("NOHEAD.TXT");
  ConfigFile no_dir = Node();
  no_dir.bulletin_file = "nodir/BULL.BBS";
  ConfigFile short_config = Node();
  short_config.item_count = 26;
  // ErrorLogSwitch and WorkPath come before the missing item: the error is logged.
  short_config.error_log_switch = "1";
  const std::string files = "  Something Is Wrong With Your Files, Terminating . . . . . . Error: ";
  const std::string start = "Something Is Wrong With Your File(s) . . . Error: ";
  const std::vector<Case> cases = {
      // clang-format off
      {"missing header", {"PELCFG.A/1"}, no_header, files + " 53", "  53 File NOT Found",
       "09:15:02   On 03-12-2026    Error:  53 \r\n",
       "pelmerge: node 1: 53 File NOT Found: <folder>/NOHEAD.TXT (HeaderFile, item 22): "
       "No such file or directory\n",
       false},
      {"bulletin in a missing directory", {"PELCFG.A/1"}, no_dir, files + " 76",
       "  76 Path NOT Found", "09:15:02   On 03-12-2026    Error:  76 \r\n", "", false},
      {"missing configuration", {"NOCFG.A/1"}, Node(), start + " 53", "  53 File NOT Found", "-",
       "", false},
      {"no slash", {"PELCFG.A"}, Node(), start + " 52", "  52 Bad File Name Or Number", "-", "",
       true},
      {"26 items", {"PELCFG.A/1"}, short_config, start + " 62", "  62 Input Past End Of File",
       "09:15:02   On 03-12-2026    Error:  62 \r\n", "", false},
      // clang-format on
  };
  for (const Case& c : cases) {
    for (const bool previous : {true, false}) {
      SCOPED_TRACE(c.name + (previous ? ", a previous bulletin" : ", no bulletin yet"));
      ScratchDir dir;
      MakeFolder(dir, c.config);
      WriteFile(dir / "HEAD.TXT", "head\r\n");
      WriteFile(dir / "FOOT.TXT", "foot\r\n");
      // More records than HowManyDaily: no maintenance may follow a failure.
      WriteFile(dir / "work/peltemp.all", NumberedRecords(1, 12));
      if (previous) WriteFile(dir / "BULL.BBS", "the previous bulletin\r\n");

      RunResult run = RunMerge(dir, c.args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), NumberedRecords(1, 12));
      if (previous) {
        EXPECT_EQ(ReadFile(dir / "BULL.BBS"), "the previous bulletin\r\n");
      } else {
        EXPECT_FALSE(FileExists(dir / "BULL.BBS"));
      }
      EXPECT_FALSE(FileExists(dir / "BULL.BBS.tmp"));
      EXPECT_EQ(FileExists(dir / "work/pelmerge.err") ? ReadFile(dir / "work/pelmerge.err") : "-",
                c.log);
      if (!c.err.empty()) {
        std::string err = c.err;
        err.replace(err.find("<folder>"), 8, dir.path());
        EXPECT_EQ(run.err, err);
      }
      if (c.hint) {
        EXPECT_NE(run.err.find("pelmerge: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("try 'pelmerge --help'"), std::string::npos) << run.err;
      }
      ASSERT_FALSE(run.frames.empty());
      const Frame& f = run.frames.back();
      EXPECT_EQ(f.event, "exit");
      EXPECT_EQ(f.row, 24);
      EXPECT_EQ(f.col, 1);
      ExpectRows(f, {{20, c.status_row}, {22, "  Total Time:  0.00"}, {23, c.text_row}});
    }
  }
}

// DEBUG in any letter case: the dump and nothing else; an existing history
// and bulletin are left as they are, a missing history is not created.
TEST(PelmergeAcceptance, DebugShowsDumpAndTouchesNothing) {
  const std::vector<std::pair<int, std::string>> dump = {
      {1, "Module: PelMerge.Module Version:  5.8"},
      {2, "Stat: Pellomar Configuration Written 03-12-2026  09:00:00"},
      {5, "BBS Name: Acceptance Test Bulletin        Node:  1"},
      {6, "SysOp:"},
      {8, "Limit:"},
      {9, "CallerFile: CALLER"},
      {11, "Color1: @X1F  Color2: @X0E  Color3: @X0F"},
      {12, "Color4: @X0A  Color5: @X0C  Color6: @X0B"},
      {14, "Exclude1: SYSOP             Exclude1: GUEST"},
      {15, "Exlcude2: TEST              Exclude3: NEW USER"},
      {16, "Exclude4: UNKNOWN"},
      {18, "CheckForAbnormExit:  1      LineValue:"},
      {19, "PeformPelDaily:  1          HowManyDaily:  10"},
      {20, "LocateUsersFile: USERS"},
      {21, "LogZeroMinCalls:  0"},
      {22, "TCAN File Location: TCAN.LOG"},
  };
  for (const bool files_there : {true, false}) {
    const std::vector<std::string> args = files_there
                                              ? std::vector<std::string>{"PELCFG.A/1", "debug"}
                                              : std::vector<std::string>{"PELCFG.A/1", "DEBUG"};
    SCOPED_TRACE(args[1]);
    ScratchDir dir;
    MakeFolder(dir, Node());
    WriteFile(dir / "HEAD.TXT", "head\r\n");
    WriteFile(dir / "FOOT.TXT", "foot\r\n");
    if (files_there) {
      WriteFile(dir / "BULL.BBS", "old bulletin\r\n");
      WriteFile(dir / "work/peltemp.all", NumberedRecords(1, 12));
    }

    RunResult run = RunMerge(dir, args);
    EXPECT_EQ(run.status, 0);
    if (files_there) {
      EXPECT_EQ(ReadFile(dir / "BULL.BBS"), "old bulletin\r\n");
      EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), NumberedRecords(1, 12));
    } else {
      EXPECT_FALSE(FileExists(dir / "BULL.BBS"));
      EXPECT_FALSE(FileExists(dir / "work/peltemp.all"));
    }
    EXPECT_FALSE(FileExists(dir / "work/pelmerge.err"));
    ASSERT_FALSE(run.frames.empty());
    const Frame& f = run.frames.back();
    EXPECT_EQ(f.row, 23);
    EXPECT_EQ(f.col, 1);
    // The banner line is the build's own; only its label is fixed.
    EXPECT_EQ(f.Row(4).rfind("Compiled: ", 0), 0u) << f.Row(4);
    std::vector<std::pair<int, std::string>> rows = dump;
    rows.emplace_back(4, f.Row(4));
    ExpectRows(f, rows);
  }
}

// Another node holds peltemp.all against writers until pelmerge has waited
// three times: pelmerge waits (screen not cleared), counts, retries, and
// then builds the bulletin.
TEST(PelmergeAcceptance, WaitsForHistoryHeldByAnotherNode) {
  ScratchDir dir;
  MakeFolder(dir, Node());
  WriteFile(dir / "HEAD.TXT", "");
  WriteFile(dir / "FOOT.TXT", "");
  WriteFile(dir / "work/peltemp.all", NumberedRecords(1, 2));

  HoldOptions other_node;
  other_node.share = Share::kDenyWrite;
  other_node.dump = DumpPath(dir.path());
  other_node.program = "pelmerge";
  other_node.frames = 3;
  FileHolder held(dir / "work/peltemp.all", other_node);
  ASSERT_EQ(held.code(), kGotReadWrite);
  RunOptions options;
  options.env["PEL_WAIT_MS"] = "30";
  RunResult run = RunInFolder("pelmerge", dir.path(), {"PELCFG.A/1"}, options);
  EXPECT_EQ(run.status, 0);
  const std::vector<Frame>& frames = run.frames;
  ASSERT_GE(frames.size(), 4u);
  const std::string wait_text = "Pellomar Performing Tasks On Another Node, Please Wait...";
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].event, "wait");
    EXPECT_EQ(frames[i].Row(15), wait_text);
    EXPECT_EQ(frames[i].row, 16);
    EXPECT_EQ(frames[i].col, 1);
    EXPECT_EQ(frames[i].Row(16), i == 0 ? "" : " " + std::to_string(i));
  }
  const Frame& last = frames.back();
  EXPECT_EQ(last.event, "exit");
  EXPECT_EQ(last.Row(15), wait_text);
  EXPECT_EQ(last.Row(16), " " + std::to_string(frames.size() - 1));
  EXPECT_EQ(last.Row(20), "  Normal Termination . . . . . . Error:  0");
  EXPECT_NE(ReadFile(dir / "BULL.BBS").find("Total Calls Tracked:  2 "), std::string::npos);
}

// Held for the whole run: the 50th refusal ends it, the bulletin stays, and
// stderr names the file that stayed held.
TEST(PelmergeAcceptance, GivesUpAtTheFiftiethRefusal) {
  ScratchDir dir;
  MakeFolder(dir, Node());
  WriteFile(dir / "HEAD.TXT", "");
  WriteFile(dir / "FOOT.TXT", "");
  WriteFile(dir / "BULL.BBS", "old\r\n");
  FileHolder held(dir / "work/peltemp.all", Share::kDenyWrite);
  ASSERT_EQ(held.code(), kGotReadWrite);

  RunOptions options;
  options.env["PEL_WAIT_MS"] = "1";
  RunResult run = RunInFolder("pelmerge", dir.path(), {"PELCFG.A/1"}, options);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "pelmerge: node 1: Waited Too Long, Aborting!: " + dir.path() +
                         "/work/peltemp.all stayed held by another program\n");
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), "old\r\n");
  ASSERT_EQ(run.frames.size(), 51u);
  EXPECT_EQ(run.frames[49].Row(16), " 49");
  const Frame& last = run.frames.back();
  EXPECT_EQ(last.event, "exit");
  ExpectRows(last, {{15, "Pellomar Performing Tasks On Another Node, Please Wait..."},
                    {16, "Waited Too Long, Aborting!"}});
}

}  // namespace
}  // namespace pel::test
