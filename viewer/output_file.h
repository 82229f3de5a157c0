// A file that PELVIEW's output replaces whole (-o FILE): the output is
// written into a copy beside it, the file's resolved name + ".tmp", created
// afresh as the suite's copies are (shared_file.h: a link or a stale copy at
// that name is removed, never followed), and renamed over the file only
// once complete. Readers of the name, a web server among them, see the old
// file or the new one, never a part. A symbolic link at the name is
// replaced, not written through; a hard link keeps the old content.
//
// The new file gets the old one's owner and group as far as this account
// may, and its permission bits without the set-user-ID, set-group-ID and
// sticky bits; a file that was not there gets 0644. The copy is not flushed
// to disk first: every output is rebuilt from its source on the next run.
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

#include "base/platform.h"
#include "files/shared_file.h"

namespace pel::viewer {

class ReplacedFile {
 public:
  static ReplacedFile Create(std::string_view name, Clock& clock, std::chrono::milliseconds wait,
                             int attempts);
  ReplacedFile(ReplacedFile&&) = default;
  ReplacedFile& operator=(ReplacedFile&&) = delete;
  ~ReplacedFile();

  // Disk space for about `bytes` taken at once (a hint; see SharedFile).
  void Reserve(uint64_t bytes) { copy_.Reserve(bytes); }
  void Write(std::string_view bytes);
  // Puts the copy in the file's place.
  void Commit();
  // The file's resolved name.
  const std::string& target() const { return target_; }

 private:
  ReplacedFile() = default;
  std::string target_;
  SharedFile copy_;
  uint64_t size_ = 0;
  bool committed_ = false;
};

}  // namespace pel::viewer

#endif  // PEL_VIEWER_OUTPUT_FILE_H_
