// The history editor seen only from outside: hand-written histories, keys on
// stdin, and every expected screen row, colour, cursor, file byte and exit
// status worked out by hand from how the editor must behave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "files/sharing.h"
#include "tests/editor/fixture.h"
#include "tests/support/holder.h"
#include "tests/support/keys.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

constexpr int kNormal = 0x1F;  // bright white on blue
constexpr int kHot = 0x16;     // brown on blue

std::string Fit(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// A record whose reserved tail holds marked bytes that every write must keep.
std::string Record(const RecordFields& f, char mark = 'r') {
  std::string tail(29, '\0');
  tail[0] = mark;
  tail[28] = '\x01';
  return RecordBytes(f, tail);
}

// The 96-character line the search looks through.
std::string SearchLine(const std::string& rec) {
  return rec.substr(12, 25) + rec.substr(3, 9) + rec.substr(42, 4) + rec.substr(0, 3) +
         rec.substr(37, 5) + rec.substr(46, 8) + rec.substr(54, 4) + rec.substr(58, 4) +
         rec.substr(62, 4) + rec.substr(71, 30);
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const std::string kRec1 = Record({"1", "03-11-26", "John Smith", "09:15", " 12", "2400", " 1", " 0",
                                  " 3", " 230", "Springfield, ILL"});
const std::string kRec2 = Record({"2", "03-12-26", "MARY SMITH", "10:02", " 5", "9600", " 0", " 2",
                                  " 0", " 1100", "Shelbyvillle, IL"},
                                 's');
const std::string kRec3 = Record({"12", "03-12-26", "ABCDEFGHIJKLMNOPQRSTUVWXY", "23:59", " 999",
                                  "300", " 7", " 1", " 1", " 57", "123456789012345678Zorro"},
                                 't');
const std::string kThree = kRec1 + kRec2 + kRec3;

std::vector<Frame> Events(const Session& s, const std::string& event) {
  return s.Frames("pelmend", event);
}

// Rows 1-15 of the record screen for one record, trailing blanks dropped.
std::vector<std::string> RecordRows(const std::string& rec, const std::string& count,
                                    const std::string& current) {
  return {"Currently Selected File: PELTEMP.ALL",
          "",
          Trim(CountRow(count, current)),
          "",
          Trim("Name             : " + rec.substr(12, 25)),
          Trim("Date             : " + rec.substr(3, 9)),
          Trim("Node Number      : " + rec.substr(0, 3)),
          Trim("Time On System   : " + rec.substr(37, 5)),
          Trim("Minutes Used     : " + rec.substr(42, 4)),
          Trim("Connect          : " + rec.substr(46, 8)),
          Trim("Messages Left    : " + rec.substr(54, 4)),
          Trim("Files Uploaded   : " + rec.substr(58, 4)),
          Trim("Files Downloaded : " + rec.substr(62, 4)),
          Trim("Characters Per   : " + rec.substr(66, 5)),
          Trim("City/State       : " + rec.substr(71, 30))};
}

void ExpectRecordScreen(const Frame& f, const std::string& rec, const std::string& count,
                        const std::string& current) {
  std::vector<std::string> rows = RecordRows(rec, count, current);
  for (int r = 1; r <= 15; ++r) EXPECT_EQ(f.Row(r), rows[r - 1]) << "row " << r;
  for (int r = 16; r <= 22; ++r) EXPECT_EQ(f.Row(r), "") << "row " << r;
  EXPECT_EQ(f.Row(23),
            "\x18 -1   \x19 +1   PgDn: +10  PgUp: -10  G)o To  S)earch   "
            "D)elete  E)dit  Q)uit");
}

TEST(EditorAcceptance, RecordScreenRowsColoursAndEscape) {
  Session s = RunEditor(kThree, kEscape);
  EXPECT_EQ(s.status, 0);
  std::vector<Frame> keys = Events(s, "key");
  ASSERT_EQ(keys.size(), 1u);
  const Frame& f = keys[0];
  ExpectRecordScreen(f, kRec1, " 3 ", " 1 ");
  EXPECT_EQ(f.Text(3, 1, 45), "Number Of Records :  3    Current Record:  1 ");
  // Fields are shown at full width: the name row is 19 + 25 characters.
  EXPECT_EQ(f.Text(5, 20, 25), kRec1.substr(12, 25));
  EXPECT_EQ(f.row, 24);
  EXPECT_EQ(f.col, 1);
  // The whole screen is cleared in the normal pair; on the menu line only the
  // key names are in the hot pair, and the 76 characters end at column 76.
  const std::string hot_cols = "1,8,15-18,26-29,37,45,55,64,71";
  std::vector<bool> hot(81, false);
  for (int c : {1, 8, 37, 45, 55, 64, 71}) hot[c] = true;
  for (int c = 15; c <= 18; ++c) hot[c] = true;
  for (int c = 26; c <= 29; ++c) hot[c] = true;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      EXPECT_EQ(f.Attr(r, c), r == 23 && hot[c] ? kHot : kNormal)
          << "row " << r << " col " << c << " (hot: " << hot_cols << ")";

  const Frame& end = s.frames.back();
  EXPECT_EQ(end.event, "exit");
  EXPECT_EQ(end.Row(17), "User End!");
  EXPECT_EQ(end.Row(18), "No Packing Performed - ESC Key Pressed");
  EXPECT_EQ(end.Row(5), Trim("Name             : " + kRec1.substr(12, 25)));
  EXPECT_EQ(s.history, kThree);
}

TEST(EditorAcceptance, ArrowAndPageKeysWrapAtBothEnds) {
  // Each key frame after the first follows one key.
  struct Step {
    const char* key;
    const char* current;
    int record;  // 1-based
  };
  // Three records: every move that leaves the history wraps.
  const std::vector<std::string> three = {kRec1, kRec2, kRec3};
  const std::vector<Step> on_three = {
      // clang-format off
      {"", " 1 ", 1},   {kDown, " 2 ", 2}, {kDown, " 3 ", 3},
      // clang-format on
      {kDown, " 1 ", 1},      // past the last record
      {kUp, " 3 ", 3},        // before the first record
      {kPageDown, " 1 ", 1},  // 3 + 10 lies beyond the end: record 1
      {kPageUp, " 3 ", 3},    // 1 - 10 lies before the start: the last
      {kUp, " 2 ", 2},
      {kUpApp, " 1 ", 1},
      {kDownApp, " 2 ", 2},
  };
  // Twelve records: ten at a time inside the history, wrapping beyond it.
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) {
    twelve.push_back(Record({std::to_string(i), "03-12-26", "Caller " + std::to_string(i), "09:15",
                             " 12", "2400", " 1", " 2", " 3", " 1600", "Springfield"}));
  }
  const std::vector<Step> on_twelve = {
      // clang-format off
      {"", " 1 ", 1},         {kPageDown, " 11 ", 11}, {kPageUp, " 1 ", 1},
      // clang-format on
      {kDown, " 2 ", 2},
      {kDown, " 3 ", 3},
      {kPageDown, " 1 ", 1},  // within ten of the end: record 1
      {kDown, " 2 ", 2},
      {kDown, " 3 ", 3},
      {kDown, " 4 ", 4},
      {kDown, " 5 ", 5},
      {kPageUp, " 12 ", 12},  // within ten of the start: the last
      {kDown, " 1 ", 1},
      {kUp, " 12 ", 12},
  };
  for (const auto& [records, steps] : {std::pair{three, on_three}, std::pair{twelve, on_twelve}}) {
    SCOPED_TRACE(std::to_string(records.size()) + " records");
    std::string history, keys;
    for (const std::string& r : records) history += r;
    for (const Step& step : steps) keys += step.key;
    const std::string count = " " + std::to_string(records.size()) + " ";
    Session s = RunEditor(history, keys);
    EXPECT_EQ(s.status, 3);  // input ended at a key wait
    std::vector<Frame> frames = Events(s, "key");
    ASSERT_EQ(frames.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      ExpectRecordScreen(frames[i], records[steps[i].record - 1], count, steps[i].current);
    }
    // The end of input ends the program on the screen it was showing.
    const Frame& end = s.frames.back();
    EXPECT_EQ(end.event, "exit");
    ExpectRecordScreen(end, records[steps.back().record - 1], count, steps.back().current);
    EXPECT_EQ(s.history, history);
  }
}

TEST(EditorAcceptance, GoToTakesTheValueAsEnteredAndReadsTheNearestRecord) {
  std::string nine;
  std::vector<std::string> recs;
  for (int i = 1; i <= 9; ++i) {
    recs.push_back(Record({std::to_string(i), "03-12-26", "CALLER " + std::to_string(i), "10:00",
                           " 1", "2400", " 0", " 0", " 0", " 0", "X"}));
    nine += recs.back();
  }
  struct Case {
    std::string entry;
    std::string current;  // as the count row shows it
    int record;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"0", " 1 ", 1},    {"-3", " 1 ", 1},   {"10", " 1 ", 1},
      {"abc", " 1 ", 1},  {"", " 1 ", 1},     {"7.6", " 7.6 ", 8},
      {"2.5", " 2.5 ", 2}, {"  9  ", " 9 ", 9}, {"3.5", " 3.5 ", 4},
      {"&H2", " 2 ", 2},  {"&o7", " 7 ", 7},  {"\"3\"", " 3 ", 3},
      {"6D-1", " 1 ", 1},                     // 0.6 lies below 1
      {"5\b6", " 6 ", 6},                     // backspace
      {"85\x1b" "4", " 4 ", 4},               // Escape clears the line
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("entry '" + c.entry + "'");
    // Start on record 2 so that a result of 1 shows a change.
    Session s = RunEditor(nine, std::string(kDown) + "g" + c.entry + "\r");
    std::vector<Frame> lines = Events(s, "line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Row(17), "Go To Record Number?");
    EXPECT_EQ(lines[0].Text(17, 1, 21), "Go To Record Number? ");
    EXPECT_EQ(lines[0].row, 17);
    EXPECT_EQ(lines[0].col, 22);
    std::vector<Frame> keys = Events(s, "key");
    ASSERT_EQ(keys.size(), 3u);
    ExpectRecordScreen(keys[2], recs[c.record - 1], " 9 ", c.current);
  }
}

TEST(EditorAcceptance, GoToRefusesAnEntryWithMoreAfterTheItem) {
  for (const std::string entry : {"2,3", "\"2\"x", "\"2\" ,"}) {
    SCOPED_TRACE(entry);
    Session s = RunEditor(kThree, "G" + entry + "\r3\r");
    std::vector<Frame> lines = Events(s, "line");
    ASSERT_EQ(lines.size(), 2u);
    const Frame& again = lines[1];
    EXPECT_EQ(again.Row(17), "Go To Record Number? " + entry);
    EXPECT_EQ(again.Row(18), "Redo from start");
    EXPECT_EQ(again.Row(19), "Go To Record Number?");
    EXPECT_EQ(again.row, 19);
    EXPECT_EQ(again.col, 22);
    std::vector<Frame> keys = Events(s, "key");
    ASSERT_EQ(keys.size(), 2u);
    ExpectRecordScreen(keys[1], kRec3, " 3 ", " 3 ");
  }
}

TEST(EditorAcceptance, APartialLastRecordGivesAFractionalCount) {
  // 3 records and half of a fourth: the count is 3.5. Down from 3 wraps to
  // 1; Up from 1 makes the current record 3.5, which reads record 4, of
  // which only the first 65 bytes exist.
  const std::string partial = Record({"7", "03-13-26", "HALF A CALLER", "11:11", " 4", "2400", " 0",
                                      " 0", " 0", " 9", "Gone"})
                                  .substr(0, 65);
  Session s = RunEditor(kThree + partial, std::string("G3\r") + kDown + kUp + kEscape);
  std::vector<Frame> keys = Events(s, "key");
  ASSERT_EQ(keys.size(), 4u);
  ExpectRecordScreen(keys[1], kRec3, " 3.5 ", " 3 ");
  ExpectRecordScreen(keys[2], kRec1, " 3.5 ", " 1 ");
  const Frame& half = keys[3];
  EXPECT_EQ(half.Row(3), "Number Of Records :  3.5    Current Record:  3.5");
  EXPECT_EQ(half.Row(5), "Name             : HALF A CALLER");
  EXPECT_EQ(half.Row(6), "Date             : 03-13-26");
  EXPECT_EQ(half.Row(7), "Node Number      : 7");
  EXPECT_EQ(half.Row(8), "Time On System   : 11:11");
  EXPECT_EQ(half.Text(10, 1, 27), "Connect          : 2400    ");
  EXPECT_EQ(s.history, kThree + partial);
}

TEST(EditorAcceptance, ReloadAndUnlistedKeysRestartAtRecordOne) {
  // R, Enter, F1, an unknown sequence and a plain letter each go back to
  // record 1 from record 2.
  const std::vector<std::string> restarts = {"r", "R", "\r", kF1, kInsert, "x"};
  std::string keys;
  for (const std::string& k : restarts) keys += std::string(kDown) + k;
  Session s = RunEditor(kThree, keys);
  EXPECT_EQ(s.status, 3);
  std::vector<Frame> frames = Events(s, "key");
  ASSERT_EQ(frames.size(), 1 + 2 * restarts.size());
  for (size_t i = 0; i < restarts.size(); ++i) {
    SCOPED_TRACE("restart key " + std::to_string(i));
    ExpectRecordScreen(frames[1 + 2 * i], kRec2, " 3 ", " 2 ");
    ExpectRecordScreen(frames[2 + 2 * i], kRec1, " 3 ", " 1 ");
  }
}

TEST(EditorAcceptance, ANulByteIsNoKeyAndCrLfIsOneEnter) {
  Session s = RunEditor(kThree, std::string(kDown) + '\0' + "\r\n" + kDown + kEscape);
  EXPECT_EQ(s.status, 0);
  std::vector<Frame> keys = Events(s, "key");
  ASSERT_EQ(keys.size(), 4u);
  ExpectRecordScreen(keys[1], kRec2, " 3 ", " 2 ");
  ExpectRecordScreen(keys[2], kRec1, " 3 ", " 1 ");
  ExpectRecordScreen(keys[3], kRec2, " 3 ", " 2 ");
}

TEST(EditorAcceptance, CommandWords) {
  struct Case {
    std::vector<std::string> args;
    bool browser;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {{"ALL"}, true},   {{"all"}, true},   {{"  aLl"}, true},
      {{"ALL "}, false}, {{}, false},       {{"LIST"}, false},
      {{"ALL", "X"}, false},
      // clang-format on
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE("args " + shown);
    ScratchDir dir;
    const Session s = RunEditor(dir, std::nullopt, kEscape, c.args);
    const std::vector<Frame>& frames = s.frames;
    ASSERT_FALSE(frames.empty());
    const Frame& first = frames.front();
    if (c.browser) {
      EXPECT_EQ(s.status, 0);
      EXPECT_EQ(first.event, "key");
      EXPECT_EQ(s.Keys().size(), 1u);
      EXPECT_EQ(first.Row(1), "Currently Selected File: PELTEMP.ALL");
      EXPECT_TRUE(FileExists(dir / "peltemp.all"));
    } else {
      EXPECT_EQ(s.status, 1);
      // A hint on stderr points to --help.
      EXPECT_NE(s.err.find("pelmend: "), std::string::npos) << s.err;
      EXPECT_NE(s.err.find("try 'pelmend --help'"), std::string::npos) << s.err;
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(first.event, "exit");
      EXPECT_EQ(first.Row(1), "No File Entered:");
      EXPECT_EQ(first.Row(2), "Proper Syntax - pelMEND ALL OR pelMEND stats");
      EXPECT_EQ(first.Row(3), "");
      EXPECT_EQ(first.row, 4);
      EXPECT_EQ(first.col, 1);
      EXPECT_EQ(first.Attr(25, 80), kNormal);
      EXPECT_FALSE(FileExists(dir / "peltemp.all"));
    }
  }
}

TEST(EditorAcceptance, MissingHistoryIsCreatedEmptyAndEndsWithNoMoreRecords) {
  // Up, Page Up and Down on the empty history stay on record 1; x then falls
  // through with record 1 beyond a count of 0.
  ScratchDir dir;
  Session s = RunEditor(dir, std::nullopt, std::string(kUp) + kPageUp + kDown + "x");
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(FileExists(dir / "peltemp.all"));
  EXPECT_EQ(s.history, "");
  std::vector<Frame> keys = Events(s, "key");
  ASSERT_EQ(keys.size(), 4u);
  for (const Frame& f : keys) {
    EXPECT_EQ(f.Row(3), "Number Of Records :  0    Current Record:  1");
    EXPECT_EQ(f.Row(5), "Name             :");
    EXPECT_EQ(f.Row(23).substr(0, 1), "\x18");
  }
  const Frame& end = s.frames.back();
  EXPECT_EQ(end.event, "exit");
  // The line break after the menu line scrolls the screen up by one row:
  // an empty line, then the text.
  EXPECT_EQ(end.Row(23), "");
  EXPECT_EQ(end.Row(24), "No More Records!");
}

TEST(EditorAcceptance, DeleteBlanksTheFieldsAndKeepsTheTail) {
  // Delete record 2, continue with Enter, Down, Up: record 2 shows blank
  // fields and the count stays 3; Escape leaves the blank record in place.
  Session s = RunEditor(kThree, std::string(kDown) + "d\r" + kDown + kUp + kEscape);
  EXPECT_EQ(s.status, 0);
  std::vector<Frame> keys = Events(s, "key");
  ASSERT_EQ(keys.size(), 6u);
  const Frame& confirm = keys[2];
  for (int r = 1; r <= 25; ++r) {
    std::string want = r == 12   ? std::string(32, ' ') + "Record Deleted!"
                       : r == 13 ? std::string(28, ' ') + "Press Enter To Continue . . ."
                                 : "";
    EXPECT_EQ(confirm.Row(r), want) << "row " << r;
  }
  EXPECT_EQ(confirm.row, 13);
  EXPECT_EQ(confirm.col, 59);
  const std::string blank_rec = BlankedRecord(kRec2);
  ExpectRecordScreen(keys[3], blank_rec, " 3 ", " 2 ");
  ExpectRecordScreen(keys[5], blank_rec, " 3 ", " 2 ");
  EXPECT_EQ(s.history, kRec1 + blank_rec + kRec3);
}

TEST(EditorAcceptance, EscapeAtTheDeleteConfirmationEndsAtTheNextUnlistedKey) {
  Session s = RunEditor(kThree, std::string("D") + kEscape + "x");
  EXPECT_EQ(s.status, 0);
  const Frame& end = s.frames.back();
  EXPECT_EQ(end.event, "exit");
  // The line break after the menu line scrolls the screen up by one row.
  EXPECT_EQ(end.Row(23), "");
  EXPECT_EQ(end.Row(24), "User End!");
  EXPECT_EQ(s.history.substr(0, 130), BlankedRecord(kRec1));

  // An arrow key in between forgets the Escape: x restarts instead, and an
  // Escape after that is an ordinary one.
  Session kept = RunEditor(kThree, std::string("D") + kEscape + kDown + "x" + kEscape);
  EXPECT_EQ(kept.status, 0);
  std::vector<Frame> keys = Events(kept, "key");
  ASSERT_EQ(keys.size(), 5u);
  ExpectRecordScreen(keys[4], BlankedRecord(kRec1), " 3 ", " 1 ");
  EXPECT_EQ(kept.frames.back().Row(17), "User End!");
}

TEST(EditorAcceptance, EditScreenPromptsAndStoredValues) {
  const std::string long_name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";  // 30
  const std::string city = "Here, \"there\" and ,";
  // Name, Date, Node, TimeOn, Minutes, Connect, Messages, Up, Down, Cps, City.
  const std::vector<std::string> entries = {long_name, "", "", "", "  7", "", "", "", "", "", city};
  std::string keys = std::string(kDown) + "e";
  for (const std::string& e : entries) keys += e + "\r";
  keys += "\r";  // Press Return!
  Session s = RunEditor(kThree, keys);
  std::vector<Frame> lines = Events(s, "line");
  ASSERT_EQ(lines.size(), 12u);

  // The first prompt: the title row with its blinking light cyan "!".
  const Frame& first = lines[0];
  EXPECT_EQ(first.Row(1), "Edit Mode: Record Number:  2        Return Saves The Field!");
  EXPECT_EQ(first.Attr(1, 59), 0x9B);
  EXPECT_EQ(first.Attr(1, 58), kNormal);
  EXPECT_EQ(first.Attr(2, 1), kNormal);
  EXPECT_EQ(first.Row(3), "Number Of Records :  3    Current Record:  2");
  EXPECT_EQ(first.Row(5), Trim("Name             : " + kRec2.substr(12, 25)));
  EXPECT_EQ(first.Row(6), "New Name         :");
  EXPECT_EQ(first.row, 6);
  EXPECT_EQ(first.col, 20);

  struct Prompt {
    int row, col;
  };
  const std::vector<Prompt> at = {{6, 20}, {9, 20},  {12, 20}, {15, 20}, {18, 20}, {6, 59},
                                  {9, 59}, {12, 60}, {15, 59}, {18, 59}, {21, 20}};
  // Each label stands before its prompt by the time the field is asked for.
  const std::vector<std::string> labels = {
      "New Name         : ", "New Date         : ", "New Node Number  : ", "New Time On      : ",
      "New Minutes Used : ", "New Connect Speed: ", "New Messages Left: ", "New Files Uploaded: ",
      "New Files Downl  : ", "New Characters   : ", "New City/State   : "};
  for (size_t i = 0; i < at.size(); ++i) {
    EXPECT_EQ(lines[i].row, at[i].row) << "prompt " << i;
    EXPECT_EQ(lines[i].col, at[i].col) << "prompt " << i;
    const int width = static_cast<int>(labels[i].size());
    EXPECT_EQ(lines[i].Text(at[i].row, at[i].col - width, width), labels[i]) << "prompt " << i;
  }

  const std::string stored_name = long_name.substr(0, 25);
  std::string want = kRec2;
  want.replace(12, 25, stored_name);
  want.replace(42, 4, Fit("  7", 4));
  want.replace(71, 30, Fit(city, 30));

  // The closing prompt: every label, echo and prompt where it belongs.
  const Frame& last = lines[11];
  const std::vector<std::string> rows = {
      "Edit Mode: Record Number:  2        Return Saves The Field!",
      "",
      "Number Of Records :  3    Current Record:  2",
      "",
      "Name             : " + kRec2.substr(12, 20) +
          "Connect          : " + Trim(want.substr(46, 8)),
      "New Name         : " + stored_name.substr(0, 20) +
          "New Connect Speed: " + Trim(want.substr(46, 8)),
      "",
      Trim("Date             : " + want.substr(3, 9) + std::string(11, ' ') +
           "Messages Left    : " + want.substr(54, 4)),
      Trim("New Date         : " + want.substr(3, 9) + std::string(11, ' ') +
           "New Messages Left: " + want.substr(54, 4)),
      "",
      Trim("Node Number      : " + want.substr(0, 3) + std::string(17, ' ') +
           "Files Uploaded    : " + want.substr(58, 4)),
      Trim("New Node Number  : " + want.substr(0, 3) + std::string(17, ' ') +
           "New Files Uploaded: " + want.substr(58, 4)),
      "",
      Trim("Time On System   : " + want.substr(37, 5) + std::string(15, ' ') +
           "Files Downloaded : " + want.substr(62, 4)),
      Trim("New Time On      : " + want.substr(37, 5) + std::string(15, ' ') +
           "New Files Downl  : " + want.substr(62, 4)),
      "",
      Trim("Minutes Used     : " + kRec2.substr(42, 4) + std::string(16, ' ') +
           "Characters Per   : " + want.substr(66, 5)),
      Trim("New Minutes Used : " + want.substr(42, 4) + std::string(16, ' ') +
           "New Characters   : " + want.substr(66, 5)),
      "",
      Trim("City/State       : " + kRec2.substr(71, 30)),
      Trim("New City/State   : " + want.substr(71, 30)),
      "",
      "Done! Press Return!",
      "",
      "",
  };
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(last.Row(r), rows[r - 1]) << "row " << r;
  EXPECT_EQ(last.row, 23);
  EXPECT_EQ(last.col, 20);

  EXPECT_EQ(s.history, kRec1 + want + kRec3);
  std::vector<Frame> keyframes = Events(s, "key");
  ASSERT_EQ(keyframes.size(), 3u);
  ExpectRecordScreen(keyframes[2], want, " 3 ", " 2 ");
}

TEST(EditorAcceptance, EditWithEnterEverywhereWritesTheRecordBack) {
  // Enter alone keeps every value: record 3, with marked reserved bytes, is
  // written back as it was, and the closing prompt shows what was kept.
  Session s = RunEditor(kThree, std::string(kUp) + "E" + std::string(12, '\r'));
  EXPECT_EQ(s.history, kThree);
  std::vector<Frame> lines = Events(s, "line");
  ASSERT_EQ(lines.size(), 12u);
  const Frame& done = lines[11];
  EXPECT_EQ(done.Row(5), "Name             : " + kRec3.substr(12, 20) +
                             "Connect          : " + Trim(kRec3.substr(46, 8)));
  EXPECT_EQ(done.Text(11, 40, 20), "Files Uploaded    : ");
  EXPECT_EQ(done.Row(20), Trim("City/State       : " + kRec3.substr(71, 30)));
  EXPECT_EQ(done.Row(21), Trim("New City/State   : " + kRec3.substr(71, 30)));
  EXPECT_EQ(done.Row(23), "Done! Press Return!");
  std::vector<Frame> keys = Events(s, "key");
  ASSERT_EQ(keys.size(), 3u);
  ExpectRecordScreen(keys[2], kRec3, " 3 ", " 3 ");

  // On an empty history record 1 grows the file by one record: the name
  // typed there, every other field blank.
  Session empty = RunEditor("", "EZed\r" + std::string(11, '\r'));
  ASSERT_EQ(empty.history.size(), 130u);
  RecordFields zed;
  zed.name = "Zed";
  EXPECT_EQ(empty.history.substr(0, 101), RecordBytes(zed).substr(0, 101));
  Session deleted = RunEditor("", "D\r");
  ASSERT_EQ(deleted.history.size(), 130u);
  EXPECT_EQ(deleted.history.substr(0, 101), std::string(101, ' '));
}

// ---- search ----------------------------------------------------------------

struct Hit {
  int record;
  int pos;
};

// One hit frame: the line with the piece in capitals, the record number, the
// search text, the second copy and the prompt, in the colours of the `index`th
// hit of the search.
void ExpectHit(const Frame& f, const std::string& rec, const std::string& text, Hit hit,
               int index) {
  SCOPED_TRACE("hit " + std::to_string(index));
  std::string line = SearchLine(rec);
  std::string upper = text;
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  std::string shown = line;
  shown.replace(hit.pos - 1, upper.size(), upper);
  EXPECT_EQ(f.Row(1), Trim(shown.substr(0, 80)));
  EXPECT_EQ(f.Row(2), Trim(shown.substr(80)));
  EXPECT_EQ(f.Row(3), "Record Number : " + std::to_string(hit.record));
  EXPECT_EQ(f.Row(4), "");
  EXPECT_EQ(f.Row(5), Trim("Search: " + upper));
  EXPECT_EQ(f.Row(6), "");
  EXPECT_EQ(f.Row(7), Trim(line.substr(0, 80)));
  EXPECT_EQ(f.Row(8), Trim(line.substr(80)));
  EXPECT_EQ(f.Row(9), "Enter To Continue OR (Q)uit Searching. . .");
  EXPECT_EQ(f.row, 9);
  EXPECT_EQ(f.col, 44);
  const int line_colour = index == 0 ? kNormal : kHot;
  const int text_colour = kHot;  // from the first hit on
  for (int i = 1; i <= 96; ++i) {
    int r = i <= 80 ? 1 : 2, c = i <= 80 ? i : i - 80;
    bool in_piece = i >= hit.pos && i < hit.pos + static_cast<int>(upper.size());
    EXPECT_EQ(f.Attr(r, c), in_piece ? kNormal : line_colour) << "position " << i;
    EXPECT_EQ(f.Attr(r + 6, c), text_colour) << "second copy position " << i;
  }
  EXPECT_EQ(f.Attr(3, 1), text_colour);
  EXPECT_EQ(f.Attr(5, 9), text_colour);
  EXPECT_EQ(f.Attr(9, 43), text_colour);
  EXPECT_EQ(f.Attr(9, 44), kNormal);
  EXPECT_EQ(f.Attr(25, 80), kNormal);
}

TEST(EditorAcceptance, SearchStopsAtEveryHitAndFinishes) {
  struct Case {
    std::string entry;  // as typed
    std::string text;   // the search text it gives
    std::vector<Hit> hits;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"  smith  ", "smith", {{1, 6}, {2, 6}}},
      {"xy03-1", "xy03-1", {{3, 24}}},          // end of Name, start of CallDate
      {"zorro", "zorro", {{3, 85}}},            // row 2, column 5
      {"\"99912 \"", "99912 ", {{3, 36}}},     // MinutesUsed, then Node
      {"ll", "ll", {{1, 81}, {2, 75}, {2, 76}}},  // overlapping; row 2
      {"ill", "ill", {{1, 80}, {2, 74}}},       // a piece that wraps to row 2
      {"230", "230", {}},                       // only in Cps
      {std::string(97, 'a'), std::string(97, 'a'), {}},
      // clang-format on
  };
  const std::vector<std::string> recs = {kRec1, kRec2, kRec3};
  for (const Case& c : cases) {
    SCOPED_TRACE("search '" + c.entry + "'");
    // From record 2; Enter at each hit and at the closing line.
    std::string keys =
        std::string(kDown) + "s" + c.entry + "\r" + std::string(c.hits.size(), '\r') + "\r";
    Session s = RunEditor(kThree, keys);
    EXPECT_EQ(s.status, 3);
    std::vector<Frame> lines = Events(s, "line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Row(1), "Searching Data Base: PELTEMP.ALL");
    EXPECT_EQ(lines[0].Row(2), "");
    EXPECT_EQ(lines[0].Row(3), "Search The Data Base For A String?");
    EXPECT_EQ(lines[0].Row(5), "Enter The String To Search For!");
    EXPECT_EQ(lines[0].row, 5);
    EXPECT_EQ(lines[0].col, 33);

    std::vector<Frame> keyframes = Events(s, "key");
    // record 1, record 2, the hits, the closing line, record 1 again
    ASSERT_EQ(keyframes.size(), 2 + c.hits.size() + 2);
    for (size_t i = 0; i < c.hits.size(); ++i)
      ExpectHit(keyframes[2 + i], recs[c.hits[i].record - 1], c.text, c.hits[i],
                static_cast<int>(i));
    const Frame& closing = keyframes[2 + c.hits.size()];
    EXPECT_EQ(closing.Row(9), "Searching . . .");
    EXPECT_EQ(closing.Row(10), c.hits.empty() ? "No Match Found" : "");
    if (c.hits.empty()) {
      EXPECT_EQ(closing.Attr(10, 1), kNormal);
    }
    EXPECT_EQ(closing.Row(11), "");
    EXPECT_EQ(closing.Row(12), "Finished. . .Return !");
    EXPECT_EQ(closing.row, 13);
    EXPECT_EQ(closing.col, 1);
    int colour = c.hits.empty() ? kNormal : kHot;
    EXPECT_EQ(closing.Attr(12, 1), colour);
    EXPECT_EQ(closing.Attr(9, 1), colour);
    // The finished search restarts the browser at record 1.
    ExpectRecordScreen(keyframes.back(), kRec1, " 3 ", " 1 ");
    EXPECT_EQ(keyframes.back().Attr(1, 1), kNormal);
    EXPECT_EQ(keyframes.back().Attr(23, 1), kHot);
  }
}

TEST(EditorAcceptance, SearchEndings) {
  // An empty text goes back to the same record.
  Session empty_text = RunEditor(kThree, std::string(kDown) + "S\r");
  std::vector<Frame> keys = Events(empty_text, "key");
  ASSERT_EQ(keys.size(), 3u);
  ExpectRecordScreen(keys[2], kRec2, " 3 ", " 2 ");

  // Q at a hit restarts at record 1 in the normal colours.
  Session quit = RunEditor(kThree, std::string(kDown) + "Szorro\rq");
  keys = Events(quit, "key");
  ASSERT_EQ(keys.size(), 4u);
  ExpectHit(keys[2], kRec3, "zorro", {3, 85}, 0);
  ExpectRecordScreen(keys[3], kRec1, " 3 ", " 1 ");
  EXPECT_EQ(keys[3].Attr(1, 1), kNormal);

  // An empty history: "No Match Found" on row 1, then the closing line, and
  // the fall-through ends the editor since record 1 lies beyond a count of 0.
  Session none = RunEditor("", "Sx\r\r");
  EXPECT_EQ(none.status, 0);
  keys = Events(none, "key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].Row(1), "No Match Found");
  EXPECT_EQ(keys[1].Attr(1, 1), kNormal);
  EXPECT_EQ(keys[1].row, 13);
  EXPECT_EQ(keys[1].Row(12), "Finished. . .Return !");
  for (int r = 2; r <= 11; ++r) EXPECT_EQ(keys[1].Row(r), "") << "row " << r;
  const Frame& end = none.frames.back();
  EXPECT_EQ(end.event, "exit");
  EXPECT_EQ(end.Row(13), "");
  EXPECT_EQ(end.Row(14), "No More Records!");

  // An Escape kept from a delete confirmation ends the editor after the search.
  Session esc = RunEditor(kThree, std::string("d") + kEscape + "Szorro\r\r\r");
  EXPECT_EQ(esc.status, 0);
  const Frame& esc_end = esc.frames.back();
  EXPECT_EQ(esc_end.Row(12), "Finished. . .Return !");
  EXPECT_EQ(esc_end.Row(13), "");
  EXPECT_EQ(esc_end.Row(14), "User End!");
}

// ---- packing and statistics ------------------------------------------------

TEST(EditorAcceptance, StatsPacksAndReportsTotals) {
  const std::vector<std::string> recs = {
      Record({"1", "03-11-26", "Ann", "09:15", " 12", "2400", " 1", " 0", " 3", " 230", "A"}, 'a'),
      Record({"2", "03-11-26", "Bob", "09:20", " -5", "9600", " -5", " 2", "abc", " 230", "B"},
             'b'),
      Record({"1", "03-11-26", " Dropped", "09:30", " 100", "2400", " 9", " 9", " 9", " 230", "C"},
             'c'),
      Record({"0", "03-11-26", "Cy", "09:40", "1227", "2400 ", "", "", "", "", ""}, 'd'),
      Record({"100", "03-11-26", "Di", "09:50", " 0", "300", "2", "1", "1", "", "D"}, 'e'),
      Record({"2", "03-11-26", "Ed", "10:00", "", "FAST", "x", "", "", "", ""}, 'f'),
  };
  std::string history;
  for (const std::string& r : recs) history += r;
  history += std::string(50, 'Z');  // a partial last record

  ScratchDir dir;
  WriteFile(dir / "peltemp.all", history);
  WriteFile(dir / "TEMPFILE.ALL", std::string(390, 'J'));  // an old copy
  ASSERT_EQ(chmod((dir / "peltemp.all").c_str(), 0640), 0);
  const Session s = RunEditor(dir, std::nullopt, "", {"stats"});
  EXPECT_EQ(s.status, 0);
  const std::vector<Frame>& frames = s.frames;
  ASSERT_EQ(frames.size(), 2u);
  const Frame& report = frames[0];
  EXPECT_EQ(report.event, "wait");
  const std::vector<std::string> rows = {"Statistics Last Collected At :  09:15:02 On 03-12-2026",
                                         "",
                                         "Total Callers Recorded:  5",
                                         "",
                                         "Total Minutes Used       :   1,234",
                                         "",
                                         "Total Calls For Node  1  :  1",
                                         "Total Calls For Node  2  :  2",
                                         "",
                                         "Number Of Different Nodes Statistics Collected On :  2",
                                         "",
                                         "Total 300     BPS Callers :  1",
                                         "Total 2400    BPS Callers :  2",
                                         "Total 9600    BPS Callers :  1",
                                         "",
                                         "Total Number Of Messages Left    :  3",
                                         "Total Number Of Files DOWNloaded :  4",
                                         "Total Number Of Files UPloaded   :  3",
                                         "",
                                         "Thanks For The Support!",
                                         "",
                                         "Press A Key Or Wait . . .",
                                         "",
                                         "",
                                         ""};
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(report.Row(r), rows[r - 1]) << "row " << r;
  EXPECT_EQ(report.Text(3, 1, 27), "Total Callers Recorded:  5 ");
  EXPECT_EQ(report.row, 23);
  EXPECT_EQ(report.col, 1);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(report.Attr(r, 1), kNormal) << "row " << r;
    EXPECT_EQ(report.Attr(r, 40), kNormal) << "row " << r;
  }
  // Sent to a file, the output keeps the report, the last screen that showed
  // text, though the program ends on a cleared screen.
  EXPECT_EQ(s.out.rfind("Statistics Last Collected At :  09:15:02 On 03-12-2026\n\n"
                        "Total Callers Recorded:  5\n",
                        0),
            0u)
      << s.out;
  EXPECT_NE(s.out.find("Press A Key Or Wait . . .\n"), std::string::npos);

  const Frame& end = frames[1];
  EXPECT_EQ(end.event, "exit");
  EXPECT_EQ(end.row, 1);
  EXPECT_EQ(end.col, 1);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(end.Row(r), "") << "row " << r;
    EXPECT_EQ(end.Attr(r, 1), 0x07) << "row " << r;
    EXPECT_EQ(end.Attr(r, 80), 0x07) << "row " << r;
  }

  EXPECT_EQ(s.history, recs[0] + recs[1] + recs[3] + recs[4] + recs[5]);
  EXPECT_FALSE(FileExists(dir / "tempfile.all"));
  EXPECT_FALSE(FileExists(dir / "TEMPFILE.ALL"));
  struct stat st {};
  ASSERT_EQ(stat((dir / "peltemp.all").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(EditorAcceptance, StatsTakeTheNumericValueOfEveryField) {
  // Exponents, hexadecimal and fractions count by their value; a fraction
  // is kept in the printed totals.
  const std::string history =
      Record({"1.6", "", "Fi", "", "1e3", "2.4E3", "1.5", " 0", " 0", "", ""}) +
      Record({"1E1", "", "Gu", "", "2e3", "&H960", "&H10", " 0", " 0", "", ""}) +
      Record({"&HA", "", "Ho", "", " 12.", "9600bps", "-1", " 0", " 0", "", ""});
  Session s = RunEditor(history, "", {"STATS"});
  ASSERT_FALSE(s.frames.empty());
  const Frame& report = s.frames[0];
  const std::vector<std::string> rows = {"Statistics Last Collected At :  09:15:02 On 03-12-2026",
                                         "",
                                         "Total Callers Recorded:  3",
                                         "",
                                         "Total Minutes Used       :   3,012",
                                         "",
                                         "Total Calls For Node  10  :  2",
                                         "",
                                         "Number Of Different Nodes Statistics Collected On :  1",
                                         "",
                                         "Total 2400    BPS Callers :  2",
                                         "Total 9600    BPS Callers :  1",
                                         "",
                                         "Total Number Of Messages Left    :  17.5",
                                         "Total Number Of Files DOWNloaded :  0",
                                         "Total Number Of Files UPloaded   :  0"};
  for (int r = 1; r <= 16; ++r) EXPECT_EQ(report.Row(r), rows[r - 1]) << "row " << r;
  EXPECT_EQ(s.history, history);
}

TEST(EditorAcceptance, StatsOfAnEmptyHistory) {
  // No history yet: it is created empty.
  ScratchDir dir;
  Session s = RunEditor(dir, std::nullopt, "", {"STATS"});
  EXPECT_EQ(s.status, 0);
  EXPECT_TRUE(FileExists(dir / "peltemp.all"));
  ASSERT_EQ(s.frames.size(), 2u);
  const std::vector<std::string> rows = {"Statistics Last Collected At :  09:15:02 On 03-12-2026",
                                         "",
                                         "Total Callers Recorded:  0",
                                         "",
                                         "Total Minutes Used       :       0",
                                         "",
                                         "",
                                         "Number Of Different Nodes Statistics Collected On :  0",
                                         "",
                                         "",
                                         "Total Number Of Messages Left    :  0",
                                         "Total Number Of Files DOWNloaded :  0",
                                         "Total Number Of Files UPloaded   :  0",
                                         "",
                                         "Thanks For The Support!",
                                         "",
                                         "Press A Key Or Wait . . ."};
  for (int r = 1; r <= 17; ++r) {
    EXPECT_EQ(s.frames[0].Row(r), rows[r - 1]) << "row " << r;
    EXPECT_EQ(s.frames[0].Attr(r, 1), kNormal) << "row " << r;
  }
  EXPECT_EQ(s.frames[0].row, 18);
  EXPECT_TRUE(s.history.empty());
}

TEST(EditorAcceptance, QuitFromTheBrowserPacksAwayADeletedRecord) {
  // Delete record 2; Q writes the progress text onto the record screen, then
  // the report of two callers; a key ends the wait at once.
  Session s = RunEditor(kThree, std::string(kDown) + "D\rQx");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.history, kRec1 + kRec3);
  std::vector<Frame> waits = Events(s, "wait");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].Row(3), "Total Callers Recorded:  2");
  EXPECT_EQ(waits[0].Row(5), "Total Minutes Used       :   1,011");
  EXPECT_EQ(waits[0].Row(7), "Total Calls For Node  1  :  1");
  EXPECT_EQ(waits[0].Row(8), "Total Calls For Node  12  :  1");
  EXPECT_EQ(waits[0].Row(10), "Number Of Different Nodes Statistics Collected On :  2");
  EXPECT_EQ(waits[0].Row(12), "Total 300     BPS Callers :  1");
  EXPECT_EQ(waits[0].Row(13), "Total 2400    BPS Callers :  1");
  EXPECT_EQ(waits[0].Row(15), "Total Number Of Messages Left    :  8");
  EXPECT_EQ(waits[0].Row(16), "Total Number Of Files DOWNloaded :  4");
  EXPECT_EQ(waits[0].Row(17), "Total Number Of Files UPloaded   :  1");
}

