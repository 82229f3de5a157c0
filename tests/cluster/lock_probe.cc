// lock_probe: checks, through two mounts of one shared volume, the lock and
// name behaviour the suite's sharing modes stand on. Each mount stands for a
// machine; the two paths given name the same folder of the volume.
//
//   lock_probe locks DIR_A DIR_B    open-file-description locks across mounts
//   lock_probe names DIR_A DIR_B    a name replaced through one mount is seen
//                                   at once through the other
//   lock_probe hold FILE OFFSET     takes a write lock on one byte, prints
//                                   "held" and sleeps until killed
//   lock_probe free FILE OFFSET MS  exit 0 once a write lock on the byte can
//                                   be taken, 1 when MS milliseconds pass
//   lock_probe busy FILE OFFSET     exit 0 when another holder refuses a
//                                   write lock on the byte, 1 when it is free
//
// `locks` and `names` print one line per check ("ok ..." or "FAIL ...") and
// exit 0 only when every check passed; 2 on a usage or set-up error.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "files/lock_wait.h"

namespace {

constexpr off_t kHigh = off_t{1} << 62;  // where the suite's markers begin
constexpr off_t kTop = INT64_MAX;        // the last byte a lock can name

int failures = 0;

void Report(bool ok, const std::string& what, const std::string& detail = {}) {
  std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ",
              detail.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

[[noreturn]] void SetupError(const std::string& what) {
  std::fprintf(stderr, "lock_probe: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

int OpenFile(const std::string& path, int flags = O_RDWR | O_CREAT) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) SetupError("open " + path);
  return fd;
}

// 0 when the lock was set, else the errno of F_OFD_SETLK.
int TryLock(int fd, short type, off_t start, off_t length = 1) {
  struct flock fl = pel::LockRequest(type, start, length);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

void Unlock(int fd, off_t start, off_t length = 1) { TryLock(fd, F_UNLCK, start, length); }

bool Refused(int err) { return err == EAGAIN || err == EACCES; }

std::string ErrText(int err) { return err == 0 ? "taken" : std::strerror(err); }

std::string OffsetText(off_t offset) {
  if (offset == kTop) return "2^63-1";
  if (offset == kTop - 1) return "2^63-2";
  if (offset >= kHigh) return "2^62+" + std::to_string(offset - kHigh);
  return std::to_string(offset);
}

// A write lock through A refuses B's write and read locks at the same byte,
// F_OFD_GETLK through B names the holder's range, and the byte is free again
// once A lets go.
void CheckOffsets(const std::string& file_a, const std::string& file_b) {
  const off_t offsets[] = {0,     (off_t{1} << 31) - 1,  off_t{1} << 31, off_t{1} << 32,
                           kHigh, kHigh + 256 * 4 + 255, kTop - 1,       kTop};
  int a = OpenFile(file_a);
  int b = OpenFile(file_b);
  for (off_t offset : offsets) {
    const std::string at = " at " + OffsetText(offset);
    int taken = TryLock(a, F_WRLCK, offset);
    Report(taken == 0, "write lock through A" + at, ErrText(taken));
    if (taken != 0) continue;
    int other_write = TryLock(b, F_WRLCK, offset);
    Report(Refused(other_write), "B's write lock refused" + at, ErrText(other_write));
    int other_read = TryLock(b, F_RDLCK, offset);
    Report(Refused(other_read), "B's read lock refused" + at, ErrText(other_read));
    struct flock probe = pel::LockRequest(F_WRLCK, offset, 1);
    if (::fcntl(b, F_OFD_GETLK, &probe) != 0) {
      Report(false, "F_OFD_GETLK through B" + at, std::strerror(errno));
    } else {
      // A range that ends at the last byte is reported with length 0 ("to the end").
      const off_t want_len = offset == kTop ? 0 : 1;
      bool names_holder =
          probe.l_type == F_WRLCK && probe.l_start == offset && probe.l_len == want_len;
      Report(names_holder, "F_OFD_GETLK through B reports A's write lock" + at,
             "type " + std::to_string(probe.l_type) + " start " + std::to_string(probe.l_start) +
                 " len " + std::to_string(probe.l_len));
    }
    Unlock(a, offset);
    int after = TryLock(b, F_WRLCK, offset);
    Report(after == 0, "B's write lock taken after A's unlock" + at, ErrText(after));
    Unlock(b, offset);
  }
  // A whole marker range as one request, as the suite's release does.
  int range = TryLock(a, F_WRLCK, kHigh, 256 * 5);
  Report(range == 0, "write lock on 2^62 .. 2^62+1279 through A", ErrText(range));
  int inside = TryLock(b, F_WRLCK, kHigh + 700);
  Report(Refused(inside), "B refused inside that range", ErrText(inside));
  Unlock(a, kHigh, 256 * 5);
  ::close(a);
  ::close(b);
}

// Shared locks of both mounts stand together and keep out a writer.
void CheckReadLocks(const std::string& file_a, const std::string& file_b) {
  int a = OpenFile(file_a);
  int b = OpenFile(file_b);
  int ra = TryLock(a, F_RDLCK, kHigh + 256);
  int rb = TryLock(b, F_RDLCK, kHigh + 256);
  Report(ra == 0 && rb == 0, "read locks of A and B at 2^62+256 coexist",
         "A " + ErrText(ra) + ", B " + ErrText(rb));
  int c = OpenFile(file_b);
  int wc = TryLock(c, F_WRLCK, kHigh + 256);
  Report(Refused(wc), "a write lock refused while both read locks stand", ErrText(wc));
  Unlock(a, kHigh + 256);
  int still = TryLock(c, F_WRLCK, kHigh + 256);
  Report(Refused(still), "still refused while B's read lock stands", ErrText(still));
  Unlock(b, kHigh + 256);
  int free_now = TryLock(c, F_WRLCK, kHigh + 256);
  Report(free_now == 0, "taken once both read locks are gone", ErrText(free_now));
  ::close(a);
  ::close(b);
  ::close(c);
}

// F_OFD_SETLKW through B waits while A holds the byte and returns once A
// lets go (the suite's guard byte is taken this way).
void CheckBlockingWait(const std::string& file_a, const std::string& file_b) {
  int a = OpenFile(file_a);
  if (TryLock(a, F_WRLCK, kHigh) != 0) SetupError("lock for the wait check");
  int ready[2];
  if (::pipe(ready) != 0) SetupError("pipe");
  pid_t child = ::fork();
  if (child < 0) SetupError("fork");
  if (child == 0) {
    int b = OpenFile(file_b);
    struct flock fl = pel::LockRequest(F_WRLCK, kHigh, 1);
    int rc = ::fcntl(b, F_OFD_SETLKW, &fl);
    char byte = rc == 0 ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) _exit(3);
    _exit(rc == 0 ? 0 : 1);
  }
  ::close(ready[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  int status = 0;
  bool waiting = ::waitpid(child, &status, WNOHANG) == 0;
  Report(waiting, "B's F_OFD_SETLKW waits while A holds the byte");
  auto released = std::chrono::steady_clock::now();
  Unlock(a, kHigh);
  char byte = 'n';
  ssize_t got = ::read(ready[0], &byte, 1);
  double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
  if (waiting) ::waitpid(child, &status, 0);
  Report(got == 1 && byte == 'y', "B's F_OFD_SETLKW returns once A lets go",
         std::to_string(waited) + " s after the unlock");
  ::close(ready[0]);
  ::close(a);
}

// A copy renamed over the name through B: descriptors opened before keep the
// old file and its locks; an open through B after it reaches the new file,
// which has no locks. (What A's opens of the name reach is `names`' check.)
void CheckRenameOver(const std::string& dir_a, const std::string& dir_b) {
  const std::string name_a = dir_a + "/rename.probe", name_b = dir_b + "/rename.probe";
  const std::string copy_b = dir_b + "/rename.copy";
  int a_old = OpenFile(name_a);
  int b_old = OpenFile(name_b);
  if (TryLock(a_old, F_WRLCK, kHigh) != 0) SetupError("lock before the rename");
  int copy = OpenFile(copy_b, O_RDWR | O_CREAT | O_TRUNC);
  if (::write(copy, "new", 3) != 3) SetupError("write the copy");
  ::fsync(copy);
  if (::rename(copy_b.c_str(), name_b.c_str()) != 0) SetupError("rename over");
  int old_refused = TryLock(b_old, F_WRLCK, kHigh);
  Report(Refused(old_refused), "the old file keeps A's lock after a rename over its name",
         ErrText(old_refused));
  int b_new = OpenFile(name_b);
  int new_taken = TryLock(b_new, F_WRLCK, kHigh);
  Report(new_taken == 0, "the file now at the name has no lock", ErrText(new_taken));
  int a_refused = TryLock(a_old, F_WRLCK, kHigh + 1);
  Report(a_refused == 0, "A's descriptor of the old file still takes locks", ErrText(a_refused));
  struct stat st;
  bool old_intact = ::fstat(a_old, &st) == 0 && st.st_size == 0;
  Report(old_intact, "the old file is unchanged through A's old descriptor");
  for (int fd : {a_old, b_old, b_new, copy}) ::close(fd);
  ::unlink(name_b.c_str());
}

// A process killed while it holds a lock through A: B gets the byte soon.
void CheckKilledHolder(const std::string& file_a, const std::string& file_b) {
  int ready[2];
  if (::pipe(ready) != 0) SetupError("pipe");
  pid_t child = ::fork();
  if (child < 0) SetupError("fork");
  if (child == 0) {
    int fd = OpenFile(file_a);
    char byte = TryLock(fd, F_WRLCK, kHigh + 512) == 0 ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) _exit(3);
    ::pause();
    _exit(0);
  }
  ::close(ready[1]);
  char byte = 'n';
  if (::read(ready[0], &byte, 1) != 1 || byte != 'y') SetupError("holder did not lock");
  ::close(ready[0]);
  int b = OpenFile(file_b);
  int before = TryLock(b, F_WRLCK, kHigh + 512);
  Report(Refused(before), "the holder's lock refuses B", ErrText(before));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  auto killed = std::chrono::steady_clock::now();
  int after = EAGAIN;
  double waited = 0;
  while (waited < 10.0) {
    after = TryLock(b, F_WRLCK, kHigh + 512);
    if (after == 0 || !Refused(after)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  }
  Report(after == 0, "a killed holder's lock is freed for B", std::to_string(waited) + " s");
  ::close(b);
}

// Replacing a name through B, then opening it through A at once: A must
// reach the new file (the inode B sees, with its size), and a name removed
// through B must be missing through A. An open through A that fails (a
// stale handle) counts as not reaching the new file.
void CheckNames(const std::string& dir_a, const std::string& dir_b) {
  const std::string name_a = dir_a + "/names.probe", name_b = dir_b + "/names.probe";
  const std::string copy_b = dir_b + "/names.copy";
  const std::string gone_a = dir_a + "/names.gone", gone_b = dir_b + "/names.gone";
  int misses = 0, failed_opens = 0, stale_size = 0, gone_seen = 0;
  std::string last_error;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    // A looks at the name first, so a cache of A's has something to keep.
    int before = ::open(name_a.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (before >= 0) ::close(before);
    int copy = OpenFile(copy_b, O_RDWR | O_CREAT | O_TRUNC);
    std::string body(static_cast<size_t>(round + 1) * 130, 'x');
    if (::write(copy, body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
      SetupError("write copy");
    }
    ::close(copy);
    if (::rename(copy_b.c_str(), name_b.c_str()) != 0) SetupError("rename");
    struct stat now_b, now_a;
    if (::stat(name_b.c_str(), &now_b) != 0) SetupError("stat through B");
    int after = ::open(name_a.c_str(), O_RDWR | O_CLOEXEC);
    if (after < 0) {
      ++failed_opens;
      last_error = std::strerror(errno);
    } else {
      ::fstat(after, &now_a);
      ::close(after);
      if (now_a.st_ino != now_b.st_ino) ++misses;
      if (now_a.st_size != now_b.st_size) ++stale_size;
    }

    int g = ::open(gone_a.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (g >= 0) ::close(g);
    struct stat gs;
    ::stat(gone_a.c_str(), &gs);
    ::unlink(gone_b.c_str());
    if (::stat(gone_a.c_str(), &gs) == 0) ++gone_seen;
  }
  const std::string of = " of " + std::to_string(kRounds);
  Report(misses == 0 && failed_opens == 0, "A opens the file renamed over the name through B",
         std::to_string(misses) + of + " opens reached the old file, " +
             std::to_string(failed_opens) + " failed" +
             (last_error.empty() ? "" : " (" + last_error + ")"));
  Report(stale_size == 0, "A sees the new file's size at once",
         std::to_string(stale_size) + of + " stale");
  Report(gone_seen == 0, "a name removed through B is missing through A",
         std::to_string(gone_seen) + of + " still found");
  ::unlink(name_b.c_str());
}

off_t ParseOffset(const char* text) {
  std::string s(text);
  if (s == "top") return kTop;
  if (s.rfind("high+", 0) == 0) return kHigh + std::stoll(s.substr(5));
  return static_cast<off_t>(std::stoll(s));
}

int Usage() {
  std::fprintf(stderr,
               "usage: lock_probe locks|names DIR_A DIR_B\n"
               "       lock_probe hold FILE OFFSET | free FILE OFFSET MS | busy FILE OFFSET\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if ((command == "locks" || command == "names") && argc == 4) {
    const std::string dir_a = argv[2], dir_b = argv[3];
    if (command == "locks") {
      const std::string file_a = dir_a + "/locks.probe", file_b = dir_b + "/locks.probe";
      ::close(OpenFile(file_a));
      CheckOffsets(file_a, file_b);
      CheckReadLocks(file_a, file_b);
      CheckBlockingWait(file_a, file_b);
      CheckRenameOver(dir_a, dir_b);
      CheckKilledHolder(file_a, file_b);
      ::unlink(file_a.c_str());
    } else {
      CheckNames(dir_a, dir_b);
    }
    return failures == 0 ? 0 : 1;
  }
  if (command == "hold" && argc == 4) {
    int fd = OpenFile(argv[2]);
    int err = TryLock(fd, F_WRLCK, ParseOffset(argv[3]));
    if (err != 0) {
      std::fprintf(stderr, "lock_probe hold: %s\n", std::strerror(err));
      return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  if (command == "free" && argc == 5) {
    int fd = OpenFile(argv[2]);
    const off_t offset = ParseOffset(argv[3]);
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[4]));
    do {
      if (TryLock(fd, F_WRLCK, offset) == 0) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < limit);
    return 1;
  }
  if (command == "busy" && argc == 4) {
    int fd = OpenFile(argv[2]);
    return Refused(TryLock(fd, F_WRLCK, ParseOffset(argv[3]))) ? 0 : 1;
  }
  return Usage();
}
