// Numbered errors and the one error handler of each program.
//
// No routine of the suite returns an error code. A failing file, string or
// screen operation throws PelError carrying one of the numbers of the
// ErrorTable (53 file missing, 70 refused by another program's sharing mode,
// ...), and, for the operator's stderr line, the file as the program resolved
// it, the configuration item it came from and the operating system's reason.
// Each program installs one ErrorHandler at start (ScopedErrorHandler). Opens
// that another node may refuse are run through RetryOnLock, which hands a
// refusal (70) to the installed handler: PELLOG's and PELMERGE's wait and
// return, so the open is tried again as a whole; PELMEND's throws the error
// on to be reported. Every other error travels up to RunProgram
// (console.h), which gives it to the handler's Report and ends the program.
#ifndef PEL_BASE_ERRORS_H_
#define PEL_BASE_ERRORS_H_

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pel {

// Error numbers the suite raises itself. The numbers are those of the
// ErrorTable and appear on screens and in error logs: never change them.
inline constexpr int kErrOverflow = 6;
inline constexpr int kErrTypeMismatch = 13;
inline constexpr int kErrOutOfStringSpace = 14;
inline constexpr int kErrInternal = 51;
inline constexpr int kErrBadFileName = 52;
inline constexpr int kErrFileNotFound = 53;
inline constexpr int kErrDeviceIo = 57;
inline constexpr int kErrFileExists = 58;
inline constexpr int kErrDiskFull = 61;
inline constexpr int kErrInputPastEnd = 62;
inline constexpr int kErrBadRecordNumber = 63;
inline constexpr int kErrBadFileName2 = 64;
inline constexpr int kErrTooManyFiles = 67;
inline constexpr int kErrPermissionDenied = 70;  // sharing or lock refusal
inline constexpr int kErrFeatureUnavailable = 73;
inline constexpr int kErrRenameAcrossDisks = 74;
inline constexpr int kErrPathFileAccess = 75;
inline constexpr int kErrPathNotFound = 76;

// What a refusal can wait on: the lock by which the other program holds
// the file, so the wait ends as soon as it lets go.
class HolderWait {
 public:
  virtual ~HolderWait() = default;
  // Waits up to `ms` milliseconds for the holder to let go: true as soon as
  // it has, false when the time ran out (or the lock cannot be waited on, and
  // the time was waited all the same). Nothing is left held either way.
  virtual bool AwaitRelease(int ms) const = 0;
};

// A failure with its error number and what the operator needs to find its
// cause. The screens and logs show only the table text of the number.
class PelError : public std::exception {
 public:
  explicit PelError(int number, std::string reason = {}, std::string path = {}, int os_error = 0);
  int number() const { return number_; }
  // The file involved as the program resolved it, from the root; empty when
  // none.
  const std::string& path() const { return path_; }
  // Why, in words: the operating system's reason or the suite's own.
  const std::string& reason() const { return reason_; }
  // The errno value behind the failure, 0 when none.
  int os_error() const { return os_error_; }
  // The configuration item the file name came from ("HeaderFile, item 22").
  const std::string& item() const { return item_; }
  void set_item(std::string item);
  // For a refusal (70): what to wait on for the holder to let go; none when
  // only the time can tell.
  const std::shared_ptr<const HolderWait>& holder_wait() const { return holder_wait_; }
  void set_holder_wait(std::shared_ptr<const HolderWait> wait) { holder_wait_ = std::move(wait); }
  // "53 File NOT Found: /srv/bbs/header.txt (HeaderFile, item 22): No such
  // file or directory"; the number alone when it has no table text.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  void Describe();
  int number_;
  std::string reason_;
  std::string path_;
  int os_error_;
  std::string item_;
  std::string what_;
  std::shared_ptr<const HolderWait> holder_wait_;
};

// "<number and table text>: <what>: <reason>", as a PelError tells a file's
// failure, for what is no file ("standard output").
std::string DescribeError(int number, std::string_view what, std::string_view reason);

// `path` from the root (a relative one joined to the current folder), so the
// operator can find the file from anywhere.
std::string PathFromTheRoot(std::string path);

// Raises an error that concerns no particular file.
[[noreturn]] void Raise(int number, std::string reason = {});
// Raises an error about the file at `path`.
[[noreturn]] void RaiseFor(int number, std::string_view path, std::string reason = {},
                           int os_error = 0);

// Runs `op`; a PelError it raises leaves with `item` attached (unless it
// already names one), so the report can say where a file name came from.
template <class Op>
decltype(auto) WithItem(std::string_view item, Op&& op) {
  try {
    return op();
  } catch (PelError& e) {
    if (e.item().empty()) e.set_item(std::string(item));
    throw;
  }
}

// Thrown to end the program from anywhere with an exit status; RunProgram
// catches it, writes the last frame and restores the terminal.
struct ProgramExit {
  int status;
};

// Exit statuses of the programs.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitError = 2;
inline constexpr int kExitInputEnded = 3;

// The table text whose first two characters have `number` as numeric value;
// none for a number that is not in the table (0 included).
std::optional<std::string_view> LookupErrorText(int number);

class ErrorHandler {
 public:
  virtual ~ErrorHandler() = default;
  // Called for each refusal (error 70) of an operation run by RetryOnLock.
  // Returns to have the operation tried again; throws (PelError or
  // ProgramExit) to give up.
  virtual void OnLockRefused(const PelError& refusal) = 0;
  // The same operation refused again after the handler returned: a handler
  // whose wait the holder's release ended early may go on with that wait
  // instead of counting a new refusal.
  virtual void OnLockRefusedAgain(const PelError& refusal) { OnLockRefused(refusal); }
  // Reports an error that ends the program (screen, error log) and returns
  // the exit status. Must not throw PelError: a failure inside the report
  // (say, the error log cannot be written) is absorbed there.
  virtual int Report(const PelError& error) = 0;
  // A failure that does not end the run (say, a file of a journal's name
  // that is no journal, passed over): told on stderr and, where the program
  // keeps one, in its error log; the screen stays as it is and the run goes
  // on. Must not throw PelError.
  virtual void Notice(const PelError& problem) { (void)problem; }
};

ErrorHandler* InstalledErrorHandler();

// Hands `problem` to the installed handler's Notice (nothing without one).
void Notice(const PelError& problem);

// Installs a program's one handler for its lifetime.
class ScopedErrorHandler {
 public:
  explicit ScopedErrorHandler(ErrorHandler* handler);
  ~ScopedErrorHandler();
  ScopedErrorHandler(const ScopedErrorHandler&) = delete;
  ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

 private:
  ErrorHandler* previous_;
};

// Runs `op`; when it fails with error 70 the installed handler decides:
// wait and run `op` again from its beginning, or give up.
template <class Op>
decltype(auto) RetryOnLock(Op&& op) {
  for (bool again = false;; again = true) {
    try {
      return op();
    } catch (const PelError& e) {
      ErrorHandler* handler = InstalledErrorHandler();
      if (e.number() != kErrPermissionDenied || handler == nullptr) throw;
      if (again) {
        handler->OnLockRefusedAgain(e);
      } else {
        handler->OnLockRefused(e);
      }
    }
  }
}

}  // namespace pel

#endif  // PEL_BASE_ERRORS_H_
