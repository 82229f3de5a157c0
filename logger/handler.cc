/*
 * Turns what goes wrong in a logger run into screen, log and stderr output. Lock refusals lead
 * into the wait shared with the other node programs, while Report and Notice write to stderr and,
 * when the switch is on, to pellog.err. All of it reads the run state that the logger fills in as
 * it goes, so a report reflects how far the run had come.
 */
#include "logger/handler.h"

#include "base/cli.h"
#include "base/strings.h"
#include "history/history.h"
#include "text/datetime.h"

namespace pel::logger {

void LoggerHandler::OnLockRefused(const PelError& refusal) {
  console_.screen().Clear();
  WaitForOtherNode(console_, state_, refusal, std::string(kWaitingText) + " . . .");
}

void LoggerHandler::OnLockRefusedAgain(const PelError& refusal) {
  // When the running wait is not continued, the refusal is handled like a first one, with the
  // screen cleared again.
  if (!ContinueWaitForOtherNode(console_, refusal)) OnLockRefused(refusal);
}

std::string ErrorLogEntry(const LoggerState& state, int number, const LocalTime& now) {
  // The key is empty until a call's record has been composed, which leaves the label alone on its
  // line.
  std::string entry = "This Caller Variable: " + ControlsAsQuestionMarks(state.caller_key) + "\r\n";
  entry += ErrorLogTimeLine(number, now);
  if (auto text = LookupErrorText(number)) entry += std::string(*text) + "\r\n";
  return entry;
}

int LoggerHandler::Report(const PelError& error) {
  Screen& screen = console_.screen();
  screen.MoveCursor(18, 8);
  if (IsOn(state_.config.error_log_switch)) {
    AppendToLogPatiently(state_.config.work_path + "pellog.err",
                         ErrorLogEntry(state_, error.number(), Now()) + ErrorLogReasonLine(error));
  }
  if (auto text = LookupErrorText(error.number())) screen.PrintLine(*text);
  screen.PrintLine(state_.status_message);
  console_.StderrLine(ErrorLineText(console_.program(), state_.node_text, error.what()));
  return kExitError;
}

void LoggerHandler::Notice(const PelError& problem) {
  if (IsOn(state_.config.error_log_switch)) {
    AppendToLogPatiently(state_.config.work_path + "pellog.err", ErrorLogNotice(problem, Now()));
  }
  console_.StderrLine(ErrorLineText(console_.program(), state_.node_text, problem.what()));
}

}  // namespace pel::logger
