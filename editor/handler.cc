#include "editor/handler.h"

#include "common/cli.h"

namespace pel::editor {

void EditorHandler::OnLockRefused(const PelError& refusal) { throw refusal; }

int EditorHandler::Report(const PelError& error) {
  if (std::optional<std::string_view> text = LookupErrorText(error.number())) {
    Screen& s = console_.screen();
    s.MoveCursor(10, 2);
    s.PrintLine(*text);
  }
  ErrorLine(console_.program(), "", error.what());
  return kExitError;
}

}  // namespace pel::editor
