#include "files/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/errors.h"
#include "base/os_errors.h"
#include "base/platform.h"
#include "files/lock_wait.h"

namespace pel {
namespace {

// How often a name is resolved again when the file it led to was replaced
// between the open and the locks.
constexpr int kReopenRounds = 100;

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// ESTALE, or ENOENT on a descriptor just opened: the file was replaced on
// the server (or under our feet); the name must be resolved again.
bool MeansReplaced(int err) { return err == ESTALE || err == ENOENT; }

[[noreturn]] void RaiseLinkRefused(const std::string& path) {
  RaiseFor(kErrPathFileAccess, path, "a symbolic link stands there; it is not followed", ELOOP);
}

[[noreturn]] void RaiseNotRegular(const std::string& path, mode_t mode) {
  RaiseFor(kErrPathFileAccess, path, S_ISDIR(mode) ? "is a folder" : "is not a regular file",
           S_ISDIR(mode) ? EISDIR : 0);
}

// A file written in place is refused where it has another name too: that
// name may lie outside the folder, in another account's files.
void RefuseHardLinked(const std::string& path, const struct stat& st) {
  if (st.st_nlink <= 1) return;
  RaiseFor(kErrPathFileAccess, path,
           "the file has " + std::to_string(st.st_nlink) +
               " names (a hard link); it is not written through another name",
           EMLINK);
}

// In a sticky folder that others may write in, another account can plant a
// file under any name that is free: only one of this account or the
// folder's owner is taken.
void RefusePlanted(const std::string& path, const struct stat& st) {
  struct stat folder;
  if (::stat(FolderOf(path).c_str(), &folder) != 0) RaiseErrno(errno, FolderOf(path));
  const bool shared_sticky = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (!shared_sticky || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid) return;
  RaiseFor(kErrPathFileAccess, path,
           "owned by another account (uid " + std::to_string(st.st_uid) +
               ") in a sticky folder every account may write in; it is not used",
           EPERM);
}

// The name still leads to the file the descriptor holds.
enum class NameCheck { kSame, kReplaced };
NameCheck CheckName(const std::string& path, const FileIdentity& opened, bool follow) {
  struct stat named;
  int rc = follow ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named);
  if (rc != 0) {
    if (MeansReplaced(errno)) return NameCheck::kReplaced;
    RaiseErrno(errno, path);
  }
  return IdentityOf(named) == opened ? NameCheck::kSame : NameCheck::kReplaced;
}

// A refusal by the sharing rules, with what it may wait on.
[[noreturn]] void RaiseHeld(const std::string& path, const FileIdentity& file, HeldRange held,
                            std::string reason) {
  PelError refusal(kErrPermissionDenied, std::move(reason), path);
  refusal.set_holder_wait(WaitOnHolder(path, file, held));
  throw refusal;
}

struct Attempt {
  Access access;
  int flags;
};
constexpr Attempt kReadWriteChain[] = {
    {Access::kReadWrite, O_RDWR}, {Access::kWrite, O_WRONLY}, {Access::kRead, O_RDONLY}};
constexpr Attempt kReadOnly[] = {{Access::kRead, O_RDONLY}};

}  // namespace

