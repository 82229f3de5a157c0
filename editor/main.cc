// PELMEND: the operator's editor for the all-nodes caller history.
#include <string>

#include "common/config.h"
#include "common/console.h"
#include "common/errors.h"
#include "editor/browser.h"
#include "editor/handler.h"

int main(int argc, char** argv) {
  pel::Console console("pelmend");
  pel::editor::EditorErrorHandler handler(console);
  pel::InstallErrorHandler(&handler);
  const std::string word = pel::UpperCommandLine(pel::CommandTail(argc, argv));
  return pel::RunProgram(console, [&]() -> int { pel::editor::RunEditor(console, word); });
}
