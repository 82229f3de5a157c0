#include "editor/handler.h"

#include <chrono>

#include "base/cli.h"

namespace pel::editor {

void EditorHandler::OnLockRefused(const PelError& refusal) {
  constexpr auto kGrace = std::chrono::milliseconds(250);
  constexpr auto kPause = std::chrono::milliseconds(25);
  Clock& clock = console_.clock();
  const Clock::TimePoint now = clock.Monotonic();
  if (!in_grace_ || now - first_refusal_ > std::chrono::seconds(2)) {
    in_grace_ = true;
    first_refusal_ = now;
  }
  // Past the grace every refusal is reported at once (also to an outer
  // retry of the same operation).
  if (now - first_refusal_ >= kGrace) throw refusal;
  clock.SleepFor(kPause);
}

int EditorHandler::Report(const PelError& error) {
  if (std::optional<std::string_view> text = LookupErrorText(error.number())) {
    Screen& s = console_.screen();
    s.MoveCursor(10, 2);
    s.PrintLine(*text);
  }
  ErrorLine(console_.program(), "", error.what());
  return kExitError;
}

void EditorHandler::Notice(const PelError& problem) {
  // Held until the terminal is restored, so that no paint wipes it.
  console_.StderrLine(ErrorLineText(console_.program(), "", problem.what()));
}

}  // namespace pel::editor