SharedFile SharedFile::Open(std::string_view name, const OpenOptions& options) {
  const bool read_only = options.access == Access::kRead;
  const Attempt* attempts = read_only ? kReadOnly : kReadWriteChain;
  const size_t attempt_count = read_only ? 1 : 3;
  for (int round = 0; round < kReopenRounds; ++round) {
    const std::string path = ResolveName(name, options.kind);
    bool sharing_refused = false;
    FileIdentity refused_file;
    HeldRange held;
    bool replaced = false;
    int last_err = EACCES;
    for (size_t a = 0; a < attempt_count && !sharing_refused && !replaced; ++a) {
      const Attempt& attempt = attempts[a];
      int flags = attempt.flags | O_CLOEXEC | O_NONBLOCK;
      if (!options.follow_links) flags |= O_NOFOLLOW;
      if (options.create) flags |= O_CREAT;
      UniqueFd fd(OpenRetrying(path, flags, 0666));
      if (!fd) {
        const int err = errno;
        if (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY) {
          last_err = err;  // the permissions refuse this access: try a weaker one
          continue;
        }
        // ESTALE: replaced on the server. EEXIST without O_EXCL: another
        // machine created the name this very moment. Either way, look again.
        if (err == ESTALE || (err == EEXIST && options.create)) {
          replaced = true;
          break;
        }
        if (err == ELOOP && !options.follow_links) RaiseLinkRefused(path);
        RaiseErrno(err, path);
      }
      struct stat opened;
      if (::fstat(fd.get(), &opened) != 0) {
        if (MeansReplaced(errno)) {
          replaced = true;
          break;
        }
        RaiseErrno(errno, path);
      }
      if (!S_ISREG(opened.st_mode)) RaiseNotRegular(path, opened.st_mode);
      // O_NONBLOCK only kept a FIFO planted at the name from blocking the open.
      // The status flags are the ones just opened with (F_SETFL changes none
      // but O_NONBLOCK of them), so they need not be asked for first.
      ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

      std::optional<Access> granted;
      try {
        granted = TakeSharing(fd.get(), attempt.access, options.share, path, &held);
      } catch (const PelError& e) {
        if (!MeansReplaced(e.os_error())) throw;
        replaced = true;
        break;
      }
      if (!granted) {
        // The weaker accesses this descriptor allows were weighed already.
        sharing_refused = true;
        refused_file = IdentityOf(opened);
        break;
      }
      const FileIdentity identity = IdentityOf(opened);
      if (CheckName(path, identity, options.follow_links) == NameCheck::kReplaced) {
        replaced = true;
        break;
      }
      if (!options.follow_links) RefuseHardLinked(path, opened);
      if (options.owner_trusted_only) RefusePlanted(path, opened);
      SharedFile file;
      file.fd_ = std::move(fd);
      file.access_ = *granted;
      file.path_ = path;
      file.identity_ = identity;
      file.network_ = IsNetworkFileSystemOf(file.fd_.get(), identity.device);
      return file;
    }
    if (replaced) continue;
    if (sharing_refused) RaiseHeld(path, refused_file, held, "held by another program");
    RaiseErrno(last_err, path);
  }
  RaiseFor(kErrPermissionDenied, name, "the file keeps being replaced");
}

SharedFile SharedFile::CreateFresh(std::string_view name, Share share, NameKind kind,
                                   bool writers_excluded) {
  for (int round = 0; round < kReopenRounds; ++round) {
    NameSeen seen;
    const std::string path = ResolveName(name, kind, &seen);
    // A stale handle anywhere in a round: another machine changed the name
    // under us; the round starts again.
    try {
      // What resolving the name saw of it stands: a file that came since is
      // found by the exclusive create, one gone since by the open below.
      struct stat st = seen.st;
      const bool named = seen.known ? seen.exists : ::lstat(path.c_str(), &st) == 0;
      if (named) {
        if (S_ISREG(st.st_mode)) {
          // A copy left by an interrupted run, unless somebody holds it.
          UniqueFd stale(OpenRetrying(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
          const int err = stale ? 0 : errno;
          if (!stale && writers_excluded && (err == EACCES || err == EPERM)) {
            if (::unlink(path.c_str()) != 0 && !MeansReplaced(errno)) RaiseErrno(errno, path);
          } else if (!stale && !MeansReplaced(err)) {
            RaiseErrno(err, path);
          }
          if (stale) {
            struct stat held;
            if (::fstat(stale.get(), &held) != 0) RaiseErrno(errno, path);
            HeldRange range;
            if (!TakeSharing(stale.get(), Access::kReadWrite, Share::kExclusive, path, &range)) {
              RaiseHeld(path, IdentityOf(held), range, "the copy is held by another program");
            }
            // The file opened may have been a copy renamed over a history and
            // let go since, and the name another program's new copy: only the
            // file held here is removed, and only while the name leads to it.
            if (CheckName(path, IdentityOf(held), false) == NameCheck::kReplaced) continue;
            if (::unlink(path.c_str()) != 0 && !MeansReplaced(errno)) RaiseErrno(errno, path);
          }
        } else if (S_ISDIR(st.st_mode)) {
          RaiseNotRegular(path, st.st_mode);
        } else if (::unlink(path.c_str()) != 0 && !MeansReplaced(errno)) {
          RaiseErrno(errno, path);  // a link or other non-file: removed, not opened
        }
      } else if (!seen.known && !MeansReplaced(errno)) {
        RaiseErrno(errno, path);
      }

      UniqueFd fd(OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd) {
        if (errno == EEXIST || errno == ESTALE) continue;  // another program was quicker
        RaiseErrno(errno, path);
      }
      struct stat created {};
      FileIdentity identity;
      bool ours = true;
      bool identified = false;
      bool removed = false;  // a stale handle: another program removed it
      try {
        if (::fstat(fd.get(), &created) != 0) {
          removed = errno == ESTALE;
          RaiseErrno(errno, path);
        }
        identity = IdentityOf(created);
        identified = true;
        HeldRange range;
        if (!TakeSharing(fd.get(), Access::kReadWrite, share, path, &range)) {
          RaiseHeld(path, identity, range, "held by another program");
        }
        ours = CheckName(path, identity, false) == NameCheck::kSame;
      } catch (...) {
        // The file made here goes with the failure, unless the name already
        // leads to another one. When the descriptor could not even be asked
        // the file made a moment ago goes, but not after a stale handle:
        // another program removed it, and the name may lead to its own file.
        struct stat named;
        if (identified ? ::lstat(path.c_str(), &named) == 0 && IdentityOf(named) == identity
                       : !removed) {
          ::unlink(path.c_str());
        }
        throw;
      }
      if (!ours) continue;
      SharedFile file;
      file.fd_ = std::move(fd);
      file.access_ = Access::kReadWrite;
      file.path_ = path;
      file.identity_ = identity;
      file.network_ = IsNetworkFileSystemOf(file.fd_.get(), identity.device);
      return file;
    } catch (const PelError& e) {
      if (e.os_error() != ESTALE) throw;
    }
  }
  RaiseFor(kErrPermissionDenied, name, "the copy keeps being replaced");
}

void SharedFile::RequireSafeSharing() const {
  if (!network_) return;
  RequireSafeSharingAt(fd_.get(), path_);
}

void RequireSafeSharingAt(int fd, const std::string& path) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return;
  const unsigned long type = static_cast<unsigned long>(fs.f_type);
  if (type == 0xFE534D42UL || type == 0xFF534D42UL || type == 0x517BUL) {
    RaiseFor(kErrFeatureUnavailable, path,
             "an SMB share cannot hold a shared history: a rename over a file another machine "
             "holds open fails, so the trim and the pack cannot replace it");
  }
  if (type == 0x6969UL) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    std::string options = ",";
    options += MountOptionsOf(static_cast<uint64_t>(st.st_dev));
    options += ",";
    if (options.find(",nolock,") != std::string::npos ||
        (options.find(",local_lock=") != std::string::npos &&
         options.find(",local_lock=none,") == std::string::npos)) {
      RaiseFor(kErrFeatureUnavailable, path,
               "NFS mounted with nolock or local_lock keeps locks on this machine only");
    }
  }
}

