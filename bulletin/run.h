// PELMERGE's run: start-up, configuration (or its DEBUG dump), the bulletin,
// the trim when the history holds more than HowManyDaily records, and the
// end-of-run report through the handler with error number 0.
//
// `command_line` is the command tail as the programs use it (leading blanks
// removed, a-z in capitals): configuration file name, "/", node, optionally
// DEBUG. Installs MergeHandler for the run and runs the body with
// pel::RunProgram; returns the exit status (0 normal end and dump, 2 after
// an error or "Waited Too Long, Aborting!").
#ifndef PEL_BULLETIN_RUN_H_
#define PEL_BULLETIN_RUN_H_

#include <string_view>

#include "common/console.h"

namespace pel::bulletin {

int RunPelMerge(Console& console, std::string_view command_line);

}  // namespace pel::bulletin

#endif  // PEL_BULLETIN_RUN_H_