// ---- the error handler -------------------------------------------------------

TEST(EditorAcceptance, HeldHistoryEndsWithPermissionDenied) {
  for (const char* word : {"ALL", "STATS"}) {
    SCOPED_TRACE(word);
    ScratchDir dir;
    WriteFile(dir / "peltemp.all", kThree);
    Session s;
    {
      FileHolder logger(dir / "peltemp.all", Share::kDenyWrite);
      ASSERT_EQ(logger.code(), kGotReadWrite);
      s = RunEditor(dir, std::nullopt, kEscape, {word});
    }
    EXPECT_EQ(s.status, 2);
    const std::vector<Frame>& frames = s.frames;
    ASSERT_EQ(frames.size(), 1u);
    const Frame& end = frames[0];
    EXPECT_EQ(end.event, "exit");
    EXPECT_EQ(end.Row(10), " 70 Permission Denied");
    EXPECT_EQ(end.row, 11);
    EXPECT_EQ(end.col, 1);
    EXPECT_EQ(end.Attr(10, 2), kNormal);
    // The pass announces itself before its opens; no record was read.
    EXPECT_EQ(end.Row(17), std::string(word) == "STATS"
                               ? "Running Maintenance, Collecting Stats, Please Wait . . ."
                               : "");
    EXPECT_EQ(end.Row(19), "");
    EXPECT_EQ(s.history, kThree);
  }
}

}  // namespace
}  // namespace pel::test
