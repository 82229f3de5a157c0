// The editor's error handler: no waiting and no log. Every matching table
// text goes to row 10, column 2 with a line break, the error with its file
// and reason goes to stderr, and the program ends with status 2 (colours left
// as they were). A refused open (70) is not waited for: OnLockRefused throws
// it on to be reported, after a short grace in which the refusal is tried
// again (a lock this program itself just let go of may be a moment in
// leaving on a network file system).
#ifndef PEL_EDITOR_HANDLER_H_
#define PEL_EDITOR_HANDLER_H_

#include "base/errors.h"
#include "screen/console.h"

namespace pel::editor {

class EditorHandler : public ErrorHandler {
 public:
  explicit EditorHandler(Console& console) : console_(console) {}
  void OnLockRefused(const PelError& refusal) override;
  int Report(const PelError& error) override;
  // stderr only, once the terminal is restored.
  void Notice(const PelError& problem) override;

 private:
  Console& console_;  // the program's, made in main before the handler
  Clock::TimePoint first_refusal_{};
  bool in_grace_ = false;
};

}  // namespace pel::editor

#endif  // PEL_EDITOR_HANDLER_H_
