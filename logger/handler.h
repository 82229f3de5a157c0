// PELLOG's error handler and the run state it reports from.
//
// A refusal by another node (error 70) clears the screen, then waits as
// every node program does (WaitForOtherNode, node_handler.h, the waiting
// message ended " . . ."); a run that ends there does not hand over.
// Every other error is reported: an entry in WorkPath + "pellog.err" when
// ErrorLogSwitch is 1 (failures writing the log are retried briefly, then
// ignored), the table text at row 18, column 8, then StatusMessage, and the
// error with its file and reason on stderr; the exit status is 2.
#ifndef PEL_LOGGER_HANDLER_H_
#define PEL_LOGGER_HANDLER_H_

#include <string>

#include "base/errors.h"
#include "node/node_handler.h"
#include "screen/console.h"

namespace pel::logger {

inline constexpr std::string_view kStatusSomethingWrong = "Something Is Wrong With Your File(s)";
inline constexpr std::string_view kStatusDuplicate =
    "Previous Caller = This Caller, No Process Needed!";
inline constexpr std::string_view kStatusNormal = "Normal Termination";

struct LoggerState : NodeRunState {
  std::string caller_key;  // key of the record composed last, or empty
};

class LoggerHandler : public ErrorHandler {
 public:
  LoggerHandler(Console& console, LoggerState& state) : console_(console), state_(state) {}
  void OnLockRefused(const PelError& refusal) override;
  void OnLockRefusedAgain(const PelError& refusal) override;
  int Report(const PelError& error) override;
  // stderr and, when ErrorLogSwitch is 1, the log (ErrorLogNotice).
  void Notice(const PelError& problem) override;

 private:
  // The program's, made in main before the handler and living on after it.
  Console& console_;
  LoggerState& state_;
};

// The error-log entry for `number`: the caller key line (controls as "?"),
// the time line and the table text, each ending in CR LF.
std::string ErrorLogEntry(const LoggerState& state, int number, const LocalTime& now);

}  // namespace pel::logger

#endif  // PEL_LOGGER_HANDLER_H_
