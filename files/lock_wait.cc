#include "files/lock_wait.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/platform.h"

namespace pel {
namespace {

TimedLock TryOnce(int fd, struct flock* fl) {
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, fl) == 0) return {TimedLock::kTaken, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return {TimedLock::kTimedOut, 0};
    return {TimedLock::kFailed, errno};
  }
}

// After the deadline the timer fires again this often, until the wait sees it.
constexpr long kRefireNs = 5'000'000;
// On a network file system the lock is asked for this often instead.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

// F_OFD_SETLK, or F_OFD_GETLK when `only_free` (nothing taken): asked again
// every kPollInterval until the deadline.
TimedLock Poll(int fd, struct flock request, bool only_free,
               std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    struct flock fl = request;
    if (only_free) {
      if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
        if (errno != EINTR) return {TimedLock::kFailed, errno};
      } else if (fl.l_type == F_UNLCK) {
        return {TimedLock::kTaken, 0};
      }
    } else {
      const TimedLock once = TryOnce(fd, &fl);
      if (once.kind != TimedLock::kTimedOut) return once;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return {TimedLock::kTimedOut, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    SystemClock().SleepFor(std::min(kPollInterval, left));
  }
}

int WakeSignal() { return SIGRTMIN + 4; }

void OnWake(int) {}  // only interrupts the blocked call

void InstallWakeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnWake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked fcntl must return
    sigaction(WakeSignal(), &action, nullptr);
  });
}

// The thread's timer, armed for `ms` and every kRefireNs after; the wake
// signal unblocked for the thread meanwhile. Disarming blocks the signal,
// deletes the timer, takes away a signal still pending and restores the mask.
class WakeTimer {
 public:
  explicit WakeTimer(int ms) {
    InstallWakeHandler();
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, WakeSignal());
    pthread_sigmask(SIG_UNBLOCK, &wake, &saved_mask_);
    struct sigevent event;
    std::memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = WakeSignal();
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
      error_ = errno;
      return;
    }
    armed_ = true;
    struct itimerspec when {};
    when.it_value.tv_sec = ms / 1000;
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
    when.it_interval.tv_nsec = kRefireNs;
    if (timer_settime(timer_, 0, &when, nullptr) != 0) {
      error_ = errno;
      timer_delete(timer_);
      armed_ = false;
    }
  }
  ~WakeTimer() {
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, WakeSignal());
    pthread_sigmask(SIG_BLOCK, &wake, nullptr);
    if (armed_) timer_delete(timer_);
    const struct timespec none {};
    while (sigtimedwait(&wake, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;
  bool armed() const { return armed_; }
  int error() const { return error_; }

 private:
  timer_t timer_{};
  bool armed_ = false;
  int error_ = 0;
  sigset_t saved_mask_;
};

}  // namespace

struct flock LockRequest(short type, off_t start, off_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

namespace {

// Whether the file system of type `type` is one of those.
bool IsNetworkType(unsigned long type) {
  switch (type) {
    case 0x6969UL:      // NFS
    case 0x65735546UL:  // FUSE (GlusterFS and others)
    case 0xFE534D42UL:  // SMB2/3
    case 0xFF534D42UL:  // CIFS
    case 0x517BUL:      // SMB
    case 0x00C36400UL:  // Ceph
    case 0x6B414653UL:  // AFS
    case 0x47504653UL:  // GPFS
    case 0x0BD00BD0UL:  // Lustre
      return true;
    default: return false;
  }
}

}  // namespace

bool IsNetworkFileSystem(int fd) {
  struct statfs fs {};
  // A stale handle is itself the mark of one.
  if (::fstatfs(fd, &fs) != 0) return errno == ESTALE;
  return IsNetworkType(static_cast<unsigned long>(fs.f_type));
}

bool IsNetworkFileSystemOf(int fd, uint64_t device) {
  // Only a block device keeps its number for what is mounted from it: the
  // numbers without one (major 0: NFS, FUSE, tmpfs, ...) are given out
  // again after an unmount, and a watcher that runs for days could meet
  // another file system under an old one.
  if (major(static_cast<dev_t>(device)) == 0) return IsNetworkFileSystem(fd);
  // A run touches a device or two: a short list, looked through in order.
  static std::mutex mutex;
  static std::vector<std::pair<uint64_t, bool>> known;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [dev, network] : known) {
      if (dev == device) return network;
    }
  }
  struct statfs fs {};
  // A stale handle is itself the mark of one, and says nothing of the device.
  if (::fstatfs(fd, &fs) != 0) return errno == ESTALE;
  const bool network = IsNetworkType(static_cast<unsigned long>(fs.f_type));
  std::lock_guard<std::mutex> lock(mutex);
  known.emplace_back(device, network);
  return network;
}

TimedLock LockWithin(int fd, short type, off_t start, off_t length, int ms) {
  struct flock fl = LockRequest(type, start, length);
  const TimedLock first = TryOnce(fd, &fl);
  if (ms <= 0 || first.kind != TimedLock::kTimedOut) return first;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (IsNetworkFileSystem(fd)) return Poll(fd, LockRequest(type, start, length), false, deadline);
  TimedLock outcome{TimedLock::kTimedOut, 0};
  {
    WakeTimer timer(ms);
    for (;;) {
      if (!timer.armed()) {
        outcome = {TimedLock::kFailed, timer.error()};
        break;
      }
      if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) return {TimedLock::kTaken, 0};
      if (errno != EINTR) {
        if (errno == EAGAIN || errno == EACCES) continue;  // a lost race: wait on
        outcome = {TimedLock::kFailed, errno};
        break;
      }
      // Another signal (a resized window, say) wakes the wait too.
      if (std::chrono::steady_clock::now() >= deadline) break;
    }
  }
  // A wait cut off holds nothing; the range is let go all the same, so that
  // nothing can stay held (the description held nothing of it before).
  struct flock none = LockRequest(F_UNLCK, start, length);
  ::fcntl(fd, F_OFD_SETLK, &none);
  return outcome;
}

TimedLock AwaitUnlocked(int fd, short type, off_t start, off_t length, int ms) {
  if (IsNetworkFileSystem(fd)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return Poll(fd, LockRequest(F_WRLCK, start, length), true, deadline);
  }
  const TimedLock outcome = LockWithin(fd, type, start, length, ms);
  if (outcome.kind == TimedLock::kTaken) {
    struct flock none = LockRequest(F_UNLCK, start, length);
    ::fcntl(fd, F_OFD_SETLK, &none);
  }
  return outcome;
}

}  // namespace pel
