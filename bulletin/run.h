// PELMERGE's run: start-up, configuration (or its DEBUG dump), the bulletin,
// the trim when the history holds more than HowManyDaily records, and the
// end-of-run report.
//
// `args` are the program's arguments; the command line made of them (leading
// blanks removed, a-z in capitals) is the configuration file name, "/", the
// node, optionally DEBUG. A HowManyDaily (item 19) that is not wholly a
// number (none at all, or more than one: "1O", "12abc") ends the run with 13
// before any file is changed, so a typing mistake never empties the history;
// the surprising readings the run goes on with are warned about on stderr.
// Returns 0 at the normal end and after the dump;
// errors leave as PelError for the handler's report, the lock-wait limit as
// ProgramExit.
#ifndef PEL_BULLETIN_RUN_H_
#define PEL_BULLETIN_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "bulletin/handler.h"
#include "screen/console.h"

namespace pel::bulletin {

inline constexpr std::string_view kProgramName = "pelmerge";

int RunBulletin(Console& console, BulletinState& state, const std::vector<std::string>& args);

// A whole pelmerge run on this process's console, with its own state and
// handler: what its main runs, and what the logger's hand-over runs once its
// own console is finished. `held_stderr` are the lines for stderr that the
// program before held back from its painted screen; they are written first
// (held again while this screen is painted). Returns the exit status.
int RunBulletinProgram(const std::vector<std::string>& args, std::string_view held_stderr = {});

}  // namespace pel::bulletin

#endif  // PEL_BULLETIN_RUN_H_
