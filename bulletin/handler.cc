/*
 * Turns the end of a run, whether by error or normally, into screen text, a log entry when the
 * switch is on, and an exit status. Both ends share ShowRunReport, which takes the status message
 * and elapsed time from the run state, so the run must set them before it ends or fails. A refused
 * lock takes another path, into a wait for the other node.
 */
#include "bulletin/handler.h"

#include "base/cli.h"
#include "text/datetime.h"
#include "text/number_text.h"

namespace pel::bulletin {
namespace {

std::string LogName(const BulletinState& state) { return state.config.work_path + "pelmerge.err"; }

}  // namespace

void BulletinHandler::OnLockRefused(const PelError& refusal) {
  console_.screen().NewLine();
  WaitForOtherNode(console_, state_, refusal, std::string(kWaitingText) + "...");
}

void BulletinHandler::OnLockRefusedAgain(const PelError& refusal) {
  // When the wait under way cannot be continued, a new one starts from the beginning, with its own
  // line break and waiting message.
  if (!ContinueWaitForOtherNode(console_, refusal)) OnLockRefused(refusal);
}

void ShowRunReport(Screen& screen, const BulletinState& state, int number) {
  screen.NewLine();
  screen.MoveCursor(20, 1);
  screen.Print(state.status_message);
  screen.Print(" . . . Error: ");
  screen.PrintLine(NumberPrintForm(static_cast<float>(number)));
  screen.NewLine();
  screen.Print("  Total Time: ");
  screen.PrintLine(FormatField("##.##", state.elapsed));
  if (auto text = LookupErrorText(number)) {
    screen.Print("  ");
    screen.PrintLine(*text);
  }
}

int BulletinHandler::Report(const PelError& error) {
  ShowRunReport(console_.screen(), state_, error.number());
  if (IsOn(state_.config.error_log_switch)) {
    AppendToLogPatiently(LogName(state_),
                         ErrorLogTimeLine(error.number(), Now()) + ErrorLogReasonLine(error));
  }
  // Written whatever the log switch says, so an error leaves a trace on stderr even when no log is
  // kept.
  console_.StderrLine(ErrorLineText(console_.program(), state_.node_text, error.what()));
  return kExitError;
}

// Leaves the screen and the run state alone and returns no status, so a run can report a problem
// here and go on.
void BulletinHandler::Notice(const PelError& problem) {
  if (IsOn(state_.config.error_log_switch)) {
    AppendToLogPatiently(LogName(state_), ErrorLogNotice(problem, Now()));
  }
  console_.StderrLine(ErrorLineText(console_.program(), state_.node_text, problem.what()));
}

int EndNormally(Console& console, const BulletinState& state) {
  ShowRunReport(console.screen(), state, 0);
  if (IsOn(state.config.error_log_switch)) AppendToLogPatiently(LogName(state), "");
  return kExitNormal;
}

}  // namespace pel::bulletin
