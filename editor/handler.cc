#include "editor/handler.h"

namespace pel::editor {

void EditorErrorHandler::OnLockRefused(const PelError& refusal) { throw refusal; }

int EditorErrorHandler::Report(const PelError& error) {
  if (std::optional<std::string_view> text = LookupErrorText(error.number())) {
    Screen& s = console_.screen();
    s.MoveCursor(10, 2);
    s.PrintLine(*text);
  }
  return kExitError;
}

}  // namespace pel::editor
