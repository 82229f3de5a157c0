#include "bulletin/handler.h"

#include "common/node_wait.h"
#include "common/text.h"

namespace pel::bulletin {

void MergeHandler::OnLockRefused(const PelError& /*refusal*/) {
  console_.screen().NewLine();
  WaitForOtherNode(console_, state_.wait_count, kMergeWaitText);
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
  if (IsOn(state_.config.error_log_switch)) WriteLog(number);
  return number == 0 ? kExitNormal : kExitError;
}

void MergeHandler::WriteLog(int number) {
  std::string entry;
  if (number != 0) {
    LocalTime now = Now();
    entry = TimeText(now) + "   On " + DateText(now) + "    Error: " +
            NumberPrintForm(static_cast<float>(number)) + "\r\n";
  }
  AppendToLogPatiently(state_.config.work_path + "pelmerge.err", entry);
}

}  // namespace pel::bulletin
