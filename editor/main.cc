// PELMEND: the operator's editor for the all-nodes caller history.
#include "base/cli.h"
#include "base/errors.h"
#include "base/platform.h"
#include "editor/handler.h"
#include "editor/run.h"
#include "screen/console.h"

namespace {

// The first usage line starts right after the opening parenthesis because a raw string would keep
// a line break there. The name is also handed to the console in main.
constexpr pel::ProgramInfo kInfo = {"pelmend", R"(usage: pelmend ALL | STATS
       pelmend --help | --version

The history editor of the Pellomar last-callers suite, for the operator. It
works on peltemp.all in the current folder. ALL opens the record browser:
Up/Down one record, PgUp/PgDn ten, G go to, S search, D delete (blank),
E edit, R reload, Q pack the history and show statistics, Escape end.
STATS packs the history (blanked records dropped) and shows the statistics.
While the browser runs it holds peltemp.all: callers' loggers wait up to 50
seconds for it, then keep their calls in their pending files until a later
run can add them.

Environment:
  PEL_CHARSET=utf8|cp437|ascii  how the screen's characters are shown
  NO_COLOR            paint without colours
  PEL_STATS_WAIT_MS=N how long the statistics stay (default 5000)
  PEL_SCREEN_DUMP, PEL_NOW  for automation (docs/automation.md)

Exit status: 0 normal end, 1 empty command line (usage text), 2 error (reported on the screen and
on stderr), 3 input ended, 130 interrupted by Ctrl-C.

See pelmend(1).
)"};

}  // namespace

int main(int argc, char** argv) {
  return pel::ProgramMain(kInfo, argc, argv, [](const std::vector<std::string>& args) {
    // The order of these locals matters: the handler keeps a reference to this console, and
    // `installed` is given the handler's address. Destruction runs in reverse, so each goes before
    // what it refers to.
    std::unique_ptr<pel::Console> console =
        pel::Console::ForProcess(std::string(kInfo.name), /*needs_whole_screen=*/true);
    pel::editor::EditorHandler handler(*console);
    pel::ScopedErrorHandler installed(&handler);
    // The lambda promises an int but has no return statement; that works only because RunEditor is
    // [[noreturn]] and leaves by throwing, so no status comes from the lambda itself.
    return pel::RunProgram(*console, [&]() -> int { pel::editor::RunEditor(*console, args); });
  });
}
