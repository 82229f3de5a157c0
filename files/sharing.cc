#include "files/sharing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/os_errors.h"
#include "base/platform.h"
#include "base/unique_fd.h"
#include "files/lock_wait.h"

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

// Never waits: every wait goes through LockWithin, with a deadline.
LockOutcome SetLock(int fd, short type, off_t start, off_t length) {
  struct flock fl = LockRequest(type, start, length);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return {LockOutcome::kTaken, 0};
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

// A refused opener waits for a marker by locking its whole range for a
// moment (WaitOnHolder): a lock over the whole range is such a waiter, who
// lets go at once, and not a holder. Looked past for about this many
// milliseconds, as long as waiters take to go.
constexpr int kLooksPastWaiters = 20;
constexpr int kAskAgainMs = 2;  // the pause before a moment's refusal is tried again

// What holds the marker's range: nobody, a holder, or only a waiter.
enum class RangeState { kFree, kHeld, kWaiter };
RangeState MarkerState(int fd, Marker m, const std::string& path) {
  struct flock fl = LockRequest(F_WRLCK, MarkerStart(m), kMarkerSpan);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) RaiseLockFailure(errno, path);
  if (fl.l_type == F_UNLCK) return RangeState::kFree;
  const bool waiter = fl.l_start == MarkerStart(m) && fl.l_len == kMarkerSpan;
  return waiter ? RangeState::kWaiter : RangeState::kHeld;
}

// Takes one marker; false when the range is contended.
bool TryTakeMarker(int fd, bool readable, Marker m, const std::string& path) {
  const off_t start = MarkerStart(m);
  if (readable) {
    LockOutcome o = SetLock(fd, F_RDLCK, start, 1);
    if (o.kind == LockOutcome::kFailed) RaiseLockFailure(o.err, path);
    return o.kind == LockOutcome::kTaken;
  }
  for (off_t slot = 1; slot < kMarkerSpan; ++slot) {
    LockOutcome o = SetLock(fd, F_WRLCK, start + slot, 1);
    if (o.kind == LockOutcome::kTaken) return true;
    if (o.kind == LockOutcome::kFailed) RaiseLockFailure(o.err, path);
  }
  return false;
}

// For a refusal that lasts moments: tried again after a few milliseconds,
// within the lock wait under way.
class AskAgainSoon : public HolderWait {
 public:
  bool AwaitRelease(int ms) const override {
    SystemClock().SleepFor(std::chrono::milliseconds(std::clamp(ms, 0, kAskAgainMs)));
    return true;
  }
};

