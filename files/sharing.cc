#include "files/sharing.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/os_errors.h"
#include "base/platform.h"

namespace pel {
namespace {

// Each open file description marks what it holds and what it denies with
// locks on bytes far beyond any data. A marker is a range: a readable
// descriptor takes a shared lock on its first byte, a write-only one (which
// cannot take shared locks) an exclusive lock on a free slot byte. Anyone
// else's lock anywhere in the range means the marker is set.
constexpr off_t kLockBase = off_t{1} << 62;
constexpr off_t kGuardByte = kLockBase;
constexpr off_t kMarkerSpan = 256;
constexpr off_t kAppendLockByte = kLockBase + kMarkerSpan * 8;
constexpr off_t kTurnLockByte = kAppendLockByte + 1;
enum Marker { kHoldsRead = 0, kHoldsWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

off_t MarkerStart(Marker m) { return kLockBase + kMarkerSpan * (1 + static_cast<off_t>(m)); }

struct LockOutcome {
  enum Kind { kTaken, kBusy, kFailed } kind;
  int err;
};

struct flock LockRequest(short type, off_t start, off_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

LockOutcome SetLock(int fd, short type, off_t start, off_t length, bool wait) {
  struct flock fl = LockRequest(type, start, length);
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return {LockOutcome::kTaken, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return {LockOutcome::kBusy, errno};
    return {LockOutcome::kFailed, errno};
  }
}

[[noreturn]] void RaiseLockFailure(int err, const std::string& path) {
  RaiseFor(ErrorNumberForLockErrno(err, path), path,
           std::string("byte-range locks failed: ") + std::strerror(err), err);
}

// True when another open file description holds a lock in the range.
bool RangeHeld(int fd, off_t start, off_t length, const std::string& path) {
  struct flock fl = LockRequest(F_WRLCK, start, length);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) RaiseLockFailure(errno, path);
  return fl.l_type != F_UNLCK;
}

// Takes one marker; raises on a lock failure other than contention.
void TakeMarker(int fd, bool readable, Marker m, const std::string& path) {
  off_t start = MarkerStart(m);
  if (readable) {
    LockOutcome o = SetLock(fd, F_RDLCK, start, 1, false);
    if (o.kind == LockOutcome::kTaken) return;
    if (o.kind == LockOutcome::kFailed) RaiseLockFailure(o.err, path);
    // A shared lock on the first byte is never contended by our own scheme.
    RaiseFor(kErrPermissionDenied, path, "sharing marker held exclusively");
  }
  for (off_t slot = 1; slot < kMarkerSpan; ++slot) {
    LockOutcome o = SetLock(fd, F_WRLCK, start + slot, 1, false);
    if (o.kind == LockOutcome::kTaken) return;
    if (o.kind == LockOutcome::kFailed) RaiseLockFailure(o.err, path);
  }
  RaiseFor(kErrPermissionDenied, path, "no free sharing marker slot");
}

struct Wants {
  bool read, write, deny_read, deny_write;
};

Wants WantsOf(Access access, Share share) {
  Wants w{};
  w.read = access != Access::kWrite;
  w.write = access != Access::kRead;
  w.deny_read = share == Share::kDenyRead || share == Share::kExclusive;
  w.deny_write = share == Share::kDenyWrite || share == Share::kExclusive;
  return w;
}

bool MarkerHeld(int fd, Marker m, const std::string& path) {
  return RangeHeld(fd, MarkerStart(m), kMarkerSpan, path);
}

bool Conflicts(int fd, const Wants& w, const std::string& path) {
  return (w.read && MarkerHeld(fd, kDeniesRead, path)) ||
         (w.write && MarkerHeld(fd, kDeniesWrite, path)) ||
         (w.deny_read && MarkerHeld(fd, kHoldsRead, path)) ||
         (w.deny_write && MarkerHeld(fd, kHoldsWrite, path));
}

void TakeMarkers(int fd, const Wants& w, const std::string& path) {
  if (w.read) TakeMarker(fd, w.read, kHoldsRead, path);
  if (w.write) TakeMarker(fd, w.read, kHoldsWrite, path);
  if (w.deny_read) TakeMarker(fd, w.read, kDeniesRead, path);
  if (w.deny_write) TakeMarker(fd, w.read, kDeniesWrite, path);
}

// A guarded opener finishing its take needs about this long.
void ShortPause() { SystemClock().SleepFor(std::chrono::milliseconds(1)); }

}  // namespace

void ReleaseSharing(int fd) { SetLock(fd, F_UNLCK, kLockBase + kMarkerSpan, kMarkerSpan * 4, false); }

std::optional<Access> TakeSharing(int fd, Access opened, Share share, const std::string& path) {
  if (opened != Access::kRead) {
    std::vector<Access> candidates = {opened};
    if (opened == Access::kReadWrite) {
      candidates.push_back(Access::kWrite);
      candidates.push_back(Access::kRead);
    }
    // Check and take under the guard, so two openers cannot both pass.
    LockOutcome g = SetLock(fd, F_WRLCK, kGuardByte, 1, true);
    if (g.kind != LockOutcome::kTaken) RaiseLockFailure(g.err, path);
    std::optional<Access> granted;
    try {
      // While we hold the guard no writer can arrive, holders only leave; a
      // weaker access is settled for only when the stronger ones are still
      // refused after it was found allowed.
      for (int round = 0; round < 50 && !granted; ++round) {
        size_t first_allowed = candidates.size();
        for (size_t i = 0; i < candidates.size(); ++i) {
          if (!Conflicts(fd, WantsOf(candidates[i], share), path)) {
            first_allowed = i;
            break;
          }
        }
        if (first_allowed == candidates.size()) break;
        bool stronger_now_allowed = false;
        for (size_t i = 0; i < first_allowed; ++i) {
          if (!Conflicts(fd, WantsOf(candidates[i], share), path)) stronger_now_allowed = true;
        }
        if (stronger_now_allowed) continue;
        TakeMarkers(fd, WantsOf(candidates[first_allowed], share), path);
        granted = candidates[first_allowed];
      }
    } catch (...) {
      ReleaseSharing(fd);
      SetLock(fd, F_UNLCK, kGuardByte, 1, false);
      throw;
    }
    // A guard left taken would hold up every other description of the file,
    // this process's own included, for good: the descriptor must go.
    const LockOutcome u = SetLock(fd, F_UNLCK, kGuardByte, 1, false);
    if (u.kind != LockOutcome::kTaken) RaiseLockFailure(u.err, path);
    return granted;
  }
  // A read-only descriptor cannot take the guard: it sets its markers first
  // and checks afterwards, so a guarded opener that checks later sees them.
  // While a guarded opener is between its check and its take, step back.
  Wants w = WantsOf(Access::kRead, share);
  for (int attempt = 0; attempt < 200; ++attempt) {
    TakeMarkers(fd, w, path);
    if (!RangeHeld(fd, kGuardByte, 1, path)) {
      if (!Conflicts(fd, w, path)) return Access::kRead;
      ReleaseSharing(fd);
      return std::nullopt;
    }
    ReleaseSharing(fd);
    ShortPause();
  }
  return std::nullopt;
}

bool LockForAppend(int fd, const std::string& path, int wait_ms) {
  for (int waited = 0;; ++waited) {
    LockOutcome o = SetLock(fd, F_WRLCK, kAppendLockByte, 1, false);
    if (o.kind == LockOutcome::kTaken) return true;
    if (o.kind == LockOutcome::kFailed) RaiseLockFailure(o.err, path);
    if (waited >= wait_ms) return false;
    ShortPause();
  }
}

void UnlockForAppend(int fd) { SetLock(fd, F_UNLCK, kAppendLockByte, 1, false); }

bool TryLockTurn(int fd, const std::string& path) {
  LockOutcome o = SetLock(fd, F_WRLCK, kTurnLockByte, 1, false);
  if (o.kind == LockOutcome::kFailed) RaiseLockFailure(o.err, path);
  return o.kind == LockOutcome::kTaken;
}

bool AnyoneHolds(int fd, const std::string& path) {
  return RangeHeld(fd, kLockBase + kMarkerSpan, kMarkerSpan * 4, path);
}

}  // namespace pel
