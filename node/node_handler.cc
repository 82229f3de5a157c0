/*
 * Turns refused file operations into counted waits, and errors into log text.
 * ContinueWaitForOtherNode is asked first about a refusal; when it returns false, WaitForOtherNode
 * counts a new one. Both pass the holder to the console, which keeps the unfinished wait between
 * the calls, while the count lives in NodeRunState. The log functions only build strings;
 * AppendToLogPatiently does the writing.
 */
#include "node/node_handler.h"

#include <chrono>

#include "base/cli.h"
#include "base/strings.h"
#include "files/text_file.h"
#include "text/datetime.h"
#include "text/number_text.h"

namespace pel {

void WaitForOtherNode(Console& console, NodeRunState& state, const PelError& refusal,
                      std::string_view message) {
  Screen& screen = console.screen();
  state.wait_count += 1;
  state.held_file = refusal.path();
  screen.MoveCursor(15, 1);
  screen.PrintLine(message);
  console.LockWait(refusal.holder_wait().get());
  // Tested after the wait, so the 50th refusal still gets its wait before the run ends; the 49th
  // prints 49 and returns.
  if (state.wait_count >= kMaxRefusals) {
    screen.PrintLine(kWaitedTooLong);
    console.StderrLine(
        ErrorLineText(console.program(), state.node_text,
                      std::string(kWaitedTooLong) + ": " +
                          (state.held_file.empty() ? std::string("a file") : state.held_file) +
                          " stayed held by another program"));
    throw ProgramExit{kExitError};
  }
  screen.PrintLine(NumberPrintForm(state.wait_count));
  console.Refresh();
}

bool ContinueWaitForOtherNode(Console& console, const PelError& refusal) {
  return console.ContinueLockWait(refusal.holder_wait().get());
}

std::string ErrorLogTimeLine(int number, const LocalTime& now) {
  return TimeText(now) + "   On " + DateText(now) +
         "    Error: " + NumberPrintForm(static_cast<float>(number)) + "\r\n";
}

namespace {

// With an empty path the line is the reason alone, without a leading ": ".
std::string ReasonLine(const PelError& error) {
  std::string line = error.path().empty() ? error.reason() : error.path() + ": " + error.reason();
  return ControlsAsQuestionMarks(line) + "\r\n";
}

}  // namespace

std::string ErrorLogReasonLine(const PelError& error) {
  if (error.number() != kErrFeatureUnavailable || error.reason().empty()) return {};
  return ReasonLine(error);
}

std::string ErrorLogNotice(const PelError& problem, const LocalTime& now) {
  return ErrorLogTimeLine(problem.number(), now) + ReasonLine(problem);
}

void AppendToLogPatiently(std::string_view name, std::string_view entry) {
  constexpr int kTries = 5;
  constexpr auto kPause = std::chrono::milliseconds(20);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    try {
      AppendToLog(name, entry);
      return;
    } catch (const PelError& e) {
      // Only another writer is worth waiting for.
      if (e.number() != kErrPermissionDenied) return;
      // No pause follows the last try, so five refused tries sleep four times, 80 ms in all.
      if (attempt + 1 < kTries) SystemClock().SleepFor(kPause);
    }
  }
}

}  // namespace pel
