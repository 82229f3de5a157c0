// Numbered errors and the one error handler of each program.
//
// No routine of the suite returns an error code. A failing file, string or
// screen operation throws PelError carrying one of the numbers of the
// ErrorTable (53 file missing, 70 refused by another program's sharing mode,
// ...). Each program installs one ErrorHandler at start. Opens that another
// node may refuse are run through RetryOnLock, which hands a refusal (70) to
// the installed handler: PELLOG's and PELMERGE's wait and return, so the open
// is tried again as a whole; PELMEND's throws the error on to be reported.
// Every other error travels up to RunProgram (console.h), which gives it to
// the handler's Report and ends the program.
#ifndef PEL_COMMON_ERRORS_H_
#define PEL_COMMON_ERRORS_H_

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pel {

// Error numbers the suite raises itself. The numbers are those of the
// ErrorTable and appear on screens and in error logs: never change them.
inline constexpr int kErrOverflow = 6;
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

// A failure with its error number. `detail` is for developers only (the
// failing path or system call); the screens and logs show the table text.
class PelError : public std::exception {
 public:
  explicit PelError(int number, std::string detail = {});
  int number() const { return number_; }
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int number_;
  std::string detail_;
  std::string what_;
};

[[noreturn]] void Raise(int number, std::string detail = {});

// Thrown to end the program from anywhere with an exit status; RunProgram
// catches it, writes the last frame and restores the terminal.
struct ProgramExit {
  int status;
};

// Exit statuses of the three programs.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitError = 2;
inline constexpr int kExitInputEnded = 3;

// The 43 texts, in table order, each starting with its two-digit number.
const std::array<std::string_view, 43>& ErrorTable();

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
  // Reports an error that ends the program (screen, error log) and returns
  // the exit status. Must not throw PelError: a failure inside the report
  // (say, the error log cannot be written) is absorbed there.
  virtual int Report(const PelError& error) = 0;
};

// The program's one handler; installed at start, never removed.
void InstallErrorHandler(ErrorHandler* handler);
ErrorHandler* InstalledErrorHandler();

// Runs `op`; when it fails with error 70 the installed handler decides:
// wait and run `op` again from its beginning, or give up.
template <class Op>
decltype(auto) RetryOnLock(Op&& op) {
  for (;;) {
    try {
      return op();
    } catch (const PelError& e) {
      ErrorHandler* handler = InstalledErrorHandler();
      if (e.number() != kErrPermissionDenied || handler == nullptr) throw;
      handler->OnLockRefused(e);
    }
  }
}

}  // namespace pel

#endif  // PEL_COMMON_ERRORS_H_
