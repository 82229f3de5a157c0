/*
 * Builds the suite's numbered errors and holds the one pointer to the installed handler. Raise and
 * RaiseFor throw a PelError, whose message is composed from the table text, path, item and reason
 * whenever one of these is set. That lets what() return a stored string without allocating.
 * ScopedErrorHandler swaps the handler pointer in and out, and Notice reads it.
 */
#include "base/errors.h"

#include <unistd.h>

namespace pel {
namespace {

// Each text must start with two digits, since LookupErrorText reads the number from them. The
// array size must equal the count of entries: a spare one would be an empty view, and its first
// two characters would be read out of bounds.
constexpr std::array<std::string_view, 43> kErrorTable = {
    "02 Syntax Error",
    "03 Return WithOut Gosub",
    "04 Out of DATA",
    "05 Illegal Function Call",
    "06 Overflow ",
    "07 Out Of Memory",
    "09 Subscript Out Of Range",
    "10 Duplicate Definition",
    "11 Division By Zero",
    "13 TYPE MisMatch",
    "14 Out Of String Space",
    "16 String Formula Too Complex",
    "19 No Resume",
    "20 RESUME Without Error",
    "24 Device Timeout",
    "25 Device Fault",
    "27 Out Of Paper",
    "39 CASE ELSE Expected",
    "40 Variable Required",
    "50 FIELD Overflow",
    "51 Internal Error",
    "52 Bad File Name Or Number",
    "53 File NOT Found",
    "54 Bad File Mode",
    "55 File Already Open",
    "56 Field Statement Active",
    "57 Device l/O Error",
    "58 File Already Exists",
    "59 Bad Record Length",
    "61 Disk Full",
    "62 Input Past End Of File",
    "63 Bad Record Number",
    "64 Bad File Name",
    "67 Too Many Files",
    "68 Device UnAvailable",
    "69 Communications-Buffer Overflow",
    "70 Permission Denied",
    "71 Disk NOT Ready",
    "72 Disk-Media Error",
    "73 Advanced Feature UnAvailable",
    "74 Rename Across Disks",
    "75 Path/File Access Error",
    "76 Path NOT Found",
};

// Not owned: the handler object must outlive its ScopedErrorHandler.
ErrorHandler* g_handler = nullptr;

// The table text of `number`, or "error <number>".
std::string NumberText(int number) {
  const std::optional<std::string_view> text = LookupErrorText(number);
  return text ? std::string(*text) : "error " + std::to_string(number);
}

}  // namespace

// In /srv, "./a.txt" becomes "/srv/a.txt". Only one leading "./" is dropped, and ".." parts stay.
// An empty path stays empty, which marks an error without a file.
std::string PathFromTheRoot(std::string path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string full(cwd);
  // The root folder already ends in a slash.
  if (full.back() != '/') full += '/';
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  return full + path;
}

PelError::PelError(int number, std::string reason, std::string path, int os_error)
    : number_(number),
      reason_(std::move(reason)),
      path_(PathFromTheRoot(std::move(path))),
      os_error_(os_error) {
  Describe();
}

void PelError::set_item(std::string item) {
  item_ = std::move(item);
  Describe();
}

std::string DescribeError(int number, std::string_view what, std::string_view reason) {
  return NumberText(number) + ": " + std::string(what) + ": " + std::string(reason);
}

void PelError::Describe() {
  // Empty parts are left out with their punctuation, so number 99 with only the reason "x" reads
  // "error 99: x".
  what_ = NumberText(number_);
  if (!path_.empty()) what_ += ": " + path_;
  if (!item_.empty()) what_ += " (" + item_ + ")";
  if (!reason_.empty()) what_ += ": " + reason_;
}

void Raise(int number, std::string reason) { throw PelError(number, std::move(reason)); }

void RaiseFor(int number, std::string_view path, std::string reason, int os_error) {
  throw PelError(number, std::move(reason), std::string(path), os_error);
}

std::optional<std::string_view> LookupErrorText(int number) {
  for (std::string_view text : kErrorTable) {
    // "53 File NOT Found" gives 5 * 10 + 3 = 53.
    int n = (text[0] - '0') * 10 + (text[1] - '0');
    if (n == number) return text;
  }
  return std::nullopt;
}

ErrorHandler* InstalledErrorHandler() { return g_handler; }

void Notice(const PelError& problem) {
  if (g_handler != nullptr) g_handler->Notice(problem);
}

// The old handler is saved in the initializer, before the body replaces it. Nested installations
// must therefore end in reverse order.
ScopedErrorHandler::ScopedErrorHandler(ErrorHandler* handler) : previous_(g_handler) {
  g_handler = handler;
}

ScopedErrorHandler::~ScopedErrorHandler() { g_handler = previous_; }

}  // namespace pel
