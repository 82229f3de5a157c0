// Search sessions through the pelmend binary.
#include <gtest/gtest.h>

#include "common/screen.h"
#include "common/datetime.h"
#include "common/number_text.h"
#include "common/strings.h"
#include "editor/search.h"
#include "tests/editor/fixture.h"

namespace pel::test {
namespace {

const int kNormal = Attribute(15, 1);
const int kHot = Attribute(6, 1);

std::string Fixture() { return Caller("Ann Smith") + Caller("SMITH Jane") + Caller("Bob Jones"); }

TEST(SearchLine, FieldOrderAndWidth) {
  CallerRecord r = CallerRecord::FromBytes(
      Rec({{Field::kNode, "7"}, {Field::kMinutesUsed, " 42"}, {Field::kCps, "CPS"},
           {Field::kName, "N"}, {Field::kCityState, "C"}}));
  std::string line = editor::SearchLine(r);
  ASSERT_EQ(line.size(), 96u);
  EXPECT_EQ(line.substr(0, 1), "N");
  EXPECT_EQ(line.substr(34, 7), " 42 7  ");
  EXPECT_EQ(line.substr(66, 1), "C");
  EXPECT_EQ(line.find("CPS"), std::string::npos);
}

struct SearchCase {
  std::string label;
  std::string history;
  std::string typed;
  std::vector<std::pair<int, int>> hits;  // record, position
  std::string piece;                      // shown in capitals at each hit
};

TEST(Search, FindsEveryHit) {
  const std::string long_name = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::vector<SearchCase> cases = {
      {"case folded", Fixture(), "smith", {{1, 5}, {2, 1}}, "SMITH"},
      {"blanks dropped", Fixture(), "   smith  ", {{1, 5}, {2, 1}}, "SMITH"},
      {"across fields", Rec({{Field::kName, long_name}, {Field::kCallDate, "03-12-26"}}), "xy03-1",
       {{1, 24}}, "XY03-1"},
      {"minutes before node", Rec({{Field::kNode, "7"}, {Field::kMinutesUsed, " 42"}}), "42 7",
       {{1, 36}}, "42 7"},
      {"overlapping", Rec({{Field::kName, "aaaa"}}), "aa", {{1, 1}, {1, 2}, {1, 3}}, "AA"},
      {"on row 2", Rec({{Field::kCityState, std::string(18, 'c') + "zqz"}}), "zqz", {{1, 85}}, "ZQZ"},
      {"only in Cps", Rec({{Field::kName, "x"}, {Field::kCps, "7777"}}), "7777", {}, ""},
      {"longer than the line", Callers(2), std::string(97, 'a'), {}, ""},
      {"empty history", "", "smith", {}, ""},
  };
  for (const SearchCase& c : cases) {
    ScratchDir dir;
    std::string input = "s" + c.typed + "\r" + std::string(c.hits.size(), '\r') + "\r" + kEscape;
    Session s = RunEditor(dir, c.history, input);
    std::vector<Frame> keys = s.Keys();
    // An empty history ends after the search: record 1 lies beyond the count.
    const bool ends = c.history.empty();
    ASSERT_EQ(keys.size(), c.hits.size() + (ends ? 2 : 3)) << c.label;
    for (size_t i = 0; i < c.hits.size(); ++i) {
      const Frame& f = keys[i + 1];
      auto [record, pos] = c.hits[i];
      EXPECT_EQ(f.Row(3), "Record Number : " + std::to_string(record)) << c.label;
      EXPECT_EQ(f.Row(5), "Search: " + UpperCase(TrimBlanksLeft(TrimBlanksRight(c.typed))))
          << c.label;
      int row = pos <= 80 ? 1 : 2;
      int col = pos <= 80 ? pos : pos - 80;
      EXPECT_EQ(f.Text(row, col, static_cast<int>(c.piece.size())), c.piece) << c.label << i;
      EXPECT_EQ(f.Text(9, 1, 43), "Enter To Continue OR (Q)uit Searching. . . ") << c.label;
      EXPECT_EQ(f.row, 9);
      EXPECT_EQ(f.col, 44);
    }
    const Frame& end = keys[c.hits.size() + 1];
    EXPECT_EQ(end.Row(12), "Finished. . .Return !") << c.label;
    EXPECT_EQ(end.row, 13);
    if (c.hits.empty()) {
      int row = c.history.empty() ? 1 : 10;
      EXPECT_EQ(end.Row(row), "No Match Found") << c.label;
      EXPECT_EQ(end.Attr(row, 1), kNormal) << c.label;
    } else {
      EXPECT_EQ(end.Row(10), "") << c.label;
      EXPECT_EQ(end.Attr(12, 1), kHot) << c.label;
    }
    if (!c.history.empty()) {
      EXPECT_EQ(end.Text(9, 1, 16), "Searching . . . ") << c.label;
    }
    if (ends) {
      EXPECT_EQ(s.Last("exit").Row(14), "No More Records!") << c.label;
      continue;
    }
    // The browser starts again at record 1.
    EXPECT_EQ(keys.back().Row(1), "Currently Selected File: PELTEMP.ALL") << c.label;
    EXPECT_EQ(keys.back().Attr(1, 1), kNormal) << c.label;
  }
}

TEST(Search, PromptAndColours) {
  ScratchDir dir;
  Session s = RunEditor(dir, Fixture(), "ssmith\r\r\r\r" + std::string(kEscape));
  const Frame& ask = s.Last("line");
  EXPECT_EQ(ask.Row(1), "Searching Data Base: PELTEMP.ALL");
  EXPECT_EQ(ask.Row(2), "");
  EXPECT_EQ(ask.Row(3), "Search The Data Base For A String?");
  EXPECT_EQ(ask.Row(5), "Enter The String To Search For!");
  EXPECT_EQ(ask.col, 33);
  std::vector<Frame> keys = s.Keys();
  // First hit: all normal, the piece shows only by its capitals.
  EXPECT_EQ(keys[1].Text(1, 1, 12), "Ann SMITH   ");
  EXPECT_EQ(keys[1].Text(7, 1, 12), "Ann Smith   ");
  EXPECT_EQ(keys[1].Attr(1, 5), kNormal);
  EXPECT_EQ(keys[1].Attr(1, 1), kNormal);
  EXPECT_EQ(keys[1].Attr(3, 1), kHot);
  EXPECT_EQ(keys[1].Attr(9, 1), kHot);
  // Second hit: the line hot, the piece normal.
  EXPECT_EQ(keys[2].Attr(1, 1), kNormal);
  EXPECT_EQ(keys[2].Attr(1, 5), kNormal);
  EXPECT_EQ(keys[2].Attr(1, 6), kHot);
  EXPECT_EQ(keys[2].Attr(2, 16), kHot);
  // The 96 characters run on into row 2, columns 1 to 16.
  EXPECT_EQ(keys[2].Text(2, 1, 17), "L                ");
}

TEST(Search, QuotedBlankAndQuit) {
  ScratchDir dir;
  Session s = RunEditor(dir, Fixture(), std::string(kDown) + "s\" \"\rq" + kEscape);
  std::vector<Frame> keys = s.Keys();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[2].Row(3), "Record Number : 1");
  EXPECT_EQ(keys[2].Row(5), "Search:");
  EXPECT_EQ(keys[3].Row(3), CountRow(" 3 ", " 1"));  // Q restarts at record 1
}

TEST(Search, EmptyTextGoesBackToTheRecord) {
  ScratchDir dir;
  Session s = RunEditor(dir, Fixture(), std::string(kDown) + "s\r" + kEscape);
  std::vector<Frame> keys = s.Keys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2].Row(3), CountRow(" 3 ", " 2"));
}

TEST(Search, EndsTheProgramWhenTheDeleteTookEscape) {
  ScratchDir dir;
  Session s = RunEditor(dir, Fixture(), "d\x1bszzz\r\r");
  EXPECT_EQ(s.result.status, 0);
  const Frame& end = s.Last("exit");
  EXPECT_EQ(end.Row(14), "User End!");
}

TEST(Search, RedoFromStartOnAComma) {
  ScratchDir dir;
  Session s = RunEditor(dir, Fixture(), "sa,b\rzzz\r\r" + std::string(kEscape));
  std::vector<Frame> lines;
  for (const Frame& f : s.frames) {
    if (f.event == "line") lines.push_back(f);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Row(6), "Redo from start");
  EXPECT_EQ(lines[1].Row(7), "Enter The String To Search For!");
}

}  // namespace
}  // namespace pel::test
