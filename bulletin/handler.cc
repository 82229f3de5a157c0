#include "bulletin/handler.h"

#include <chrono>
#include <thread>

#include "common/files.h"
#include "common/text.h"

namespace pel {
namespace {

constexpr int kLogAttempts = 5;
constexpr auto kLogRetryPause = std::chrono::milliseconds(20);

}  // namespace

void MergeHandler::OnLockRefused(const PelError& /*refusal*/) {
  Screen& screen = console_.screen();
  screen.NewLine();
  state_.wait_count += 1;
  screen.MoveCursor(15, 1);
  screen.PrintLine(kMergeWaitText);
  console_.LockWait();
  if (state_.wait_count >= kMaxRefusals) {
    screen.PrintLine(kWaitedTooLong);
    throw ProgramExit{kExitError};
  }
  screen.PrintLine(NumberPrintForm(state_.wait_count));
  console_.Refresh();
}

int MergeHandler::Report(const PelError& error) {
  Screen& screen = console_.screen();
  int number = error.number();
  screen.NewLine();
  screen.MoveCursor(20, 1);
  screen.Print(state_.status_message);
  screen.Print(" . . . Error: ");
  screen.PrintLine(NumberPrintForm(static_cast<float>(number)));
  screen.NewLine();
  screen.Print("  Total Time: ");
  screen.PrintLine(FormatField("##.##", state_.elapsed));
  if (auto text = LookupErrorText(number)) {
    screen.Print("  ");
    screen.PrintLine(*text);
  }
  if (state_.config_read && IsOn(state_.config.error_log_switch)) WriteLog(number);
  return number == 0 ? kExitNormal : kExitError;
}

void MergeHandler::WriteLog(int number) {
  std::string entry;
  if (number != 0) {
    LocalTime now = Now();
    entry = TimeText(now) + "   On " + DateText(now) + "    Error: " +
            NumberPrintForm(static_cast<float>(number)) + "\r\n";
  }
  // Another node may be writing the log, or WorkPath may be missing: a few
  // tries, then the report goes on without the entry.
  for (int attempt = 0; attempt < kLogAttempts; ++attempt) {
    try {
      AppendToLog(state_.config.work_path + "pelmerge.err", entry);
      return;
    } catch (const PelError&) {
      std::this_thread::sleep_for(kLogRetryPause);
    }
  }
}

}  // namespace pel
