// A file replaced whole: the one way the suite puts new content in place of
// a file (the trim's and the pack's history, rewrite.h; the bulletin;
// pelview's -o).
//
// The content is written into a copy, created afresh (SharedFile::
// CreateFresh: whatever stands at its name is removed first, a link is never
// followed, the copy is held with the sharing mode asked for). Commit then
// gives back disk space reserved beyond its end, gives it the owner and
// group of the file it replaces (as far as this process may) and the
// permission bits ModeForCopy allows (a file that was not there: the mode
// asked for), and renames it over the file, flushed first unless the file is
// rebuilt from others on every run. The caller keeps holding whatever it
// holds against writers (the old history) until the copy is in place. A
// copy that is not committed is removed when the Replacement goes (a
// failure's first error is the one reported) or by Abandon. So the name
// always leads to a whole file, the old one or the new.
#ifndef PEL_FILES_REPLACEMENT_H_
#define PEL_FILES_REPLACEMENT_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/names.h"
#include "files/shared_file.h"
#include "files/sharing.h"

namespace pel {

class Replacement {
 public:
  Replacement() = default;
  // The copy `copy_name` of the file at the resolved path `target`, held
  // with `share`; `writers_excluded` as for SharedFile::CreateFresh.
  static Replacement Create(std::string target, std::string_view copy_name, Share share,
                            NameKind kind, bool writers_excluded = false);
  // The copy beside the file `name`: its resolved name + ".tmp".
  static Replacement Beside(std::string_view name, Share share, bool writers_excluded = false);
  // The name of the copy beside the file at the resolved path `target`.
  static std::string CopyNameBeside(const std::string& target);

  Replacement(Replacement&& other) noexcept = default;
  Replacement& operator=(Replacement&& other) noexcept;
  ~Replacement();

  // The resolved name of the file replaced.
  const std::string& target() const { return target_; }
  // The copy, for its writes.
  SharedFile& copy() { return copy_; }

  // Puts the copy in the place of target(), taking over the attributes of
  // `old` (the file it replaces), or `mode_if_new` when there was none;
  // `flushed` as SharedFile::RenameOver runs it. The copy stays open until
  // Close.
  void Commit(const std::optional<SharedFile::Status>& old, mode_t mode_if_new, bool flush,
              const std::function<void()>& flushed = nullptr);
  // Removes the copy and closes it: the file stays as it is.
  void Abandon();
  // Closes the copy (committed or not: one not committed is removed first).
  void Close();

 private:
  void RemoveCopy() noexcept;
  std::string target_;
  SharedFile copy_;
  bool committed_ = false;
};

// The status of the regular file at `path`, not following a link; none for
// anything else or nothing.
std::optional<SharedFile::Status> StatusAtName(const std::string& path);

}  // namespace pel

#endif  // PEL_FILES_REPLACEMENT_H_