// Takes one marker; raises on a lock failure other than contention. A
// shared lock on the first byte is contended only by a waiter, for a moment;
// a write-only holder's slot only when all are taken.
void TakeMarker(int fd, bool readable, Marker m, const std::string& path) {
  for (int look = 0;; ++look) {
    if (TryTakeMarker(fd, readable, m, path)) return;
    if (look == kLooksPastWaiters || MarkerState(fd, m, path) == RangeState::kHeld) break;
    SystemClock().SleepFor(std::chrono::milliseconds(1));
  }
  // Refused only for moments (a waiter looking, another opener between its
  // marker and its check), so the wait asks again soon instead of sleeping
  // through a whole lock wait.
  PelError refusal(kErrPermissionDenied,
                   readable ? "sharing marker held exclusively" : "no free sharing marker slot",
                   path);
  refusal.set_holder_wait(std::make_shared<AskAgainSoon>());
  throw refusal;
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

// A marker is held when a holder's lock is found; a waiter's is looked past.
bool MarkerHeld(int fd, Marker m, const std::string& path) {
  for (int look = 0;; ++look) {
    const RangeState state = MarkerState(fd, m, path);
    if (state != RangeState::kWaiter) return state == RangeState::kHeld;
    if (look == kLooksPastWaiters) return true;
    SystemClock().SleepFor(std::chrono::milliseconds(1));
  }
}

// One look over the span from the first to the last range that `w` checks
// (the markers that could refuse it, and the guard when `guard`): nothing
// there, the usual answer, means none of them is held. Something there may
// be a waiter, or a marker `w` does not mind: then each is looked at alone.
bool SpanFree(int fd, const Wants& w, bool guard, const std::string& path) {
  off_t start = guard ? kGuardByte : 0;
  off_t end = guard ? kGuardByte + 1 : 0;
  int ranges = guard ? 1 : 0;
  for (const auto& [checked, m] :
       {std::pair{w.read, kDeniesRead}, std::pair{w.write, kDeniesWrite},
        std::pair{w.deny_read, kHoldsRead}, std::pair{w.deny_write, kHoldsWrite}}) {
    if (!checked) continue;
    start = ranges == 0 ? MarkerStart(m) : std::min(start, MarkerStart(m));
    end = std::max(end, MarkerStart(m) + kMarkerSpan);
    ++ranges;
  }
  return ranges > 1 && !RangeHeld(fd, start, end - start, path);
}

// The first marker that refuses `w`, if any.
std::optional<Marker> Conflict(int fd, const Wants& w, const std::string& path) {
  if (SpanFree(fd, w, false, path)) return std::nullopt;
  if (w.read && MarkerHeld(fd, kDeniesRead, path)) return kDeniesRead;
  if (w.write && MarkerHeld(fd, kDeniesWrite, path)) return kDeniesWrite;
  if (w.deny_read && MarkerHeld(fd, kHoldsRead, path)) return kHoldsRead;
  if (w.deny_write && MarkerHeld(fd, kHoldsWrite, path)) return kHoldsWrite;
  return std::nullopt;
}

bool Conflicts(int fd, const Wants& w, const std::string& path) {
  return Conflict(fd, w, path).has_value();
}

void TakeMarkers(int fd, const Wants& w, const std::string& path) {
  if (w.read) TakeMarker(fd, w.read, kHoldsRead, path);
  if (w.write) TakeMarker(fd, w.read, kHoldsWrite, path);
  if (w.deny_read) TakeMarker(fd, w.read, kDeniesRead, path);
  if (w.deny_write) TakeMarker(fd, w.read, kDeniesWrite, path);
}

// How long an opener waits in place for the guard, which a guarded opener
// holds only while it checks and takes: a guard held longer than this is a
// refusal like any other, counted and waited for.
constexpr int kGuardWaitMs = 100;

void SetRange(HeldRange* held, off_t start, off_t length) {
  if (held != nullptr) *held = {start, length};
}

// Waits for a holder by taking the lock that conflicts with all of it on a
// description of its own, and letting go at once.
class LockHolderWait : public HolderWait {
 public:
  LockHolderWait(UniqueFd fd, short type, HeldRange range)
      : fd_(std::move(fd)), type_(type), range_(range) {}
  bool AwaitRelease(int ms) const override {
    const TimedLock outcome = AwaitUnlocked(fd_.get(), type_, range_.start, range_.length, ms);
    if (outcome.kind == TimedLock::kTaken) return true;
    if (outcome.kind == TimedLock::kFailed) SystemClock().SleepFor(std::chrono::milliseconds(ms));
    return false;
  }

 private:
  UniqueFd fd_;
  short type_;
  HeldRange range_;
};

// For a refusal by a file the name no longer leads to.
class MovedOn : public HolderWait {
 public:
  bool AwaitRelease(int) const override { return true; }
};

}  // namespace

void ReleaseSharing(int fd) { SetLock(fd, F_UNLCK, kLockBase + kMarkerSpan, kMarkerSpan * 4); }

