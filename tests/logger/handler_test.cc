// PELLOG's error handler: waiting for another node, and the report.
#include "logger/handler.h"

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "node/node_handler.h"
#include "screen/console.h"
#include "tests/support/support.h"
#include "text/datetime.h"

namespace pel::logger {
namespace {

TEST(LoggerHandlerTest, WaitCountsAndTheFiftiethRefusal) {
  // The handler is called kMaxRefusals times below, so the lock wait is cut to 1 ms to keep the
  // test short.
  test::ScopedSettings quick([](Settings& s) { s.lock_wait_ms = 1; });
  auto console = Console::ForKeys("pellog", "");
  LoggerState state;
  LoggerHandler handler(*console, state);
  const PelError refusal(kErrPermissionDenied);
  const std::string message = std::string(kWaitingText) + " . . .";
  for (int n = 1; n <= 3; ++n) {
    handler.OnLockRefused(refusal);
    const Screen& screen = console->screen();
    // Each refusal redraws the same rows: the count on row 16 goes from 1 to 3 in place, and the
    // cursor ends on row 17 each time.
    EXPECT_EQ(screen.RowText(15).substr(0, message.size()), message);
    EXPECT_EQ(screen.RowText(16).substr(0, 4), " " + std::to_string(n) + "  ");
    EXPECT_EQ(screen.RowText(14), std::string(80, ' '));
    EXPECT_EQ(screen.row(), 17);
  }
  // With the three refusals above, this brings the count to kMaxRefusals - 1, so the next call is
  // the one that must throw.
  for (int n = 4; n < kMaxRefusals; ++n) handler.OnLockRefused(refusal);
  try {
    handler.OnLockRefused(refusal);
    FAIL() << "the 50th refusal must end the run";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, kExitError);
  }
  // The final text takes over row 16, where the count stood.
  EXPECT_EQ(console->screen().RowText(16).substr(0, kWaitedTooLong.size()), kWaitedTooLong);
}

TEST(LoggerHandlerTest, ReportWritesTheLogAndTheScreen) {
  // The frozen clock supplies the 09:15:02 and 03-12-2026 expected in the log entry.
  test::ScopedSettings frozen(
      [](Settings& s) { s.frozen_now = ParseLocalTime("2026-03-12T09:15:02.00"); });
  test::ScratchDir dir;
  auto console = Console::ForKeys("pellog", "");
  LoggerState state;
  state.config.error_log_switch = 1;
  state.config.work_path = dir.path() + "/";
  state.status_message = std::string(kStatusSomethingWrong);
  // ESC, CR and LF each become one '?' in the log, so the name keeps its width and cannot break
  // the entry into extra lines.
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
  // The switch is still 1 here, so the missing directory alone stops the write, and the exit
  // status stays the same.
  EXPECT_EQ(handler.Report(PelError(kErrDiskFull)), kExitError);
  // The path is valid again, so only the switch value 10 can keep a second entry out of the file.
  // The handler must see this change to state made after its construction.
  state.config.error_log_switch = 10;
  state.config.work_path = dir.path() + "/";
  handler.Report(PelError(kErrDiskFull));
  EXPECT_EQ(test::ReadFile(dir / "pellog.err"), first_entry);
}

}  // namespace
}  // namespace pel::logger
