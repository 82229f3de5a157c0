// DOS sharing modes between processes.
//
// An open names what it refuses to others. It is refused (70) when the access
// it asks for is refused by a current holder, or when it refuses an access a
// current holder has. Each open file description marks what it holds and
// what it denies with open-file-description locks on marker ranges far
// beyond any data (from 2^62 on); they vanish with the description, so a
// crashed program never leaves a file held. A file system without such
// locks gives 73.
#ifndef PEL_FILES_SHARING_H_
#define PEL_FILES_SHARING_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/errors.h"

namespace pel {

enum class Share {
  kDenyNone,   // others may read and write
  kDenyWrite,  // others may read, not write
  kDenyRead,   // others may write, not read
  kExclusive,  // compatibility mode: refuses others everything
};

enum class Access { kReadWrite, kWrite, kRead };

// The lock range a refused open waits on for its holder to let go; empty
// when there is none to wait on.
struct HeldRange {
  off_t start = 0;
  off_t length = 0;
};

// Which file a descriptor holds, for telling whether a name still leads to it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Checks the rules against the current holders of the file open at `fd` and
// takes this description's markers. A descriptor opened for reading and
// writing may, when that is refused, settle for writing only or reading
// only; the three are decided on one view of the holders. Returns the access
// granted, or none when the sharing rules refuse it; then `held` (when
// given) says what the refusal may wait on. The guard that makes the check
// and the take one step is waited for up to 100 ms; held longer, it is a
// refusal too, waited on the same way. Raises 73 when the file system has
// no such locks, other lock failures by their errno.
std::optional<Access> TakeSharing(int fd, Access opened, Share share, const std::string& path,
                                  HeldRange* held = nullptr);

// What a refusal of the file `file` at `path` waits on: a description of
// its own that takes, within the wait's time, the lock conflicting with
// every holder of `range` and lets go of it at once; one that ends at once
// when the name leads to another file by now. None when the range is empty
// or the file cannot be opened so (then the wait is by the time).
std::shared_ptr<const HolderWait> WaitOnHolder(const std::string& path, const FileIdentity& file,
                                               HeldRange range);

// Drops this description's markers (closing the descriptor does it too).
void ReleaseSharing(int fd);

// A lock of the description's own that serialises whole-entry appends to a
// shared text file (error logs) between processes and machines. Waits up to
// `wait_ms` on the lock itself; false when another writer kept it that long.
bool LockForAppend(int fd, const std::string& path, int wait_ms);
void UnlockForAppend(int fd);

// A lock of the description's own, apart from the sharing markers, that one
// run of a node holds on the node's history while it has its turn (see
// node_turn.h): false, at once, when another description holds it, and
// `held` (when given) the range to wait on.
bool TryLockTurn(int fd, const std::string& path, HeldRange* held = nullptr);

// True when any process holds any lock on the marker ranges of the file open
// at `fd`: someone has it open through the sharing rules.
bool AnyoneHolds(int fd, const std::string& path);

}  // namespace pel

#endif  // PEL_FILES_SHARING_H_
