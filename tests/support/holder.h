// Another program holding a file: a child process that opens the file with a
// sharing mode, reports what it got and holds it until it is released, or
// lets go by itself once a screen dump shows that the program under test
// has waited for it often enough.
//
// The open asks for reading and writing (falling back to write only, then
// read only, as the file's permissions allow), creates a missing file and
// treats the name as one of the suite's fixed names (names.h).
#ifndef PEL_TESTS_SUPPORT_HOLDER_H_
#define PEL_TESTS_SUPPORT_HOLDER_H_

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "files/sharing.h"

namespace pel::test {

// What an open got: the access granted, or else the error number it failed
// with (70 when a sharing mode refused it).
inline constexpr int kGotReadWrite = 100;
inline constexpr int kGotWrite = 101;
inline constexpr int kGotRead = 102;

// Gives up root in this process (a child of the test), so that file
// permissions refuse accesses; false when it cannot.
bool DropPrivileges();

struct HoldOptions {
  Share share = Share::kDenyNone;
  // Give up root before the open, so that the file's permissions count.
  bool unprivileged = false;
  // Let go once `dump` holds `frames` frames of `program` with `event`
  // (0: only when released).
  std::string dump;
  std::string program;
  std::string event = "wait";
  size_t frames = 0;
  // Bytes written at the file's end just before letting go.
  std::string append;
};

class FileHolder {
 public:
  // Returns once the child has tried its open.
  FileHolder(const std::string& path, const HoldOptions& options);
  FileHolder(const std::string& path, Share share);
  ~FileHolder() { Release(); }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // kGotReadWrite, kGotWrite, kGotRead, or the error number of the open.
  int code() const { return code_; }
  // Lets go (when the child has not already) and waits for the child to end.
  void Release();

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int code_ = 0;
};

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_HOLDER_H_
