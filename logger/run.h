// PELLOG's run: usage text, configuration, DEBUG dump, status screen, the
// journaled calls of earlier runs brought into the node history, the scan
// and record of the last call, the calls due for peltemp.all brought in,
// closing screen, and the hand-over to the bulletin builder, which runs as
// pelmerge runs with the same arguments unchanged (its screen, its handler,
// its error log), in this process: a call costs one program start, not two.
//
// Returns the exit status: the hand-over's, or 1 after the usage text and 0
// after the dump; errors leave as PelError for the handler's report, the
// lock-wait limit as ProgramExit.
#ifndef PEL_LOGGER_RUN_H_
#define PEL_LOGGER_RUN_H_

#include <functional>
#include <string>
#include <vector>

#include "logger/handler.h"
#include "node/config.h"
#include "screen/console.h"

namespace pel::logger {

inline constexpr std::string_view kColumnHeader =
    " Date      Name              TimeOn  Min  SpeedOn    Msgs   U/L  D/L   CPS    ";

void ShowUsage(Screen& screen);
void ShowStatusScreen(Screen& screen, const ConfigValues& config);
void ShowClosingScreen(Screen& screen, float elapsed_seconds, std::string_view status_message);

// The hand-over at the end of a run, which returns the exit status: by
// default the console is finished and the bulletin builder's run follows on
// the process's console. Tests and fuzzing pass another.
using HandOver = std::function<int(Console& console, const std::vector<std::string>& args)>;
int StartBulletinBuilder(Console& console, const std::vector<std::string>& args);

// `args` are the program's arguments (argv[1..]); a first argument
// `--catch-up` makes the run a catch-up (catch_up.h) and is not handed
// over.
int RunLogger(Console& console, LoggerState& state, const std::vector<std::string>& args,
              const HandOver& hand_over = StartBulletinBuilder);

}  // namespace pel::logger

#endif  // PEL_LOGGER_RUN_H_
