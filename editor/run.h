// PELMEND's run: start-up with the command word (the arguments joined, with
// leading blanks removed, in capitals, trailing blanks kept): "ALL" opens
// "PELTEMP.ALL" (matched without regard to case, created as "peltemp.all")
// with deny read and browses it; "STATS" packs and shows the statistics;
// anything else shows the usage lines and ends with status 1. A restart
// (R, unlisted keys, the end of a search) closes everything and runs
// start-up again: a loop here, so no number of restarts grows the stack.
// Every ending of the program is a thrown ProgramExit (0 for the ordinary
// endings); errors are thrown PelErrors for the handler. Never returns.
#ifndef PEL_EDITOR_RUN_H_
#define PEL_EDITOR_RUN_H_

#include <string>
#include <vector>

#include "screen/console.h"

namespace pel::editor {

[[noreturn]] void RunEditor(Console& console, const std::vector<std::string>& args);

}  // namespace pel::editor

#endif  // PEL_EDITOR_RUN_H_
