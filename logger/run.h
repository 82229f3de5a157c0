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

#include <string>
#include <vector>

#include "common/config.h"
#include "common/console.h"
#include "logger/handler.h"

namespace pel::logger {

inline constexpr std::string_view kColumnHeader =
    " Date      Name              TimeOn  Min  SpeedOn    Msgs   U/L  D/L   CPS    ";

void ShowUsage(Screen& screen);
void ShowStatusScreen(Screen& screen, const ConfigValues& config);
void ShowClosingScreen(Screen& screen, float elapsed_seconds, std::string_view status_message);

// `args` are the program's arguments (argv[1..]).
int RunLogger(Console& console, LoggerState& state, const std::vector<std::string>& args);

}  // namespace pel::logger

#endif  // PEL_LOGGER_RUN_H_
