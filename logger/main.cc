// PELLOG, the caller logger: records the node's last call and hands over to
// the bulletin builder.
#include "base/cli.h"
#include "base/errors.h"
#include "base/platform.h"
#include "logger/handler.h"
#include "logger/run.h"
#include "screen/console.h"

namespace {

// The help text is a raw string: line breaks and blanks are kept as typed, and a closing
// parenthesis directly followed by a double quote would end it early. The option and the exit
// statuses it lists restate what RunLogger and the handler do, so they must change together.
constexpr pel::ProgramInfo kInfo = {"pellog", R"(usage: pellog [--catch-up] CONFIGFILE/NODE [DEBUG]
       pellog --help | --version

The caller logger of the Pellomar last-callers suite. The BBS runs it on a
node after each caller: it reads the node's caller log (CallerFile + node)
backwards, records the most recent acceptable call once in WorkPath +
peltemp.<node> and, when PeformPelDaily is 1, in WorkPath + peltemp.all,
then hands over to the pelmerge installed beside it, which rewrites the
bulletin. A command line ending in DEBUG shows the configuration and does
nothing else.

With --catch-up first, it records every finished call of the caller log
newer than the node's last record, oldest first and each once (the newest
call alone when that record is not in the log), so that calls of runs that
never happened or failed are not lost; pelwatch runs it so.

Environment:
  PEL_DRIVE_X=DIR     folder a DOS drive letter X: in the configuration stands for
  PEL_CHARSET=utf8|cp437|ascii  how the screen's characters are shown
  NO_COLOR            paint without colours
  PEL_SCREEN_DUMP, PEL_NOW, PEL_WAIT_MS  for automation (docs/automation.md)

Exit status: 0 normal end, 1 empty command line (usage text), 2 error
(reported on the screen, in pellog.err when ErrorLogSwitch is 1, and on
stderr), 130 interrupted by Ctrl-C. After the hand-over the status is
pelmerge's.

See pellog(1) and pelcfg(5).
)"};

}  // namespace

int main(int argc, char** argv) {
  return pel::ProgramMain(kInfo, argc, argv, [](const std::vector<std::string>& args) {
    // The order of these declarations matters: locals are destroyed in reverse, so the handler is
    // uninstalled first, and the state and console it refers to outlive it.
    std::unique_ptr<pel::Console> console = pel::Console::ForProcess(std::string(kInfo.name));
    pel::logger::LoggerState state;
    pel::logger::LoggerHandler handler(*console, state);
    pel::ScopedErrorHandler installed(&handler);
    // RunLogger fills the same state object that the handler holds by reference, so an error
    // thrown halfway is reported with the node, switches and status message set by then.
    return pel::RunProgram(*console, [&] { return pel::logger::RunLogger(*console, state, args); });
  });
}
