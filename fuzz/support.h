// What the fuzz targets share besides the test kit's files
// (tests/support/files.h: whole files written and read, folder entries,
// open descriptors): failing with a message, cutting an input into pieces,
// scratch folders that vanish after each input, and the settings every
// target runs under (no waits, no screen dump, a frozen clock).
//
// A failed check prints its message on the stderr the process started with
// (kept even when the fuzzer closes stderr for the run) and aborts, so the
// fuzzer records the input and the replay test fails.
#ifndef PEL_FUZZ_SUPPORT_H_
#define PEL_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"

namespace pel::fuzz {

[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define PEL_FUZZ_CHECK(condition, what)                              \
  do {                                                               \
    if (!(condition)) ::pel::fuzz::Fail(__FILE__, __LINE__, (what)); \
  } while (0)

// Printable form of bytes for failure messages (C escapes, cut at 200).
std::string Escaped(std::string_view bytes);

// Installs the fuzzing settings for the whole process; later calls do
// nothing. Waits are 0 ms, nothing is dumped, the clock stands at one
// moment, the locale is UTF-8.
void UseFuzzSettings();

// The input as text.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Takes the bytes up to the first LF off the front of `rest` (the LF is
// consumed, not returned); all of `rest` when there is none.
std::string_view TakeLine(std::string_view& rest);
// Takes up to `n` bytes off the front of `rest`.
std::string_view TakeBytes(std::string_view& rest, size_t n);
// `text` cut at every `separator`.
std::vector<std::string_view> Split(std::string_view text, char separator);
// The decimal number at the front of `text`, capped at `cap`; `fallback`
// when `text` does not begin with a digit.
uint64_t DecimalPrefix(std::string_view text, uint64_t cap, uint64_t fallback);

// A fresh empty folder (under $TMPDIR, or /dev/shm when that is writable,
// or /tmp), removed with all it holds on destruction or by a failing check.
class ScratchFolder : public test::ScratchDir {
 public:
  ScratchFolder();
  ~ScratchFolder();
};

// Makes `folder` the current directory for its lifetime.
class InFolder {
 public:
  explicit InFolder(const std::string& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  int previous_;
};

// The entry of `folder` whose name matches `name` without regard to the
// case of A-Z; empty when there is none.
std::string FindIgnoringCase(const std::string& folder, std::string_view name);

}  // namespace pel::fuzz

#endif  // PEL_FUZZ_SUPPORT_H_
