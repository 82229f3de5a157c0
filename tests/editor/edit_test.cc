// Delete and edit sessions through the pelmend binary.
#include <gtest/gtest.h>

#include "common/screen.h"
#include "tests/editor/fixture.h"

namespace pel::test {
namespace {

// A record whose reserved bytes are not zero, to see them carried.
std::string WithReserved(std::string record) {
  for (size_t i = kReservedOffset; i < kRecordSize; ++i) record[i] = static_cast<char>(i);
  return record;
}

TEST(Delete, BlanksFieldsAndKeepsTheCount) {
  ScratchDir dir;
  std::string history = WithReserved(Caller("Ann")) + Caller("Bob") + Caller("Cy");
  Session s = RunEditor(dir, history, std::string("d\r") + kDown + kUp + kEscape);
  std::vector<Frame> keys = s.Keys();
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[1].Text(12, 33, 15), "Record Deleted!");
  EXPECT_EQ(keys[1].Text(13, 29, 30), "Press Enter To Continue . . . ");
  EXPECT_EQ(keys[1].row, 13);
  EXPECT_EQ(keys[1].col, 59);
  const Frame& back = keys[4];
  EXPECT_EQ(back.Row(3), CountRow(" 3 ", " 1"));
  for (int row = 5; row <= 15; ++row) EXPECT_EQ(back.Row(row).size(), 18u) << row;
  // The eleven fields blank, the reserved bytes as they were.
  std::string expected = std::string(kReservedOffset, ' ') + history.substr(kReservedOffset);
  EXPECT_EQ(s.history, expected);
}

TEST(Delete, EscapeInTheConfirmationEndsAtTheNextUnlistedKey) {
  ScratchDir dir;
  // Escape then x: the x is the unlisted key.
  Session s = RunEditor(dir, Callers(3), "d\x1bx");
  EXPECT_EQ(s.result.status, 0);
  const Frame& end = s.Last("exit");
  // The line break after it scrolls the screen up by one row.
  EXPECT_EQ(end.Row(23), "");
  EXPECT_EQ(end.Row(24), "User End!");
  // An arrow key in between forgets it: the unlisted key restarts.
  Session t = RunEditor(dir, Callers(3), std::string("d\x1b") + kDown + "x" + kEscape);
  EXPECT_EQ(t.Keys().back().Row(3), CountRow(" 3 ", " 1"));
  EXPECT_EQ(t.Last("exit").Row(17), "User End!");
}

TEST(Delete, TwoDeletesEachWait) {
  ScratchDir dir;
  Session s = RunEditor(dir, Callers(2), std::string("d\rd\r") + kEscape);
  int waits = 0;
  for (const Frame& f : s.Keys()) waits += f.Text(12, 33, 15) == "Record Deleted!";
  EXPECT_EQ(waits, 2);
}

TEST(Edit, EnterEverywhereWritesTheRecordBackUnchanged) {
  ScratchDir dir;
  std::string history = Caller("Ann") + WithReserved(Caller("Bob")) + Caller("Cy");
  Session s = RunEditor(dir, history, std::string(kDown) + "e" + std::string(12, '\r') + kEscape);
  EXPECT_EQ(s.history, history);
  std::vector<Frame> lines;
  for (const Frame& f : s.frames) {
    if (f.event == "line") lines.push_back(f);
  }
  ASSERT_EQ(lines.size(), 12u);
  const Frame& first = lines[0];
  EXPECT_EQ(first.Row(1), "Edit Mode: Record Number:  2        Return Saves The Field!");
  EXPECT_EQ(first.Attr(1, 58), Attribute(15, 1));
  EXPECT_EQ(first.Attr(1, 59), Attribute(27, 1));
  EXPECT_EQ(first.Attr(2, 1), Attribute(15, 1));
  EXPECT_EQ(first.Row(3), CountRow(" 3 ", " 2"));
  EXPECT_EQ(first.Row(5), "Name             : Bob");
  EXPECT_EQ(first.Row(6), "New Name         :");
  EXPECT_EQ(first.row, 6);
  EXPECT_EQ(first.col, 20);
  // The prompt of each field where the table puts it.
  const std::vector<std::tuple<int, int, std::string>> prompts = {
      {6, 1, "New Name         : "},   {9, 1, "New Date         : "},
      {12, 1, "New Node Number  : "},  {15, 1, "New Time On      : "},
      {18, 1, "New Minutes Used : "},  {6, 40, "New Connect Speed: "},
      {9, 40, "New Messages Left: "},  {12, 40, "New Files Uploaded: "},
      {15, 40, "New Files Downl  : "}, {18, 40, "New Characters   : "},
      {21, 1, "New City/State   : "},
  };
  for (size_t i = 0; i < prompts.size(); ++i) {
    auto [row, col, text] = prompts[i];
    EXPECT_EQ(lines[i].Text(row, col, static_cast<int>(text.size())), text) << i;
    EXPECT_EQ(lines[i].row, row) << i;
    EXPECT_EQ(lines[i].col, col + static_cast<int>(text.size())) << i;
  }
  const Frame& done = lines[11];
  EXPECT_EQ(done.Row(5), "Name             : Bob" + std::string(17, ' ') + "Connect          : 2400");
  EXPECT_EQ(done.Text(11, 40, 20), "Files Uploaded    : ");
  EXPECT_EQ(done.Row(20), "City/State       : Springfield, IL");
  EXPECT_EQ(done.Row(21), "New City/State   : Springfield, IL");
  EXPECT_EQ(done.Row(23), "Done! Press Return!");
  EXPECT_EQ(s.Keys().back().Row(3), CountRow(" 3 ", " 2"));
}

TEST(Edit, TypedValuesAreStoredCutToTheField) {
  struct Case {
    int step;  // 0-based field order of the edit
    Field field;
    std::string typed;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {0, Field::kName, std::string(30, 'N'), std::string(25, 'N')},
      {0, Field::kName, " lead", " lead"},
      {10, Field::kCityState, "a, \"b\", c", "a, \"b\", c"},
      {4, Field::kMinutesUsed, "-5", "-5"},
      {9, Field::kCps, std::string(300, '9'), "99999"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string history = WithReserved(Caller("Ann"));
    std::string input = "e";
    for (int i = 0; i < 11; ++i) input += (i == c.step ? c.typed : "") + "\r";
    input += "\r";
    input += kEscape;
    Session s = RunEditor(dir, history, input);
    ASSERT_EQ(s.history.size(), kRecordSize);
    CallerRecord after = CallerRecord::FromBytes(s.history);
    CallerRecord before = CallerRecord::FromBytes(history);
    before.SetField(c.field, c.stored);
    EXPECT_EQ(after, before) << c.typed;
    // The echo shows the stored value at full width.
    std::vector<Frame> lines;
    for (const Frame& f : s.frames) {
      if (f.event == "line") lines.push_back(f);
    }
    const Frame& next = lines.at(static_cast<size_t>(c.step) + 1);
    std::string value = after.FieldText(c.field);
    const std::vector<std::pair<int, int>> echo = {{6, 20},  {9, 20},  {12, 20}, {15, 20},
                                                   {18, 20}, {6, 59},  {9, 59},  {12, 60},
                                                   {15, 59}, {18, 59}, {21, 20}};
    auto [row, col] = echo[static_cast<size_t>(c.step)];
    EXPECT_EQ(next.Text(row, col, static_cast<int>(value.size())), value) << c.typed;
  }
}

TEST(Edit, EmptyHistoryGetsOneRecord) {
  ScratchDir dir;
  Session s = RunEditor(dir, nullptr, "eZed\r" + std::string(11, '\r') + kEscape);
  ASSERT_EQ(s.history.size(), kRecordSize);
  EXPECT_EQ(CallerRecord::FromBytes(s.history).FieldText(Field::kName),
            "Zed                      ");
}

}  // namespace
}  // namespace pel::test
