// The editor's error handler: no waiting and no log. Every matching table
// text goes to row 10, column 2 with a line break, the error with its file
// and reason goes to stderr, and the program ends with status 2 (colours left
// as they were). A refused open (70) is not retried: OnLockRefused throws it
// on to be reported.
#ifndef PEL_EDITOR_HANDLER_H_
#define PEL_EDITOR_HANDLER_H_

#include "common/console.h"
#include "common/errors.h"

namespace pel::editor {

class EditorHandler : public ErrorHandler {
 public:
  explicit EditorHandler(Console& console) : console_(console) {}
  void OnLockRefused(const PelError& refusal) override;
  int Report(const PelError& error) override;

 private:
  Console& console_;
};

}  // namespace pel::editor

#endif  // PEL_EDITOR_HANDLER_H_