uint64_t SharedFile::Size() const {
  if (network_) {
    struct statx sx {};
    if (::statx(fd_.get(), "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) == 0) {
      return sx.stx_size;
    }
    if (errno != ENOSYS && errno != EINVAL) RaiseErrno(errno, path_);
  }
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) RaiseErrno(errno, path_);
  return static_cast<uint64_t>(st.st_size);
}

size_t SharedFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  if (access_ == Access::kWrite) RaiseFor(kErrPathFileAccess, path_, "opened for writing only");
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_.get(), out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, path_);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

namespace {

// After a write that failed or fell short: cut what it added beyond
// `before`, so nothing torn is left, and raise.
[[noreturn]] void UndoWrite(int fd, uint64_t before, ssize_t written, const std::string& path) {
  const int err = written < 0 ? errno : ENOSPC;
  struct stat st;
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > before) {
    if (::ftruncate(fd, static_cast<off_t>(before)) != 0) {
      // The report below says what failed first.
    }
  }
  RaiseErrno(err, path);
}

ssize_t PwriteRetrying(int fd, std::string_view data, uint64_t offset) {
  ssize_t n;
  do {
    n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

void SharedFile::WriteAt(uint64_t offset, std::string_view data) {
  if (access_ == Access::kRead) RaiseFor(kErrPathFileAccess, path_, "opened for reading only");
  if (data.empty()) return;
  const uint64_t before = Size();
  const ssize_t n = PwriteRetrying(fd_.get(), data, offset);
  if (n != static_cast<ssize_t>(data.size())) UndoWrite(fd_.get(), before, n, path_);
}

void SharedFile::WriteAtEnd(uint64_t end, std::string_view data) {
  if (access_ == Access::kRead) RaiseFor(kErrPathFileAccess, path_, "opened for reading only");
  if (data.empty()) return;
  const ssize_t n = PwriteRetrying(fd_.get(), data, end);
  if (n != static_cast<ssize_t>(data.size())) UndoWrite(fd_.get(), end, n, path_);
}

void SharedFile::WriteAtEnd(uint64_t end, const std::vector<std::string_view>& pieces) {
  if (access_ == Access::kRead) RaiseFor(kErrPathFileAccess, path_, "opened for reading only");
  constexpr size_t kMostPieces = 1024;  // IOV_MAX
  uint64_t at = end;
  for (size_t first = 0; first < pieces.size(); first += kMostPieces) {
    const size_t count = std::min(kMostPieces, pieces.size() - first);
    std::vector<iovec> iov(count);
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
      iov[i].iov_base = const_cast<char*>(pieces[first + i].data());
      iov[i].iov_len = pieces[first + i].size();
      total += iov[i].iov_len;
    }
    ssize_t n;
    do {
      n = ::pwritev(fd_.get(), iov.data(), static_cast<int>(count), static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(total)) UndoWrite(fd_.get(), end, n, path_);
    at += total;
  }
}

void SharedFile::Truncate(uint64_t length) {
  if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) RaiseErrno(errno, path_);
}

void SharedFile::Reserve(uint64_t length) {
  if (length == 0) return;
  if (::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0) {
    reserved_ = length;
  }
}

void SharedFile::ReleaseReserve() {
  if (reserved_ == 0) return;
  // Written to the length reserved, the file has no reserved space past its
  // end: the cut (a transaction of the file system's own) is left out.
  const uint64_t size = Size();
  if (size != reserved_) Truncate(size);
  reserved_ = 0;
}

void SharedFile::Sync() {
  if (::fdatasync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) RaiseErrno(errno, path_);
}

void SharedFile::SetMode(mode_t mode) {
  if (::fchmod(fd_.get(), mode & 07777) != 0) RaiseErrno(errno, path_);
}

SharedFile::Ownership SharedFile::ShareOwnership(uid_t uid, gid_t gid) {
  // Already theirs (a copy made by the account that owns the old file, as
  // on every run of a node under its own account): nothing to change.
  const Status before = GetStatus();
  if (before.uid == uid && before.gid == gid) return {true, true};
  if (::fchown(fd_.get(), uid, gid) != 0 && ::fchown(fd_.get(), static_cast<uid_t>(-1), gid) != 0) {
    // Not allowed to: the file stays with this account and the group it was
    // created with.
  }
  const Status now = GetStatus();
  return {now.uid == uid, now.gid == gid};
}

SharedFile::Status SharedFile::GetStatus() const {
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) RaiseErrno(errno, path_);
  return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

bool SharedFile::NameLeadsHere() const {
  return CheckName(path_, identity_, false) == NameCheck::kSame;
}

void SharedFile::RenameOver(const std::string& target_path, bool flush,
                            const std::function<void()>& flushed) {
  if (flush) Sync();
  if (flushed) flushed();
  // A rename goes by name: never move a file another program put there.
  if (CheckName(path_, identity_, false) == NameCheck::kReplaced) {
    RaiseFor(kErrPermissionDenied, path_, "the copy was taken away by another program");
  }
  int rc = ::rename(path_.c_str(), target_path.c_str());
  if (rc != 0 && errno == ESTALE) {
    // A network file system may answer a stale handle for a rename that
    // took place: then the target already leads to this file.
    if (CheckName(target_path, identity_, false) == NameCheck::kSame) {
      rc = 0;
    } else {
      rc = ::rename(path_.c_str(), target_path.c_str());  // once more
    }
  }
  if (rc != 0) RaiseErrno(errno, target_path);
  path_ = target_path;
  if (!flush) return;
  // Make the new name durable too.
  UniqueFd folder(OpenRetrying(FolderOf(target_path), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (folder) ::fsync(folder.get());
}

void SharedFile::Unlink() {
  // Not when the name leads to another file: on a network file system
  // another machine may have put a file of its own there meanwhile. A name
  // that cannot be looked at is removed as asked.
  struct stat named;
  if (::lstat(path_.c_str(), &named) == 0 ? !(IdentityOf(named) == identity_)
                                          : MeansReplaced(errno)) {
    return;
  }
  if (::unlink(path_.c_str()) != 0 && !MeansReplaced(errno)) RaiseErrno(errno, path_);
}

void SharedFile::Close() {
  if (int err = fd_.Close()) RaiseErrno(err, path_);
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

mode_t ModeForCopy(mode_t old_mode, SharedFile::Ownership kept) {
  mode_t mode = old_mode & 0777;
  if (!kept.group) mode = (mode & ~mode_t{070}) | (mode & ((old_mode & 07) << 3));
  return mode;
}

void DeleteFile(std::string_view name, NameKind kind) {
  const std::string path = ResolveName(name, kind);
  if (::unlink(path.c_str()) != 0) RaiseErrno(errno, path);
}

}  // namespace pel
