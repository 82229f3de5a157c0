#include "logger/handler.h"

#include "common/config.h"
#include "common/node_wait.h"
#include "common/text.h"

namespace pel::logger {

void LoggerHandler::OnLockRefused(const PelError& /*refusal*/) {
  Screen& screen = console_.screen();
  screen.MoveCursor(18, 8);
  screen.Clear();
  WaitForOtherNode(console_, state_.wait_count, kWaitMessage);
}

std::string ErrorLogEntry(const LoggerState& state, int number) {
  const LocalTime now = Now();  // one reading for the whole entry
  std::string entry = "This Caller Variable: " + ControlsAsQuestionMarks(state.caller_key) + "\r\n";
  entry += TimeText(now) + "   On " + DateText(now) + "    Error: " +
           NumberPrintForm(static_cast<float>(number)) + "\r\n";
  if (auto text = LookupErrorText(number)) {
    entry += std::string(*text) + "\r\n";
  }
  return entry;
}

void LoggerHandler::WriteErrorLog(int number) {
  AppendToLogPatiently(state_.config.work_path + "pellog.err",
                       number != 0 ? ErrorLogEntry(state_, number) : std::string());
}

int LoggerHandler::Report(const PelError& error) {
  Screen& screen = console_.screen();
  screen.MoveCursor(18, 8);
  if (IsOn(state_.config.error_log_switch)) {
    WriteErrorLog(error.number());
  }
  if (auto text = LookupErrorText(error.number())) {
    screen.PrintLine(*text);
  }
  screen.PrintLine(state_.status_message);
  return kExitError;
}

}  // namespace pel::logger
