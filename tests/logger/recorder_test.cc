// Record composition: the stored forms of a call's fields, the record's
// bytes, and the call's rows on the status screen.
#include "logger/recorder.h"

#include <gtest/gtest.h>

#include <string>

#include "node/config.h"
#include "screen/screen.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"
#include "text/datetime.h"

namespace pel::logger {
namespace {

// The digits come out right-aligned in five columns, whatever stands around them: "(300xyz)" gives
// two blanks and 300. Text without a digit gives an empty string, not five blanks.
TEST(NormaliseSpeedTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      // clang-format off
      {" (2400) ", " 2400"},  {"(14400)", "14400"},  {"(300xyz)", "  300"},
      {" (2400E)", " 2400"},  {"(9600E) ", " 9600"}, {"(1200)", " 1200"},
      {"(4800", " 4800"},     {"7200E", " 7200"},    {"", ""},
      {"(", ""},              {" 28800 (", "28800"}, {"(19200E)", "19200"},
      // clang-format on
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(NormaliseSpeed(raw), expected) << raw;
}

// The first character and the one after the first blank become capitals and all other letters are
// lowered, so the third word of "MARY ANN SMITH" ends up as "smith". The marks "." and byte 254
// pass through unchanged.
TEST(FoldNameCaseTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      // clang-format off
      {"JOHN SMITH ", "John Smith "},
      {"MARY ANN SMITH", "Mary Ann smith"},
      {"SYSOP ", "Sysop "},
      {"JOHN SMITH .", "John Smith ."},
      {"JOHN SMITH .\xfe", "John Smith .\xfe"},
      {"o'NEIL", "O'neil"},
      {" BLANK FIRST", " Blank first"},  // the first blank is at the start
      {"TRAILING ", "Trailing "},
      {"", ""},
      // clang-format on
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(FoldNameCase(name), expected) << name;
}

// Both characters must be there, in that order; a lone blank or a lone paren stays.
TEST(TidyCityTest, DropsOnlyALeadingParenAndBlank) {
  EXPECT_EQ(TidyCity(") AKRON, OH"), "AKRON, OH");
  EXPECT_EQ(TidyCity(" AKRON, OH "), " AKRON, OH ");
  EXPECT_EQ(TidyCity(")AKRON"), ")AKRON");
}

// A dot marks an abnormal end, and byte 254 comes after it for password failures, where three are
// enough and two are not. Each mark has its own setting. The abnormal check at 2 gives no dot, so
// it is not a plain test for nonzero.
TEST(MarksTest, AbnormalEndAndPasswordFailures) {
  struct Case {
    bool abnormal;
    float failures, check_abnormal, password_mark;
    std::string name;
  };
  const Case cases[] = {
      {true, 0, 1, 1, "JOHN SMITH ."},     {true, 0, 2, 1, "JOHN SMITH "},
      {false, 3, 1, 1, "JOHN SMITH \xfe"}, {false, 2, 1, 1, "JOHN SMITH "},
      {true, 5, 1, 1, "JOHN SMITH .\xfe"}, {false, 3, 1, 0, "JOHN SMITH "},
  };
  for (const Case& c : cases) {
    CallSummary call;
    call.raw_name = "JOHN SMITH ";
    call.abnormal_exit = c.abnormal;
    call.password_failures = c.failures;
    ConfigValues config;
    config.check_for_abnorm_exit = c.check_abnormal;
    config.password_fail_mark = c.password_mark;
    EXPECT_EQ(MarkedName(call, config), c.name);
  }
}

// The sum is divided by uploads plus downloads and made whole: 2501 / 2 = 1250.5 gives 1250, and
// 100 / 3 gives 33. With no completed transfer the number in cps_text is taken instead, so nothing
// is divided by zero.
TEST(TransferRateTest, Table) {
  struct Case {
    float uploads, downloads, sum;
    std::string cps_text;
    float rate;
  };
  const Case cases[] = {
      {0, 2, 2501, "1501", 1250},  // 1000 and 1501 completed
      {0, 0, 210, " 210", 210},    // aborted only: the rate after its CPS=
      {0, 0, 0, "", 0},           {1, 1, 3001, "2001", 1500}, {3, 0, 100, " 90", 33},
  };
  for (const Case& c : cases) {
    CallSummary call;
    call.upload_count = c.uploads;
    call.download_count = c.downloads;
    call.cps_sum = c.sum;
    call.cps_text = c.cps_text;
    EXPECT_EQ(TransferRate(call), c.rate) << c.sum;
  }
}

// Holds the raw texts from before the speed, name and city are tidied. Its abnormal end shows as a
// dot only where the configuration asks for it.
CallSummary Carol() {
  CallSummary call;
  call.date_text = "03-12-26";
  call.time_on_text = "08:15";
  call.raw_name = "CAROL WHITE ";
  call.raw_city = ") AKRON, OH";
  call.raw_speed = "(9600E) ";
  call.minutes = 37;
  call.message_count = 2;
  call.download_count = 2;
  call.cps_sum = 2501;
  call.cps_text = "1000";
  call.abnormal_exit = true;
  return call;
}

TEST(ComposeRecordTest, ExactBytes) {
  ConfigValues config;
  config.check_for_abnorm_exit = 1;
  const CallerRecord record = ComposeRecord(Carol(), "1", config);
  const std::string expected = test::RecordBytes({"1", "03-12-26", "Carol White .", "08:15", " 37",
                                                  " 9600", " 2", " 0", " 2", " 1250", "AKRON, OH"});
  EXPECT_EQ(std::string(record.view()), expected);
  // The key is node, name, time on and minutes in field widths of 3, 25, 5 and 4. The date is not
  // part of it.
  EXPECT_EQ(record.CallerKey(), "1  Carol White .            08:15 37 ");
}

// A number's text begins with a blank and is cut at the right to fit its field: " 1234" in four
// columns becomes " 123".
TEST(ComposeRecordTest, LargeValuesAreCutAndRateZeroIsStored) {
  CallSummary call = Carol();
  call.minutes = 1234;
  call.message_count = 1000;
  call.download_count = 0;
  call.cps_sum = 0;
  call.cps_text = "";
  const CallerRecord record = ComposeRecord(call, "12", ConfigValues{});
  EXPECT_EQ(record.FieldText(Field::kMinutesUsed), " 123");
  EXPECT_EQ(record.FieldText(Field::kMessagesLeft), " 100");
  EXPECT_EQ(record.FieldText(Field::kCps), " 0   ");
  EXPECT_EQ(record.FieldText(Field::kName), "Carol White              ");
}

TEST(ShowCallTest, Rows4And24) {
  // Row 24 shows the current time beside the time on, so the clock is held at 09:15.
  test::ScopedSettings frozen(
      [](Settings& s) { s.frozen_now = ParseLocalTime("2026-03-12T09:15:02.00"); });
  Screen screen;
  ShowCall(screen, Carol(), "1", 512);
  EXPECT_EQ(screen.RowText(4).substr(1, 78),
            " 03-12-26 CAROL WHITE        08:15   37    9600       2      0    2   1250    ");
  const std::string row24 = screen.RowText(24);
  EXPECT_EQ(row24.substr(0, 3), "   ");
  const std::string text = "1    CAROL WHITE     08:15     09:15   ( 37)    9600  ";
  EXPECT_EQ(row24.substr(3, text.size()), text);
  EXPECT_EQ(row24.substr(3 + text.size(), 5), " 512K");

  // A rate of 0 leaves the CPS column blank on the screen, while ComposeRecord stores " 0   " for
  // the same call.
  CallSummary idle = Carol();
  idle.download_count = 0;
  idle.cps_sum = 0;
  idle.cps_text = "";
  Screen second;
  ShowCall(second, idle, "1", 7);
  EXPECT_EQ(second.RowText(4).substr(1, 76),
            " 03-12-26 CAROL WHITE        08:15   37    9600       2      0    0         ");
  EXPECT_EQ(second.row(), 5);
}

}  // namespace
}  // namespace pel::logger
