#include "logger/handler.h"

#include <chrono>
#include <thread>

#include "common/config.h"
#include "common/files.h"
#include "common/text.h"

namespace pel::logger {

void LoggerHandler::OnLockRefused(const PelError& /*refusal*/) {
  Screen& screen = console_.screen();
  screen.MoveCursor(18, 8);
  screen.Clear();
  state_.wait_count += 1;
  screen.MoveCursor(15, 1);
  screen.PrintLine(kWaitMessage);
  console_.Refresh();
  console_.LockWait();
  if (state_.wait_count >= kMaxRefusals) {
    screen.PrintLine(kWaitedTooLong);
    throw ProgramExit{kExitError};
  }
  screen.PrintLine(NumberPrintForm(state_.wait_count));
  console_.Refresh();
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
  // The log is a convenience for the operator: a log that cannot be written
  // (missing WorkPath, another node writing) must not stop the report.
  constexpr int kTries = 3;
  const std::string name = state_.work_path + "pellog.err";
  const std::string entry = number != 0 ? ErrorLogEntry(state_, number) : std::string();
  for (int attempt = 0; attempt < kTries; ++attempt) {
    try {
      AppendToLog(name, entry);
      return;
    } catch (...) {
      if (attempt + 1 < kTries) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

int LoggerHandler::Report(const PelError& error) {
  Screen& screen = console_.screen();
  screen.MoveCursor(18, 8);
  if (state_.config_read && IsOn(state_.error_log_switch)) {
    WriteErrorLog(error.number());
  }
  if (auto text = LookupErrorText(error.number())) {
    screen.PrintLine(*text);
  }
  screen.PrintLine(state_.status_message);
  return kExitError;
}

}  // namespace pel::logger
