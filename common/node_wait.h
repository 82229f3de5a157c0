// Waiting for a file that another node holds, and writing the error logs:
// the parts PELLOG's and PELMERGE's handlers share.
//
// WaitForOtherNode is one refusal (error 70) of the run: WaitCount + 1, the
// program's waiting message at row 15, column 1 with a line break, the lock
// wait; the 50th refusal of the run, counted over all files and operations,
// prints "Waited Too Long, Aborting!" on the next line and ends the program
// (throws ProgramExit, status 2); an earlier one prints the count in the
// number print form on the next line and returns, so the refused operation
// is tried again. What comes before (PELLOG clears the screen, PELMERGE only
// breaks the line) is the caller's.
#ifndef PEL_COMMON_NODE_WAIT_H_
#define PEL_COMMON_NODE_WAIT_H_

#include <string_view>

#include "common/console.h"

namespace pel {

inline constexpr std::string_view kWaitedTooLong = "Waited Too Long, Aborting!";
inline constexpr int kMaxRefusals = 50;

void WaitForOtherNode(Console& console, float& wait_count, std::string_view message);

// Appends one entry to an error log. The log is a convenience for the
// operator: when it cannot be written (a missing WorkPath, another node
// writing) it is tried a few times and then given up, so that the report on
// the screen and the exit status always happen.
void AppendToLogPatiently(std::string_view name, std::string_view entry);

}  // namespace pel

#endif  // PEL_COMMON_NODE_WAIT_H_
