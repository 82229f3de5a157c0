// pelcheck's run: the command line, the checks of each node and of the nodes
// together, the findings printed as text or JSON Lines, and the status.
//
// The command line is one or more CONFIGFILE/NODE arguments, each split as
// pellog and pelmerge split theirs, and --json anywhere before "--". A wrong
// one writes a hint on stderr and gives status 2.
#ifndef PEL_CHECKER_RUN_H_
#define PEL_CHECKER_RUN_H_

#include <string>
#include <vector>

namespace pel::checker {

// Status 0 when nothing was found, 1 with warnings, 2 with errors (or a
// wrong command line). What is printed goes to *out.
int RunChecker(const std::vector<std::string>& args, std::string* out);

}  // namespace pel::checker

#endif  // PEL_CHECKER_RUN_H_
