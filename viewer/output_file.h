// A file that PELVIEW's output replaces whole (-o FILE), through the suite's
// one replacement (replacement.h): the output is written into a copy beside
// it, the file's resolved name + ".tmp", and renamed over the file only once
// complete. Readers of the name, a web server among them, see the old file
// or the new one, never a part. A symbolic link at the name is replaced,
// not written through; a hard link keeps the old content.
//
// The new file gets the old one's owner and group as far as this account
// may, and its permission bits as ModeForCopy allows (no set-user-ID,
// set-group-ID or sticky bit); a file that was not there gets 0644. The
// copy is not flushed to disk first: every output is rebuilt from its
// source on the next run.
//
// When another program holds the copy (a second run writing the same file)
// Create waits `wait` and tries again, up to `attempts` times, then gives
// up with 70. Failures raise PelError; a copy not committed is removed.
#ifndef PEL_VIEWER_OUTPUT_FILE_H_
#define PEL_VIEWER_OUTPUT_FILE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/platform.h"
#include "files/replacement.h"

namespace pel::viewer {

class ReplacedFile {
 public:
  static ReplacedFile Create(std::string_view name, Clock& clock, std::chrono::milliseconds wait,
                             int attempts);

  // Disk space for about `bytes` taken at once (a hint; see SharedFile).
  void Reserve(uint64_t bytes) { replacement_.copy().Reserve(bytes); }
  void Write(std::string_view bytes);
  // Puts the copy in the file's place.
  void Commit();
  // The file's resolved name.
  const std::string& target() const { return replacement_.target(); }

 private:
  explicit ReplacedFile(Replacement replacement) : replacement_(std::move(replacement)) {}
  Replacement replacement_;
  uint64_t size_ = 0;
};

}  // namespace pel::viewer

#endif  // PEL_VIEWER_OUTPUT_FILE_H_
