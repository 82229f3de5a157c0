/*
 * Counts the refusals of a held file and appends to the error log with a few retries. The caller
 * owns the count and must pass the same variable at each refusal, since the limit rests on it.
 */
#include "common/node_wait.h"

#include <chrono>
#include <thread>

#include "common/files.h"
#include "common/text.h"

namespace pel {

void WaitForOtherNode(Console& console, float& wait_count, std::string_view message) {
  Screen& screen = console.screen();
  wait_count += 1;
  screen.MoveCursor(15, 1);
  screen.PrintLine(message);
  console.LockWait();
  if (wait_count >= kMaxRefusals) {
    screen.PrintLine(kWaitedTooLong);
    throw ProgramExit{kExitError};
  }
  screen.PrintLine(NumberPrintForm(wait_count));
  console.Refresh();
}

void AppendToLogPatiently(std::string_view name, std::string_view entry) {
  constexpr int kTries = 5;
  constexpr auto kPause = std::chrono::milliseconds(20);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    try {
      AppendToLog(name, entry);
      return;
    } catch (const PelError&) {
      // Any PelError is tried again here, with at most four pauses, 80 ms in all.
      if (attempt + 1 < kTries) std::this_thread::sleep_for(kPause);
    }
  }
}

}  // namespace pel
