// Outside check of pelmerge: hand-written BBS folders, the exact bytes of the
// bulletin, the history after a trim, the screen it leaves and its exit
// status, every expectation written out literally rather than computed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/history.h"
#include "common/shared_file.h"
#include "common/text_file.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

const std::string kTitle = "@X00@CLS@Pellomar Professional Version 5.8\r\n";

// Fields in stored order: Node, CallDate, Name, TimeOn, MinutesUsed,
// ConnectSpeed, MessagesLeft, FilesUploaded, FilesDownloaded, Cps, CityState.
struct Fields {
  std::string node, date, name, time, minutes, speed, messages, up, down, cps, city;
};

std::string Field(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string Record(const Fields& f, const std::string& reserved = std::string(29, '\0')) {
  return Field(f.node, 3) + Field(f.date, 9) + Field(f.name, 25) + Field(f.time, 5) +
         Field(f.minutes, 4) + Field(f.speed, 8) + Field(f.messages, 4) + Field(f.up, 4) +
         Field(f.down, 4) + Field(f.cps, 5) + Field(f.city, 30) + reserved;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// The 27 items; colours, HowManyDaily, header, footer, log switch, work path
// and bulletin name vary per fixture.
struct Config {
  std::string c1 = "@X1F", c2 = "@X0E", c3 = "@X0F", c4 = "@X0A", c5 = "@X0C", c6 = "@X0B";
  std::string how_many = "10";
  std::string header = "HEAD.TXT", footer = "FOOT.TXT";
  std::string log_switch = "1";
  std::string work = "work/";
  std::string bulletin = "BULL.BBS";
  bool one_line_items = false;  // items 16-27 on one comma line
  bool drop_last = false;       // only 26 items
};

std::string ConfigText(const Config& c) {
  std::vector<std::string> lines = {"Pellomar Configuration Written 03-12-2026  09:00:00",
                                    "Acceptance Test Bulletin Board",
                                    "1",
                                    "CALLER",
                                    c.c1, c.c2, c.c3, c.c4, c.c5, c.c6,
                                    "SYSOP", "GUEST", "TEST", "NEW USER", "UNKNOWN"};
  std::vector<std::string> items = {"0", "1", "1", c.how_many, "USERS", "0",
                                    "\"" + c.header + "\"", c.footer, "TCAN.LOG",
                                    c.log_switch, c.work, c.bulletin};
  if (c.drop_last) items.pop_back();
  if (c.one_line_items) {
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) joined += (i ? " , " : "") + items[i];
    lines.push_back(joined);
  } else {
    lines.insert(lines.end(), items.begin(), items.end());
  }
  return Lines(lines);
}

// Five calls, oldest first: a city with leading blanks, a 25-character name
// and 30-character city, a record blanked by the editor, a name with an
// escape byte, a bare minutes digit with a DEL and a CP437 letter in the city.
std::string FiveRecords() {
  return Record({"1", "03-11-26", "JOHN SMITH", "21:05", " 5", "14400", " 2", " 0", " 3",
                 " 1650", "  Springfield, IL"}) +
         Record({"12", "03-11-26", "ABCDEFGHIJKLMNOPQRSTUVWXY", "22:40", " 12", "28800E",
                 " 10", " 1", " 0", " 2400", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}) +
         std::string(101, ' ') + Field("kept reserved bytes, unshown", 29) +
         Record({"3", "03-12-26", "MARY\x1b" "JONES", "08:59", " 123", "33600E", " 0", " 12",
                 " 45", " 3200", "   Boston, MA"}) +
         Record({"2", "03-12-26", "PAT O'NEIL", "09:10", "7", "2400", " 1", " 0", " 0", " 240",
                 "K\x94ln\x7f"});
}

struct MergeRun {
  RunResult result;
  std::vector<Frame> frames;
};

MergeRun RunMerge(const ScratchDir& dir, std::vector<std::string> args,
             const std::string& now = "2026-03-12T09:15:02.00") {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.env = {{"PEL_SCREEN_DUMP", dir / "screen.dump"}, {"PEL_NOW", now}};
  MergeRun run;
  run.result = RunProgram("pelmerge", options);
  run.frames = ReadFrames(dir / "screen.dump");
  return run;
}

// Checks every row of the last frame: rows not named must be empty.
void ExpectScreen(const Frame& frame, const std::vector<std::pair<int, std::string>>& rows) {
  for (int r = 1; r <= 25; ++r) {
    std::string want;
    for (const auto& [row, text] : rows)
      if (row == r) want = text;
    EXPECT_EQ(frame.Row(r), want) << "row " << r;
  }
}

void MakeFolder(const ScratchDir& dir, const Config& config) {
  std::filesystem::create_directory(dir / "work");
  WriteFile(dir / "pelcfg.a", ConfigText(config));
}

TEST(PelmergeAcceptance, BulletinBytesScreenAndReport) {
  ScratchDir dir;
  MakeFolder(dir, Config{});
  WriteFile(dir / "HEAD.TXT", "@X0FWelcome to the last callers list\r\nLF only line\n");
  WriteFile(dir / "FOOT.TXT", "@X07--- end ---\r\nno final line end");
  WriteFile(dir / "work/peltemp.all", FiveRecords());

  // 09:59:59.50 rounds up to 10:00:00 for the totals line.
  MergeRun run = RunMerge(dir, {"PELCFG.A/1"}, "2026-03-12T09:59:59.50");
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;

  const std::string expected =
      kTitle +
      Lines({"@X0FWelcome to the last callers list", "LF only line",
             // record 5
             "@X1F2  " "@X0E03/12  " "@X0FPAT O'NEIL        " " "
             "@X0BK\x94ln?            " " " "@X0A09:10" " " "7    " " "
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
  ExpectScreen(f, {{4, "  Pelloma.               Working"},
                   {6, "  Processing Record:  1"},
                   {20, "  Normal Termination . . . . . . Error:  0"},
                   {22, "  Total Time:  0.00"}});
  std::string grey;
  for (int i = 0; i < 80; ++i) grey += "07";
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(f.attrs[r - 1], grey) << "row " << r;
}

// Colour values shorter, longer, empty and with leading blanks; empty header
// and footer; items 16-27 on one comma line; no log.
TEST(PelmergeAcceptance, OddColoursShiftDataInsideFixedColumns) {
  ScratchDir dir;
  Config config;
  config.c1 = "@X1";
  config.c2 = "";
  config.c3 = "@X0F@X70";
  config.c6 = "  @X0B";
  config.log_switch = "0";
  config.one_line_items = true;
  MakeFolder(dir, config);
  // With two "/" the configuration name runs up to the second one.
  std::filesystem::create_directory(dir / "cfg");
  std::filesystem::rename(dir / "pelcfg.a", dir / "cfg/pelcfg.a");
  WriteFile(dir / "HEAD.TXT", "");
  WriteFile(dir / "FOOT.TXT", "");
  std::string records = FiveRecords();
  WriteFile(dir / "work/peltemp.all", records.substr(0, 260));

  MergeRun run = RunMerge(dir, {"CFG/PELCFG.A/1"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"),
            kTitle + Lines({"@X112  " "03/11      " "@X0F@X70ABCDEFGHIJKLMN" " "
                            "@X0BABCDEFGHIJKLMNOPQ" " " "@X0A22:40" " " "  12 " " "
                            "@X128800E  " " 10     " " 1  " " 0  ",
                            "@X11   " "03/11      " "@X0F@X70JOHN SMITH    " " "
                            "@X0BSpringfield, IL  " " " "@X0A21:05" " " "   5 " " "
                            "@X114400   " " 2      " " 0  " " 3  ",
                            "", "Total Calls Tracked:  2  End Run At: 09:15 On 03-12-2026@XFF"}));
  EXPECT_FALSE(FileExists(dir / "work/pelmerge.err"));
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames.back().Row(4), "  Pelloma. .             Working");
}

TEST(PelmergeAcceptance, MissingHistoryIsCreatedEmpty) {
  ScratchDir dir;
  Config config;
  config.work = "";
  MakeFolder(dir, config);
  WriteFile(dir / "HEAD.TXT", "top\r\n");
  WriteFile(dir / "FOOT.TXT", "bottom\r\n");
  MergeRun run = RunMerge(dir, {"PELCFG.A/1"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"),
            kTitle + Lines({"top", "bottom", "",
                            "Total Calls Tracked:  0  End Run At: 09:15 On 03-12-2026@XFF"}));
  EXPECT_TRUE(FileExists(dir / "peltemp.all"));
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), "");
  ASSERT_FALSE(run.frames.empty());
  ExpectScreen(run.frames.back(), {{20, "  Normal Termination . . . . . . Error:  0"},
                                   {22, "  Total Time:  0.00"}});
}

// A count of 4.5 (a broken last record) reads records 4 down to 1 once each;
// the screen and the totals show the count as it is.
TEST(PelmergeAcceptance, HalfRecordCountReadsEachRecordOnce) {
  ScratchDir dir;
  MakeFolder(dir, Config{});
  WriteFile(dir / "HEAD.TXT", "");
  WriteFile(dir / "FOOT.TXT", "");
  const std::string records = FiveRecords();
  WriteFile(dir / "work/peltemp.all", records.substr(0, 4 * 130 + 65));
  MergeRun run = RunMerge(dir, {"PELCFG.A/1"});
  EXPECT_EQ(run.result.status, 0);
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

std::string NumberedRecord(int i) {
  std::string reserved(29, '\0');
  reserved[0] = static_cast<char>(i & 0xff);
  reserved[28] = static_cast<char>(0x80 | (i % 100));
  return Record({"1", "03-11-26", "CALLER " + std::to_string(i), "10:00", " 5", "9600", " 0",
                 " 0", " 0", " 100", "TOWN"},
                reserved);
}

std::string NumberedRecords(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) out += NumberedRecord(i);
  return out;
}

// The trim keeps the newest HowManyDaily records byte for byte, in a work
// directory, ignoring a copy file left by an interrupted run; the report
// overlays the maintenance lines.
TEST(PelmergeAcceptance, TrimKeepsNewestRecords) {
  struct Case {
    int count;
    std::string how_many;
    int first_kept;  // 1 when no trim; count + 1 when nothing is kept
    std::string row4, row6, row8, row22, row23;
  };
  const std::vector<Case> cases = {
      {150, "100", 51, "  Pelloma. .             Working", "  1  03-11-26 CALLER 150",
       "  Running Maintenance, Please Wait . . .", "  Total Time:  0.0050",
       "  HowMany Daily : 100  Records : 150"},
      {101, "100", 2, "  Pelloma.               Working", "  1  03-11-26 CALLER 101",
       "  Running Maintenance, Please Wait . . .", "  Total Time:  0.0001",
       "  HowMany Daily : 100  Records : 101"},
      {100, "100", 1, "  Pelloma. . . .         Working", "  Processing Record:  1", "",
       "  Total Time:  0.00", ""},
      // Nothing to keep: the copy stays empty and replaces the history.
      {5, "0", 6, "  Pelloma.               Working", "  Processing Record:  1",
       "  Running Maintenance, Please Wait . . .", "  Total Time:  0.00",
       "  HowMany Daily : 0  Records : 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ScratchDir dir;
    Config config;
    config.how_many = c.how_many;
    MakeFolder(dir, config);
    WriteFile(dir / "HEAD.TXT", "");
    WriteFile(dir / "FOOT.TXT", "");
    WriteFile(dir / "work/peltemp.all", NumberedRecords(1, c.count));
    const std::string leftover = NumberedRecords(900, 902);
    WriteFile(dir / "work/temppel.all", leftover);

    MergeRun run = RunMerge(dir, {"PELCFG.A/1"});
    EXPECT_EQ(run.result.status, 0) << run.result.out;
    EXPECT_TRUE(ReadFile(dir / "work/peltemp.all") == NumberedRecords(c.first_kept, c.count))
        << ReadFile(dir / "work/peltemp.all").size() << " bytes";
    EXPECT_EQ(ReadFile(dir / "work/peltemp.all").size(),
              130u * static_cast<size_t>(c.count - c.first_kept + 1));
    if (c.first_kept > 1) {
      EXPECT_FALSE(FileExists(dir / "work/temppel.all"));
    } else {
      EXPECT_EQ(ReadFile(dir / "work/temppel.all"), leftover);
    }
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
        {4, c.row4}, {6, c.row6}, {20, "  Normal Termination . . . . . . Error:  0"},
        {22, c.row22}};
    if (!c.row8.empty()) rows.push_back({8, c.row8});
    if (!c.row23.empty()) rows.push_back({23, c.row23});
    ExpectScreen(f, rows);
  }
}

// Failures: the phase message, the error text, the log line, exit status 2;
// the previous bulletin stays as it was and no copy is left.
TEST(PelmergeAcceptance, ErrorReports) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Config config;
    std::string status_row, text_row;
    std::string log;       // expected pelmerge.err; "-" for no file
  };
  Config no_header;
  no_header.header = "NOHEAD.TXT";
  Config no_dir;
  no_dir.bulletin = "nodir/BULL.BBS";
  Config short_config;
  short_config.drop_last = true;
  // ErrorLogSwitch and WorkPath come before the missing item: the error is logged.
  short_config.log_switch = "1";
  const std::string files = "  Something Is Wrong With Your Files, Terminating . . . . . . Error: ";
  const std::string start = "Something Is Wrong With Your File(s) . . . Error: ";
  const std::vector<Case> cases = {
      {"missing header", {"PELCFG.A/1"}, no_header, files + " 53", "  53 File NOT Found",
       "09:15:02   On 03-12-2026    Error:  53 \r\n"},
      {"bulletin in a missing directory", {"PELCFG.A/1"}, no_dir, files + " 76",
       "  76 Path NOT Found", "09:15:02   On 03-12-2026    Error:  76 \r\n"},
      {"missing configuration", {"NOCFG.A/1"}, Config{}, start + " 53", "  53 File NOT Found",
       "-"},
      {"no slash", {"PELCFG.A"}, Config{}, start + " 52", "  52 Bad File Name Or Number", "-"},
      {"26 items", {"PELCFG.A/1"}, short_config, start + " 62", "  62 Input Past End Of File",
       "09:15:02   On 03-12-2026    Error:  62 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    MakeFolder(dir, c.config);
    WriteFile(dir / "HEAD.TXT", "head\r\n");
    WriteFile(dir / "FOOT.TXT", "foot\r\n");
    // More records than HowManyDaily: no maintenance may follow a failure.
    WriteFile(dir / "work/peltemp.all", NumberedRecords(1, 12));
    WriteFile(dir / "BULL.BBS", "the previous bulletin\r\n");

    MergeRun run = RunMerge(dir, c.args);
    EXPECT_EQ(run.result.status, 2);
    EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), NumberedRecords(1, 12));
    EXPECT_EQ(ReadFile(dir / "BULL.BBS"), "the previous bulletin\r\n");
    EXPECT_FALSE(FileExists(dir / "BULL.BBS.tmp"));
    EXPECT_EQ(FileExists(dir / "work/pelmerge.err") ? ReadFile(dir / "work/pelmerge.err") : "-",
              c.log);
    ASSERT_FALSE(run.frames.empty());
    const Frame& f = run.frames.back();
    EXPECT_EQ(f.event, "exit");
    EXPECT_EQ(f.row, 24);
    EXPECT_EQ(f.col, 1);
    ExpectScreen(f, {{20, c.status_row}, {22, "  Total Time:  0.00"}, {23, c.text_row}});
  }
}

