// PELLOG's run: usage text, configuration, DEBUG dump, status screen, the
// journaled calls of earlier runs brought into the node history, the scan
// and record of the last call, the calls due for peltemp.all brought in,
// closing screen, and the hand-over to the `pelmerge` installed beside the
// running `pellog` (never one from the current directory), which gets the
// same arguments unchanged.
//
// Returns the exit status for the endings that do not hand over (1 after the
// usage text, 0 after the dump); errors leave as PelError for the handler's
// report, the lock-wait limit as ProgramExit.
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

// The hand-over at the end of a run: by default the console is finished and
// the `pelmerge` beside this program replaces it (53 when it is missing).
// Tests and fuzzing that run the logger in their own process pass another.
using HandOver = std::function<void(Console& console, const std::vector<std::string>& args)>;
[[noreturn]] void StartBulletinBuilder(Console& console, const std::vector<std::string>& args);

// `args` are the program's arguments (argv[1..]); a first argument
// `--catch-up` makes the run a catch-up (catch_up.h) and is not handed
// over. Returns what `hand_over` returns to (a hand-over by exec does not
// return).
int RunLogger(Console& console, LoggerState& state, const std::vector<std::string>& args,
              const HandOver& hand_over = StartBulletinBuilder);

}  // namespace pel::logger

#endif  // PEL_LOGGER_RUN_H_
