// The search line of a record, and search sessions through the pelmend
// binary. (The hits, their colours and the endings are checked from outside
// in acceptance_test.cc.)
#include <gtest/gtest.h>

#include "editor/search.h"
#include "history/record.h"
#include "tests/editor/fixture.h"

namespace pel::test {
namespace {

std::string Fixture() { return Caller("Ann Smith") + Caller("SMITH Jane") + Caller("Bob Jones"); }

TEST(SearchLine, FieldOrderAndWidth) {
  RecordFields fields;
  fields.node = "7";
  fields.name = "N";
  fields.minutes = " 42";
  fields.cps = "CPS";
  fields.city = "C";
  CallerRecord r = CallerRecord::FromBytes(RecordBytes(fields));
  std::string line = editor::SearchLine(r);
  ASSERT_EQ(line.size(), 96u);
  EXPECT_EQ(line.substr(0, 1), "N");
  EXPECT_EQ(line.substr(34, 7), " 42 7  ");
  EXPECT_EQ(line.substr(66, 1), "C");
  EXPECT_EQ(line.find("CPS"), std::string::npos);
}

TEST(Search, QuotedBlankAndQuit) {
  ScratchDir dir;
  Session s = RunEditor(dir, Fixture(), std::string(kDown) + "s\" \"\rq" + kEscapeThenX);
  std::vector<Frame> keys = s.Keys();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[2].Row(3), "Record Number : 1");
  EXPECT_EQ(keys[2].Row(5), "Search:");
  EXPECT_EQ(keys[3].Row(3), CountRow(" 3 ", " 1"));  // Q restarts at record 1
}

TEST(Search, RedoFromStartOnAComma) {
  ScratchDir dir;
  Session s = RunEditor(dir, Fixture(), "sa,b\rzzz\r\r" + std::string(kEscapeThenX));
  std::vector<Frame> lines = s.Frames("pelmend", "line");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Row(6), "Redo from start");
  EXPECT_EQ(lines[1].Row(7), "Enter The String To Search For!");
}

}  // namespace
}  // namespace pel::test
