// Delete and edit sessions through the pelmend binary. (The screens of both
// are checked from outside in acceptance_test.cc.)
#include <gtest/gtest.h>

#include "history/record.h"
#include "tests/editor/fixture.h"

namespace pel::test {
namespace {

// A record whose reserved bytes are not zero, to see them carried.
std::string WithReserved(std::string record) {
  for (size_t i = kReservedOffset; i < kRecordSize; ++i) record[i] = static_cast<char>(i);
  return record;
}

TEST(Delete, TwoDeletesEachWait) {
  ScratchDir dir;
  Session s = RunEditor(dir, Callers(2), std::string("d\rd\r") + kEscapeThenX);
  int waits = 0;
  for (const Frame& f : s.Keys()) waits += f.Text(12, 33, 15) == "Record Deleted!";
  EXPECT_EQ(waits, 2);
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
    input += kEscapeThenX;
    Session s = RunEditor(dir, history, input);
    ASSERT_EQ(s.history.size(), kRecordSize);
    CallerRecord after = CallerRecord::FromBytes(s.history);
    CallerRecord before = CallerRecord::FromBytes(history);
    before.SetField(c.field, c.stored);
    EXPECT_EQ(after, before) << c.typed;
    // The echo shows the stored value at full width.
    std::vector<Frame> lines = s.Frames("pelmend", "line");
    const Frame& next = lines.at(static_cast<size_t>(c.step) + 1);
    std::string value = after.FieldText(c.field);
    const std::vector<std::pair<int, int>> echo = {{6, 20},  {9, 20},  {12, 20}, {15, 20},
                                                   {18, 20}, {6, 59},  {9, 59},  {12, 60},
                                                   {15, 59}, {18, 59}, {21, 20}};
    auto [row, col] = echo[static_cast<size_t>(c.step)];
    EXPECT_EQ(next.Text(row, col, static_cast<int>(value.size())), value) << c.typed;
  }
}

}  // namespace
}  // namespace pel::test
