// PELMERGE's error handler and the state of one run that it reports on.
//
// OnLockRefused (error 70, another node holds a file): a line break at the
// cursor, WaitCount + 1 (the screen is not cleared), at row 15, column 1
// "Pellomar Performing Tasks On Another Node, Please Wait..." and a line
// break, the lock wait; at the 50th refusal of the run "Waited Too Long,
// Aborting!" on the next line and the end (ProgramExit, status 2); otherwise
// WaitCount in the number print form on the next line, and the refused
// operation is tried again.
//
// Report (every other error, and error 0 at the normal end): a line break at
// the cursor; at row 20, column 1 StatusMessage + " . . . Error: " + the
// number print form of the error number; an empty line; "  Total Time: " +
// the elapsed seconds by "##.##" (0 before the end of the work); two blanks
// and the ErrorTable text, if there is one. When ErrorLogSwitch is 1, appends
// time + "   On " + date + "    Error: " + number to WorkPath +
// "pelmerge.err" (for error 0 the log is only created, empty); a failure
// writing the log is retried briefly and then ignored, so the report and the
// exit status always happen. Returns 0 for error 0, else 2.
#ifndef PEL_BULLETIN_HANDLER_H_
#define PEL_BULLETIN_HANDLER_H_

#include <string>
#include <string_view>

#include "common/config.h"
#include "common/console.h"
#include "common/errors.h"
#include "common/node_wait.h"

namespace pel::bulletin {

inline constexpr std::string_view kStatusFiles = "Something Is Wrong With Your File(s)";
inline constexpr std::string_view kStatusTerminating =
    "  Something Is Wrong With Your Files, Terminating . . .";
inline constexpr std::string_view kStatusNormal = "  Normal Termination . . .";
inline constexpr std::string_view kMergeWaitText =
    "Pellomar Performing Tasks On Another Node, Please Wait...";

// What the handler needs to know about the run.
struct MergeRunState {
  ConfigValues config;  // filled item by item as the file is read
  std::string status_message;
  float wait_count = 0;
  float elapsed = 0;  // seconds, set at the end of the work
};

class MergeHandler : public ErrorHandler {
 public:
  MergeHandler(Console& console, MergeRunState& state) : console_(console), state_(state) {}
  void OnLockRefused(const PelError& refusal) override;
  int Report(const PelError& error) override;

 private:
  void WriteLog(int number);
  Console& console_;
  MergeRunState& state_;
};

}  // namespace pel::bulletin

#endif  // PEL_BULLETIN_HANDLER_H_
