// Waiting on a lock with a deadline: the waiter goes on the moment the
// holder lets go, a wait the deadline cuts off holds nothing and leaves no
// signal behind, and a refused open carries what to wait on.
#include "files/lock_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "base/errors.h"
#include "base/unique_fd.h"
#include "files/shared_file.h"
#include "files/sharing.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

using Steady = std::chrono::steady_clock;

constexpr off_t kByte = off_t{1} << 40;

long MsSince(Steady::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t).count());
}

UniqueFd OpenRw(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  EXPECT_TRUE(fd);
  return fd;
}

bool AnyLockAt(int fd, off_t start, off_t length) {
  struct flock fl = LockRequest(F_WRLCK, start, length);
  EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0);
  return fl.l_type != F_UNLCK;
}

// What a refused open carries to wait on; a failure, and none, when the
// open is not refused as held.
std::shared_ptr<const HolderWait> RefusalWait(const std::function<void()>& open) {
  try {
    open();
    ADD_FAILURE() << "not refused";
  } catch (const PelError& e) {
    EXPECT_EQ(e.number(), kErrPermissionDenied);
    return e.holder_wait();
  }
  return nullptr;
}

// A waiter on a history: it locks the whole range of the markers of those
// that hold it for reading, as a refused opener does while it looks.
constexpr off_t kHoldsRead = (off_t{1} << 62) + 256;
UniqueFd MarkerWaiter(const std::string& path) {
  UniqueFd waiter = OpenRw(path);
  EXPECT_EQ(LockWithin(waiter.get(), F_WRLCK, kHoldsRead, 256, 0).kind, TimedLock::kTaken);
  return waiter;
}
void LetGo(const UniqueFd& waiter) { LockWithin(waiter.get(), F_UNLCK, kHoldsRead, 256, 0); }

bool WakeSignalPending() {
  sigset_t pending;
  sigpending(&pending);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    if (sigismember(&pending, s)) return true;
  }
  return false;
}

TEST(LockWithin, WakesAtTheReleaseAndACutWaitHoldsNothing) {
  ScratchDir dir;
  const std::string path = dir / "file";
  UniqueFd holder = OpenRw(path), waiter = OpenRw(path), third = OpenRw(path);
  ASSERT_EQ(LockWithin(holder.get(), F_WRLCK, kByte, 1, 0).kind, TimedLock::kTaken);

  // Cut off: the waiter's time runs out, it holds nothing after, no signal
  // is left pending, and its next wait is a wait again.
  for (int ms : {1, 150}) {
    const auto start = Steady::now();
    EXPECT_EQ(LockWithin(waiter.get(), F_WRLCK, kByte, 1, ms).kind, TimedLock::kTimedOut);
    EXPECT_GE(MsSince(start), ms - 1);
    EXPECT_LT(MsSince(start), ms + 1000);
    EXPECT_FALSE(WakeSignalPending());
  }
  ASSERT_EQ(LockWithin(holder.get(), F_UNLCK, kByte, 1, 0).kind, TimedLock::kTaken);
  EXPECT_FALSE(AnyLockAt(third.get(), kByte, 1)) << "a cut-off wait left a lock behind";

  // Woken by the release: long before its deadline.
  ASSERT_EQ(LockWithin(holder.get(), F_WRLCK, kByte, 1, 0).kind, TimedLock::kTaken);
  Steady::time_point released;
  std::thread letting_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    released = Steady::now();
    LockWithin(holder.get(), F_UNLCK, kByte, 1, 0);
  });
  const TimedLock got = LockWithin(waiter.get(), F_WRLCK, kByte, 1, 10000);
  const auto woke = Steady::now();
  letting_go.join();
  EXPECT_EQ(got.kind, TimedLock::kTaken);
  const double latency_ms = std::chrono::duration<double, std::milli>(woke - released).count();
  std::printf("woken %.3f ms after the release\n", latency_ms);
  EXPECT_LT(latency_ms, 500.0);  // a correctness bound: it waited on the lock, not the clock
  EXPECT_TRUE(AnyLockAt(third.get(), kByte, 1));
}

TEST(LockWithin, EachThreadIsCutOffByItsOwnDeadline) {
  ScratchDir dir;
  const std::string path = dir / "file";
  UniqueFd holder = OpenRw(path);
  ASSERT_EQ(LockWithin(holder.get(), F_WRLCK, kByte, 2, 0).kind, TimedLock::kTaken);
  long waited[2] = {0, 0};
  const int deadlines[2] = {100, 600};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, i] {
      UniqueFd fd = OpenRw(path);
      const auto start = Steady::now();
      EXPECT_EQ(LockWithin(fd.get(), F_WRLCK, kByte + i, 1, deadlines[i]).kind,
                TimedLock::kTimedOut);
      waited[i] = MsSince(start);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_GE(waited[0], 99);
  EXPECT_LT(waited[0], 500);
  EXPECT_GE(waited[1], 599);
}

