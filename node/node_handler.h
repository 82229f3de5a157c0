// What the error handlers of the two node programs, PELLOG and PELMERGE,
// share: the state of a run they report from, the waiting for a file that
// another node holds, and the error logs.
//
// WaitForOtherNode is one refusal (error 70) of the run: WaitCount + 1, the
// program's waiting message at row 15, column 1 with a line break, the lock
// wait; the 50th refusal of the run, counted over all files and operations,
// prints "Waited Too Long, Aborting!" on the next line and ends the program
// (throws ProgramExit, status 2); an earlier one prints the count in the
// number print form on the next line and returns, so the refused operation
// is tried again. What comes before (PELLOG clears the screen, PELMERGE only
// breaks the line) is the caller's.
//
// The lock wait is PEL_WAIT_MS long, but ends the moment the holder lets go
// (Console::LockWait). When the operation is refused once more after such
// an early end, ContinueWaitForOtherNode goes on with the rest of that wait,
// uncounted and with nothing new on the screen: a refusal is counted per
// wait of the full length, as many as a fixed wait would count, while the
// program goes on within moments of the release.
#ifndef PEL_NODE_NODE_HANDLER_H_
#define PEL_NODE_NODE_HANDLER_H_

#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/platform.h"
#include "node/config.h"
#include "screen/console.h"

namespace pel {

inline constexpr std::string_view kWaitedTooLong = "Waited Too Long, Aborting!";
inline constexpr int kMaxRefusals = 50;
// The waiting message, ended " . . ." by PELLOG and "..." by PELMERGE.
inline constexpr std::string_view kWaitingText =
    "Pellomar Performing Tasks On Another Node, Please Wait";

// What one node run knows that its handler needs.
struct NodeRunState {
  ConfigValues config;    // filled item by item as the file is read
  std::string node_text;  // for the stderr line; empty before the command line is split
  std::string status_message;
  float wait_count = 0;   // refusals in this run, never reset
  std::string held_file;  // the file the last refusal was about
};

void WaitForOtherNode(Console& console, NodeRunState& state, const PelError& refusal,
                      std::string_view message);

// For a refusal of the same operation after the handler returned: true when
// it went on with a wait that still had time (nothing counted), false when
// the refusal is a new one for WaitForOtherNode.
bool ContinueWaitForOtherNode(Console& console, const PelError& refusal);

// time + "   On " + date + "    Error: " + the number print form, CR LF.
std::string ErrorLogTimeLine(int number, const LocalTime& now);

// For an error the file system causes (73: a share that cannot keep a
// shared history safe, locks that fail) the log also says why, in one more
// line: "<file>: <reason>" CR LF (controls as "?"); empty for any other.
std::string ErrorLogReasonLine(const PelError& error);

// A notice (ErrorHandler::Notice) in an error log: the time line with its
// number, then "<file>: <reason>" CR LF (controls as "?").
std::string ErrorLogNotice(const PelError& problem, const LocalTime& now);

// Appends one entry to an error log. The log is a convenience for the
// operator: when it cannot be written (a missing WorkPath, another node
// writing, a link at its name) it is tried a few times and then given up,
// so that the report on the screen and the exit status always happen.
void AppendToLogPatiently(std::string_view name, std::string_view entry);

}  // namespace pel

#endif  // PEL_NODE_NODE_HANDLER_H_