std::optional<Access> TakeSharing(int fd, Access opened, Share share, const std::string& path,
                                  HeldRange* held) {
  if (opened != Access::kRead) {
    std::vector<Access> candidates = {opened};
    if (opened == Access::kReadWrite) {
      candidates.push_back(Access::kWrite);
      candidates.push_back(Access::kRead);
    }
    // Check and take under the guard, so two openers cannot both pass.
    const TimedLock g = LockWithin(fd, F_WRLCK, kGuardByte, 1, kGuardWaitMs);
    if (g.kind == TimedLock::kFailed) RaiseLockFailure(g.err, path);
    if (g.kind == TimedLock::kTimedOut) {
      SetRange(held, kGuardByte, 1);
      return std::nullopt;
    }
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
        if (first_allowed == candidates.size()) {
          // What the weakest access waits for stands for them all; gone by
          // now, it is looked at again.
          const std::optional<Marker> m = Conflict(fd, WantsOf(candidates.back(), share), path);
          if (!m) continue;
          SetRange(held, MarkerStart(*m), kMarkerSpan);
          break;
        }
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
      SetLock(fd, F_UNLCK, kGuardByte, 1);
      throw;
    }
    // A guard left taken would hold up every other description of the file,
    // this process's own included, for good: the descriptor must go.
    const LockOutcome u = SetLock(fd, F_UNLCK, kGuardByte, 1);
    if (u.kind != LockOutcome::kTaken) RaiseLockFailure(u.err, path);
    return granted;
  }
  // A read-only descriptor cannot take the guard: it sets its markers first
  // and checks afterwards, so a guarded opener that checks later sees them.
  // While a guarded opener is between its check and its take, step back and
  // wait for the guard (a shared lock waits for it, and holds nothing).
  Wants w = WantsOf(Access::kRead, share);
  const auto deadline = SystemClock().Monotonic() + std::chrono::milliseconds(kGuardWaitMs);
  for (;;) {
    TakeMarkers(fd, w, path);
    if (SpanFree(fd, w, true, path)) return Access::kRead;
    if (!RangeHeld(fd, kGuardByte, 1, path)) {
      const std::optional<Marker> m = Conflict(fd, w, path);
      if (!m) return Access::kRead;
      ReleaseSharing(fd);
      SetRange(held, MarkerStart(*m), kMarkerSpan);
      return std::nullopt;
    }
    ReleaseSharing(fd);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SystemClock().Monotonic());
    if (left.count() <= 0) break;
    const TimedLock g = AwaitUnlocked(fd, F_RDLCK, kGuardByte, 1, static_cast<int>(left.count()));
    if (g.kind == TimedLock::kFailed) RaiseLockFailure(g.err, path);
  }
  SetRange(held, kGuardByte, 1);
  return std::nullopt;
}

std::shared_ptr<const HolderWait> WaitOnHolder(const std::string& path, const FileIdentity& file,
                                               HeldRange range) {
  // Nothing known to wait on (the holder went while it was looked for): a
  // moment's refusal.
  if (range.length == 0) return std::make_shared<AskAgainSoon>();
  // The whole of a marker's range is free only when every holder has gone,
  // and only an exclusive lock waits for shared ones too: the waiter needs a
  // description open for writing. The guard and the other single bytes are
  // held exclusively, and a shared lock waits for them as well.
  const bool needs_exclusive = range.length > 1;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  short type = F_WRLCK;
  if (!fd && !needs_exclusive) {
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    type = F_RDLCK;
  }
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return nullptr;  // only the time can tell
  if (static_cast<uint64_t>(st.st_dev) != file.device ||
      static_cast<uint64_t>(st.st_ino) != file.inode) {
    // The name leads to another file by now (a trim renamed its copy over
    // it): the one that refused is out of the way already.
    return std::make_shared<MovedOn>();
  }
  return std::make_shared<LockHolderWait>(std::move(fd), type, range);
}

bool LockForAppend(int fd, const std::string& path, int wait_ms) {
  const TimedLock o = LockWithin(fd, F_WRLCK, kAppendLockByte, 1, wait_ms);
  if (o.kind == TimedLock::kFailed) RaiseLockFailure(o.err, path);
  return o.kind == TimedLock::kTaken;
}

void UnlockForAppend(int fd) { SetLock(fd, F_UNLCK, kAppendLockByte, 1); }

bool TryLockTurn(int fd, const std::string& path, HeldRange* held) {
  LockOutcome o = SetLock(fd, F_WRLCK, kTurnLockByte, 1);
  if (o.kind == LockOutcome::kFailed) RaiseLockFailure(o.err, path);
  if (o.kind == LockOutcome::kBusy) SetRange(held, kTurnLockByte, 1);
  return o.kind == LockOutcome::kTaken;
}

bool AnyoneHolds(int fd, const std::string& path) {
  return RangeHeld(fd, kLockBase + kMarkerSpan, kMarkerSpan * 4, path);
}

}  // namespace pel