// Each way an open is refused carries a wait on what refused it: it runs
// out while the holder stays, and ends soon after the holder goes.
TEST(HolderWait, ARefusalWaitsOnWhatRefusedIt) {
  struct Case {
    const char* what;
    // Holds the file at `path` until the returned function lets go.
    std::function<std::function<void()>(const std::string&)> hold;
    std::function<void(const std::string&)> refused_open;
  };
  const auto open_as = [](Share share, Access access) {
    return [share, access](const std::string& path) {
      OpenOptions options;
      options.share = share;
      options.access = access;
      SharedFile::Open(path, options);
    };
  };
  const auto held_by_open = [](Share share) {
    return [share](const std::string& path) -> std::function<void()> {
      auto file = std::make_shared<SharedFile>(SharedFile::Open(path, share));
      return [file] { file->Close(); };
    };
  };
  const auto held_at_byte = [](off_t byte) {
    return [byte](const std::string& path) -> std::function<void()> {
      auto fd = std::make_shared<UniqueFd>(::open(path.c_str(), O_RDWR | O_CLOEXEC));
      EXPECT_EQ(LockWithin(fd->get(), F_WRLCK, byte, 1, 0).kind, TimedLock::kTaken);
      return [fd] { fd->Close(); };
    };
  };
  constexpr off_t kGuard = off_t{1} << 62;
  const Case cases[] = {
      // clang-format off
      {"a writer by one that refuses everything", held_by_open(Share::kExclusive),
       open_as(Share::kDenyNone, Access::kReadWrite)},
      {"a reader by one that denies reading", held_by_open(Share::kDenyRead),
       open_as(Share::kDenyNone, Access::kRead)},
      {"one that denies writing by a writer", held_by_open(Share::kDenyNone),
       open_as(Share::kDenyWrite, Access::kReadWrite)},
      {"a writer by the guard", held_at_byte(kGuard),
       open_as(Share::kDenyNone, Access::kReadWrite)},
      {"a reader by the guard", held_at_byte(kGuard), open_as(Share::kDenyNone, Access::kRead)},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "peltemp.all";
    ::close(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    std::function<void()> let_go = c.hold(path);
    const std::shared_ptr<const HolderWait> wait = RefusalWait([&] { c.refused_open(path); });
    ASSERT_NE(wait, nullptr);
    EXPECT_FALSE(wait->AwaitRelease(50));
    Steady::time_point released;
    std::thread letting_go([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      released = Steady::now();
      let_go();
    });
    EXPECT_TRUE(wait->AwaitRelease(10000));
    const long latency = MsSince(released);
    letting_go.join();
    EXPECT_LT(latency, 500);
    EXPECT_NO_THROW(c.refused_open(path));
  }
}

// A waiter locks a marker's whole range for a moment; an opener taking
// that marker meanwhile looks past it instead of being refused.
TEST(HolderWait, AWaitersMomentRefusesNobody) {
  ScratchDir dir;
  const std::string path = dir / "peltemp.all";
  const UniqueFd waiter = MarkerWaiter(path);
  std::thread letting_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    LetGo(waiter);
  });
  EXPECT_NO_THROW(SharedFile::Open(path, Share::kDenyNone).Close());
  letting_go.join();
}

// A waiter that stays longer than an opener looks past it: the refusal is
// asked again within milliseconds, not after a whole lock wait.
TEST(HolderWait, AWaitersLongerMomentIsAskedAgainSoon) {
  ScratchDir dir;
  const std::string path = dir / "peltemp.all";
  const UniqueFd waiter = MarkerWaiter(path);
  const std::shared_ptr<const HolderWait> wait =
      RefusalWait([&] { SharedFile::Open(path, Share::kDenyNone).Close(); });
  ASSERT_NE(wait, nullptr);
  const Steady::time_point asked = Steady::now();
  EXPECT_TRUE(wait->AwaitRelease(1000));
  EXPECT_LT(MsSince(asked), 500);
  LetGo(waiter);
  EXPECT_NO_THROW(SharedFile::Open(path, Share::kDenyNone).Close());
}

}  // namespace
}  // namespace pel::test