// DEBUG in any case: the dump and nothing else.
TEST(PelmergeAcceptance, DebugShowsDumpAndTouchesNothing) {
  ScratchDir dir;
  MakeFolder(dir, Config{});
  WriteFile(dir / "HEAD.TXT", "head\r\n");
  WriteFile(dir / "FOOT.TXT", "foot\r\n");
  WriteFile(dir / "BULL.BBS", "old bulletin\r\n");
  WriteFile(dir / "work/peltemp.all", NumberedRecords(1, 12));

  MergeRun run = RunMerge(dir, {"PELCFG.A/1", "debug"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), "old bulletin\r\n");
  EXPECT_EQ(ReadFile(dir / "work/peltemp.all"), NumberedRecords(1, 12));
  EXPECT_FALSE(FileExists(dir / "work/pelmerge.err"));
  ASSERT_FALSE(run.frames.empty());
  const Frame& f = run.frames.back();
  EXPECT_EQ(f.row, 23);
  EXPECT_EQ(f.col, 1);
  EXPECT_EQ(f.Row(4).rfind("Compiled: ", 0), 0u) << f.Row(4);
  const std::vector<std::pair<int, std::string>> rows = {
      {1, "Module: PelMerge.Module Version:  5.8"},
      {2, "Stat: Pellomar Configuration Written 03-12-2026  09:00:00"},
      {3, ""},
      {5, "BBS Name: Acceptance Test Bulletin        Node:  1"},
      {6, "SysOp:"},
      {7, ""},
      {8, "Limit:"},
      {9, "CallerFile: CALLER"},
      {10, ""},
      {11, "Color1: @X1F  Color2: @X0E  Color3: @X0F"},
      {12, "Color4: @X0A  Color5: @X0C  Color6: @X0B"},
      {13, ""},
      {14, "Exclude1: SYSOP             Exclude1: GUEST"},
      {15, "Exlcude2: TEST              Exclude3: NEW USER"},
      {16, "Exclude4: UNKNOWN"},
      {17, ""},
      {18, "CheckForAbnormExit:  1      LineValue:"},
      {19, "PeformPelDaily:  1          HowManyDaily:  10"},
      {20, "LocateUsersFile: USERS"},
      {21, "LogZeroMinCalls:  0"},
      {22, "TCAN File Location: TCAN.LOG"},
      {23, ""},
  };
  for (const auto& [r, text] : rows) EXPECT_EQ(f.Row(r), text) << "row " << r;
}

