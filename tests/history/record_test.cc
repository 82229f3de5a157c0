// The caller record's byte layout and its stored forms.
#include "history/record.h"

#include <string>

#include <gtest/gtest.h>

namespace pel {
namespace {

// Pins the caller record's fixed byte layout by storing values and comparing the exact bytes that
// come back. The first test covers field positions, number and text forms; the second builds one
// record and follows its key and deleted state through blanking. Each step there relies on the
// fields set before it.
TEST(CallerRecord, LayoutAndStoredForms) {
  struct Case {
    Field field;
    size_t offset, width;
  };
  // The fields lie end to end, each offset being the previous offset plus width, and the last ends
  // at 71 + 30 = 101.
  const Case layout[] = {
      {Field::kNode, 0, 3},
      {Field::kCallDate, 3, 9},
      {Field::kName, 12, 25},
      {Field::kTimeOn, 37, 5},
      {Field::kMinutesUsed, 42, 4},
      {Field::kConnectSpeed, 46, 8},
      {Field::kMessagesLeft, 54, 4},
      {Field::kFilesUploaded, 58, 4},
      {Field::kFilesDownloaded, 62, 4},
      {Field::kCps, 66, 5},
      {Field::kCityState, 71, 30},
  };
  for (const Case& c : layout) {
    EXPECT_EQ(LayoutOf(c.field).offset, c.offset);
    EXPECT_EQ(LayoutOf(c.field).width, c.width);
  }

  struct Number {
    Field field;
    float value;
    const char* stored;
  };
  // A non-negative number takes a leading blank for its sign, then is padded or cut on the right:
  // 1000 becomes " 1000", and width 4 keeps " 100".
  const Number numbers[] = {
      {Field::kMinutesUsed, 5, " 5  "},    {Field::kMinutesUsed, 999, " 999"},
      {Field::kMinutesUsed, 1000, " 100"}, {Field::kMessagesLeft, 12, " 12 "},
      {Field::kCps, 12345, " 1234"},       {Field::kFilesUploaded, -5, "-5  "},
  };
  for (const Number& n : numbers) {
    CallerRecord r;
    r.SetNumberField(n.field, n.value);
    EXPECT_EQ(r.FieldText(n.field), n.stored) << n.value;
  }

  CallerRecord r;
  r.SetField(Field::kName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");  // 30 characters
  r.SetField(Field::kCityState, "Denver, CO");                 // 10 characters
  EXPECT_EQ(r.FieldText(Field::kName), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(r.FieldText(Field::kCityState), "Denver, CO" + std::string(20, ' '));
  // Storing a shorter text over a longer one leaves no rest behind.
  r.SetField(Field::kName, "AL");
  EXPECT_EQ(r.FieldText(Field::kName), "AL" + std::string(23, ' '));
  // Bytes 101 to 129 belong to no field, so storing fields must leave them zero.
  EXPECT_EQ(r.view().substr(101), std::string(29, '\0'));
}

TEST(CallerRecord, KeyDeletedAndBlanking) {
  CallerRecord r;
  EXPECT_TRUE(r.IsDeleted());
  r.SetField(Field::kNode, "1");
  r.SetField(Field::kName, "JOHN DOE");
  r.SetField(Field::kTimeOn, "09:15");
  r.SetNumberField(Field::kMinutesUsed, 12);
  r.SetField(Field::kCityState, "CITY");
  EXPECT_FALSE(r.IsDeleted());
  // The key joins node, name, time on and minutes at full width, 3 + 25 + 5 + 4 = 37; the city set
  // above stays out.
  EXPECT_EQ(r.CallerKey(), "1  JOHN DOE                 09:15 12 ");
  EXPECT_EQ(r.CallerKey().size(), 37u);
  // Offset 120 lies past the fields, so this mark shows that blanking stops at byte 101.
  r.bytes()[120] = 'x';
  r.BlankFields();
  EXPECT_TRUE(r.IsDeleted());
  EXPECT_EQ(r.view().substr(0, 101), std::string(101, ' '));
  EXPECT_EQ(r.bytes()[120], 'x');
}

}  // namespace
}  // namespace pel
