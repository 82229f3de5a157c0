// PELMERGE's error handler, its end-of-run report and the run state they
// report from.
//
// OnLockRefused (error 70, another node holds a file): a line break at the
// cursor (the screen is not cleared), then the wait of every node program
// (WaitForOtherNode, node_handler.h, the waiting message ended "...").
//
// The report (every other error, and the normal end with the number 0): a
// line break at the cursor; at row 20, column 1 StatusMessage + " . . .
// Error: " + the number print form of the number; an empty line; "  Total
// Time: " + the elapsed seconds by "##.##" (0 before the end of the work);
// two blanks and the ErrorTable text, if there is one. When ErrorLogSwitch
// is 1, an error appends time + "   On " + date + "    Error: " + number to
// WorkPath + "pelmerge.err" (the normal end only creates the log); a failure
// writing the log is retried briefly and then ignored. An error also goes to
// stderr with its file and reason. Report returns 2.
#ifndef PEL_BULLETIN_HANDLER_H_
#define PEL_BULLETIN_HANDLER_H_

#include <string>
#include <string_view>

#include "base/errors.h"
#include "node/node_handler.h"
#include "screen/console.h"

namespace pel::bulletin {

inline constexpr std::string_view kStatusFiles = "Something Is Wrong With Your File(s)";
inline constexpr std::string_view kStatusTerminating =
    "  Something Is Wrong With Your Files, Terminating . . .";
inline constexpr std::string_view kStatusNormal = "  Normal Termination . . .";

struct BulletinState : NodeRunState {
  float elapsed = 0;  // seconds, set at the end of the work
};

class BulletinHandler : public ErrorHandler {
 public:
  BulletinHandler(Console& console, BulletinState& state) : console_(console), state_(state) {}
  void OnLockRefused(const PelError& refusal) override;
  void OnLockRefusedAgain(const PelError& refusal) override;
  int Report(const PelError& error) override;
  // stderr and, when ErrorLogSwitch is 1, the log (ErrorLogNotice).
  void Notice(const PelError& problem) override;

 private:
  // The program's, made in main before the handler and living on after it.
  Console& console_;
  BulletinState& state_;
};

// The report's screen lines for error `number` (0 at the normal end).
void ShowRunReport(Screen& screen, const BulletinState& state, int number);

// The normal end: the report with the number 0, the error log created when
// it is switched on; returns status 0.
int EndNormally(Console& console, const BulletinState& state);

}  // namespace pel::bulletin

#endif  // PEL_BULLETIN_HANDLER_H_
