// One open file with its sharing mode: the way every program opens the files
// it shares with the other nodes.
//
// Names are resolved without regard to case (names.h). A file the suite
// creates or writes is never reached through a link: such opens refuse a
// symbolic link at the name, and a file with more than one name (a hard link
// to it elsewhere), with 75 instead of following it, and only regular files
// are opened (a folder, a FIFO or a device at the name gives 75).
// After the sharing locks are taken the name must still lead to the file
// opened (a copy may have been renamed over it meanwhile, or a network file
// system may have answered from a stale cache); otherwise the name is
// resolved and opened again, a bounded number of times. On a network file
// system sizes are asked of the server, never taken from a cache.
//
// Every descriptor is close-on-exec. All failures raise PelError.
#ifndef PEL_FILES_SHARED_FILE_H_
#define PEL_FILES_SHARED_FILE_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "files/names.h"
#include "files/sharing.h"

namespace pel {

struct OpenOptions {
  Share share = Share::kDenyNone;
  // kReadWrite falls back to write only and then read only when the access
  // is refused by the file's permissions; kRead opens for reading only.
  Access access = Access::kReadWrite;
  bool create = true;  // a missing file is created empty (0666 less the umask)
  NameKind kind = NameKind::kAsWritten;
  bool follow_links = false;  // only for files the suite only reads
  // In a folder that is sticky and writable by others, only a file owned by
  // this account or the folder's owner is opened (75 otherwise): another
  // account cannot plant one there for this one to trust.
  bool owner_trusted_only = false;
};

class SharedFile {
 public:
  SharedFile() = default;

  // Opens `name` as `options` say. Raises 70 on a sharing refusal: callers
  // that may wait for another node wrap it in RetryOnLock. An existing file
  // is never shortened.
  static SharedFile Open(std::string_view name, const OpenOptions& options);
  // The usual case: read and write, `share`, created when missing.
  static SharedFile Open(std::string_view name, Share share) {
    OpenOptions options;
    options.share = share;
    return Open(name, options);
  }
  // For a reader that lets the nodes go on writing: an existing file (53
  // when missing) opened for reading only, sharing everything, a link
  // followed (nothing is written through it).
  static SharedFile OpenForReading(std::string_view name, NameKind kind = NameKind::kAsWritten) {
    OpenOptions options;
    options.access = Access::kRead;
    options.create = false;
    options.kind = kind;
    options.follow_links = true;
    return Open(name, options);
  }

  // Creates `name` afresh for a copy the suite writes and later renames:
  // whatever stands at the name is removed first (a symbolic link or other
  // non-file without being opened, a stale copy only once the sharing rules
  // show nobody holds it; a copy another program holds gives 70), then the
  // file is created exclusively with mode 0600 and held with `share`. With
  // `writers_excluded` the caller holds what every writer of such a copy
  // holds while it writes one (the history, for writing and denying
  // writes): a copy at the name is then left over, and one this account may
  // not even open (another account's, mode 0600) is removed all the same.
  static SharedFile CreateFresh(std::string_view name, Share share, NameKind kind,
                                bool writers_excluded = false);

  bool is_open() const { return fd_.valid(); }
  Access access() const { return access_; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  FileIdentity identity() const { return identity_; }
  // On a network file system (sizes asked of the server, no mappings).
  bool is_network() const { return network_; }
  // Raises 73 when the file lies on a file system whose locks or renames
  // cannot keep a shared history safe between machines: an SMB share (a
  // rename over a file another machine holds open fails), an NFS mount with
  // nolock or local_lock (locks stay on one machine).
  void RequireSafeSharing() const;

  uint64_t Size() const;
  // Reads up to `size` bytes at `offset`; returns the count read (short at
  // the end of the file).
  size_t ReadAt(uint64_t offset, void* buffer, size_t size) const;
  // Writes all of `data` at `offset` in one positioned write. On a short
  // write or an error the file is cut back to its previous length and 61
  // (disk full) or the matching error is raised: nothing torn is left.
  void WriteAt(uint64_t offset, std::string_view data);
  // The same for a write at the file's end, which the caller knows to be
  // `end`: a failed write is cut back to it (no size asked first).
  void WriteAtEnd(uint64_t end, std::string_view data);
  // Pieces written one after another at the end, in one gathered write (or
  // a few, for very many pieces).
  void WriteAtEnd(uint64_t end, const std::vector<std::string_view>& pieces);
  // Cuts (or extends) the file to `length` bytes.
  void Truncate(uint64_t length);
  // For a copy being built: disk space for its first `length` bytes taken
  // at once, the size left as it is, so that the writes need no allocation
  // of their own and the rename over the old file finds nothing left to
  // allocate. A hint: where the file system cannot (or the disk is too full
  // for all of it), nothing is reserved and the writes say what fails.
  void Reserve(uint64_t length);
  // Gives back what Reserve took beyond the end of the file.
  void ReleaseReserve();
  // Flushes the data (and the size) to disk.
  void Sync();
  void SetMode(mode_t mode);
  // The owner and group `uid` and `gid`, as far as this process may give
  // them: both, else the group alone, else nothing (not being allowed is no
  // error). Says which the file has now.
  struct Ownership {
    bool owner = false;
    bool group = false;
  };
  Ownership ShareOwnership(uid_t uid, gid_t gid);
  struct Status {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };
  Status GetStatus() const;
  // The name this file was opened by still leads to it.
  bool NameLeadsHere() const;
  // Renames this file's name over `target_path`, flushed first and the
  // folder flushed after unless `flush` is false (a file rebuilt from others
  // on every run). `flushed`, when given, runs between the flush and the
  // rename; what it raises ends the call with the name left as it was. The
  // descriptor stays open; the caller closes the file it replaced
  // afterwards, so writers never find the name missing.
  void RenameOver(const std::string& target_path, bool flush = true,
                  const std::function<void()>& flushed = nullptr);
  // Removes this file's name (the descriptor stays open until Close), unless
  // the name leads to another file by now.
  void Unlink();
  // Closes, reporting an error close() gives.
  void Close();

 private:
  UniqueFd fd_;
  Access access_ = Access::kRead;
  std::string path_;
  FileIdentity identity_;
  bool network_ = false;
  uint64_t reserved_ = 0;  // the bytes Reserve took past the end, from the start
};

// The same check for any descriptor (a folder, say): raises 73 when what it
// is open on lies on such a file system.
void RequireSafeSharingAt(int fd, const std::string& path);

// The mode a file created here without one of its own gets: 0666 less the
// process's umask.
mode_t NewFileMode();

// The permission bits for a file that takes the place of (or is kept beside)
// one with `old_mode`, given which of its owner and group it could take
// over: never the set-user-ID, set-group-ID or sticky bit, and never more
// for its group and others than the old file gave them. Where the group
// could not be taken over, the file's group had only what the old file gave
// others.
mode_t ModeForCopy(mode_t old_mode, SharedFile::Ownership kept);

// Deletes a file (53 when missing); a link is removed, never followed.
void DeleteFile(std::string_view name, NameKind kind = NameKind::kAsWritten);

}  // namespace pel

#endif  // PEL_FILES_SHARED_FILE_H_