// Another node holds peltemp.all against writers for a while: pelmerge
// waits (screen not cleared), counts, retries, and then builds the bulletin.
TEST(PelmergeAcceptance, WaitsForHistoryHeldByAnotherNode) {
  ScratchDir dir;
  MakeFolder(dir, Config{});
  WriteFile(dir / "HEAD.TXT", "");
  WriteFile(dir / "FOOT.TXT", "");
  WriteFile(dir / "work/peltemp.all", NumberedRecords(1, 2));

  RunOptions options;
  options.args = {"PELCFG.A/1"};
  options.cwd = dir.path();
  options.env = {{"PEL_SCREEN_DUMP", dir / "screen.dump"}, {"PEL_WAIT_MS", "30"}};
  pid_t pid;
  {
    SharedFile held = SharedFile::Open(dir / "work/peltemp.all", Share::kDenyWrite);
    pid = StartProgram("pelmerge", options);
    // Held until pelmerge has waited three times (or ten seconds passed).
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadFrames(dir / "screen.dump").size() < 3 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(WaitProgram(pid), 0);
  std::vector<Frame> frames = ReadFrames(dir / "screen.dump");
  ASSERT_GE(frames.size(), 3u);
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

TEST(PelmergeAcceptance, GivesUpAtTheFiftiethRefusal) {
  ScratchDir dir;
  MakeFolder(dir, Config{});
  WriteFile(dir / "HEAD.TXT", "");
  WriteFile(dir / "FOOT.TXT", "");
  WriteFile(dir / "BULL.BBS", "old\r\n");
  SharedFile held = SharedFile::Open(dir / "work/peltemp.all", Share::kDenyWrite);

  RunOptions options;
  options.args = {"PELCFG.A/1"};
  options.cwd = dir.path();
  options.env = {{"PEL_SCREEN_DUMP", dir / "screen.dump"}, {"PEL_WAIT_MS", "1"}};
  RunResult result = RunProgram("pelmerge", options);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), "old\r\n");
  std::vector<Frame> frames = ReadFrames(dir / "screen.dump");
  ASSERT_EQ(frames.size(), 51u);
  EXPECT_EQ(frames[49].Row(16), " 49");
  const Frame& last = frames.back();
  EXPECT_EQ(last.event, "exit");
  ExpectScreen(last, {{15, "Pellomar Performing Tasks On Another Node, Please Wait..."},
                      {16, "Waited Too Long, Aborting!"}});
}

}  // namespace
}  // namespace pel::test
