#include "logger/recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/config.h"
#include "common/console.h"
#include "common/screen.h"
#include "logger/handler.h"
#include "tests/support/support.h"

namespace pel::logger {
namespace {

TEST(NormaliseSpeedTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {" (2400) ", " 2400"},  {"(14400)", "14400"},  {"(300xyz)", "  300"},
      {" (2400E)", " 2400"},  {"(9600E) ", " 9600"}, {"(1200)", " 1200"},
      {"(4800", " 4800"},     {"7200E", " 7200"},    {"", ""},
      {"(", ""},              {" 28800 (", "28800"}, {"(19200E)", "19200"},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(NormaliseSpeed(raw), expected) << raw;
}

TEST(FoldNameCaseTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"JOHN SMITH ", "John Smith "},
      {"MARY ANN SMITH", "Mary Ann smith"},
      {"SYSOP ", "Sysop "},
      {"JOHN SMITH .", "John Smith ."},
      {"JOHN SMITH .\xfe", "John Smith .\xfe"},
      {"o'NEIL", "O'neil"},
      {" BLANK FIRST", " Blank first"},  // the first blank is at the start
      {"TRAILING ", "Trailing "},
      {"", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(FoldNameCase(name), expected) << name;
}

TEST(TidyCityTest, DropsOnlyALeadingParenAndBlank) {
  EXPECT_EQ(TidyCity(") AKRON, OH"), "AKRON, OH");
  EXPECT_EQ(TidyCity(" AKRON, OH "), " AKRON, OH ");
  EXPECT_EQ(TidyCity(")AKRON"), ")AKRON");
}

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

TEST(TransferRateTest, Table) {
  struct Case {
    float uploads, downloads, sum;
    std::string cps_text;
    float rate;
  };
  const Case cases[] = {
      {0, 2, 2501, "1501", 1250},  // 1000 and 1501 completed
      {0, 0, 210, " 210", 210},    // aborted only: the rate after its CPS=
      {0, 0, 0, "", 0},
      {1, 1, 3001, "2001", 1500},
      {3, 0, 100, " 90", 33},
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
  const std::string expected = std::string("1  ") + "03-12-26 " + "Carol White .            " +
                               "08:15" + " 37 " + " 9600   " + " 2  " + " 0  " + " 2  " +
                               " 1250" + "AKRON, OH" + std::string(21, ' ') +
                               std::string(29, '\0');
  EXPECT_EQ(std::string(record.view()), expected);
  EXPECT_EQ(record.CallerKey(), "1  Carol White .            08:15 37 ");
}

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
  test::ScopedSettings frozen([](Settings& s) { s.frozen_now = ParseLocalTime("2026-03-12T09:15:02.00"); });
  Screen screen;
  ShowCall(screen, Carol(), "1", 512);
  EXPECT_EQ(screen.RowText(4).substr(1, 78),
            " 03-12-26 CAROL WHITE        08:15   37    9600       2      0    2   1250    ");
  const std::string row24 = screen.RowText(24);
  EXPECT_EQ(row24.substr(0, 3), "   ");
  const std::string text = "1    CAROL WHITE     08:15     09:15   ( 37)    9600  ";
  EXPECT_EQ(row24.substr(3, text.size()), text);
  EXPECT_EQ(row24.substr(3 + text.size(), 5), " 512K");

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

TEST(LoggerHandlerTest, WaitCountsAndTheFiftiethRefusal) {
  test::ScopedSettings quick([](Settings& s) { s.lock_wait_ms = 1; });
  auto console = Console::ForKeys("pellog", "");
  LoggerState state;
  LoggerHandler handler(*console, state);
  const PelError refusal(kErrPermissionDenied);
  const std::string message = std::string(kWaitingText) + " . . .";
  for (int n = 1; n <= 3; ++n) {
    handler.OnLockRefused(refusal);
    const Screen& screen = console->screen();
    EXPECT_EQ(screen.RowText(15).substr(0, message.size()), message);
    EXPECT_EQ(screen.RowText(16).substr(0, 4), " " + std::to_string(n) + "  ");
    EXPECT_EQ(screen.RowText(14), std::string(80, ' '));
    EXPECT_EQ(screen.row(), 17);
  }
  for (int n = 4; n < kMaxRefusals; ++n) handler.OnLockRefused(refusal);
  try {
    handler.OnLockRefused(refusal);
    FAIL() << "the 50th refusal must end the run";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, kExitError);
  }
  EXPECT_EQ(console->screen().RowText(16).substr(0, kWaitedTooLong.size()), kWaitedTooLong);
}

TEST(LoggerHandlerTest, ReportWritesTheLogAndTheScreen) {
  test::ScopedSettings frozen([](Settings& s) { s.frozen_now = ParseLocalTime("2026-03-12T09:15:02.00"); });
  test::ScratchDir dir;
  auto console = Console::ForKeys("pellog", "");
  LoggerState state;
  state.config.error_log_switch = 1;
  state.config.work_path = dir.path() + "/";
  state.status_message = std::string(kStatusSomethingWrong);
  state.caller_key = std::string("1  Evil\x1b[2J\r\nName") + std::string(14, ' ') + "08:15 37 ";
  LoggerHandler handler(*console, state);
  EXPECT_EQ(handler.Report(PelError(kErrDiskFull)), kExitError);
  const std::string first_entry = test::ReadFile(dir / "pellog.err");
  EXPECT_EQ(first_entry,
            "This Caller Variable: 1  Evil?[2J??Name              08:15 37 \r\n"
            "09:15:02   On 03-12-2026    Error:  61 \r\n"
            "61 Disk Full\r\n");
  const Screen& screen = console->screen();
  EXPECT_EQ(screen.RowText(18).substr(7, 12), "61 Disk Full");
  EXPECT_EQ(screen.RowText(19).substr(0, kStatusSomethingWrong.size()), kStatusSomethingWrong);

  // Switch off, or a log that cannot be written: the screen report only.
  state.config.work_path = dir / "missing/";
  EXPECT_EQ(handler.Report(PelError(kErrDiskFull)), kExitError);
  state.config.error_log_switch = 10;
  state.config.work_path = dir.path() + "/";
  handler.Report(PelError(kErrDiskFull));
  EXPECT_EQ(test::ReadFile(dir / "pellog.err"), first_entry);
}

}  // namespace
}  // namespace pel::logger
