// Sharing modes between processes: each case holds one open in a process
// while another process tries a second open.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "files/shared_file.h"
#include "files/text_file.h"
#include "history/history.h"
#include "history/record.h"
#include "history/rewrite.h"
#include "tests/support/holder.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

// What one open by another process gets.
int TryOpenRunInChild(const std::string& path, Share share, bool unprivileged = false) {
  HoldOptions options;
  options.share = share;
  options.unprivileged = unprivileged;
  return FileHolder(path, options).code();
}

// The opens the programs make of the history files.
struct ProgramOpen {
  const char* who;
  const char* name;
  Share share;
};

constexpr ProgramOpen kProgramOpens[] = {
    // clang-format off
    {"logger node file", "peltemp.1", Share::kDenyNone},
    {"logger all-nodes append", "peltemp.all", Share::kDenyWrite},
    {"builder bulletin and trim", "peltemp.all", Share::kDenyWrite},
    {"builder trim copy", "temppel.all", Share::kExclusive},
    {"editor browser and search", "PELTEMP.ALL", Share::kDenyRead},
    {"editor packing", "PELTEMP.ALL", Share::kDenyWrite},
    {"editor pack copy", "tempfile.ALL", Share::kExclusive},
    // clang-format on
};

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

TEST(Sharing, EveryPairOfProgramOpensBetweenProcesses) {
  ScratchDir dir;
  for (const ProgramOpen& first : kProgramOpens) {
    for (const ProgramOpen& second : kProgramOpens) {
      FileHolder holder(dir / first.name, first.share);
      ASSERT_EQ(holder.code(), kGotReadWrite) << first.who;
      // Only the node file is opened sharing everything; every other pair on
      // one file asks for writing while the other refuses it, or refuses what
      // the other holds.
      int expected = kErrPermissionDenied;
      if (!SameName(first.name, second.name) ||
          (first.share == Share::kDenyNone && second.share == Share::kDenyNone)) {
        expected = kGotReadWrite;
      }
      EXPECT_EQ(TryOpenRunInChild(dir / second.name, second.share), expected)
          << second.who << " while " << first.who << " holds its file";
    }
  }
}

TEST(Sharing, BrowserHoldingTheFileRefusesLoggerAppend) {
  ScratchDir dir;
  FileHolder browser(dir / "PELTEMP.ALL", Share::kDenyRead);
  ASSERT_EQ(browser.code(), kGotReadWrite);
  int code = RunInChild([&] {
    try {
      AppendRecord(dir / "peltemp.all", Share::kDenyWrite, CallerRecord());
      return 0;
    } catch (const PelError& e) {
      return e.number();
    }
  });
  EXPECT_EQ(code, kErrPermissionDenied);
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), "");
}

// A holder opened for reading and writing against every sharing mode; the
// refused opens fall back to write only and read only as the rules allow.
TEST(Sharing, ModeMatrixWithFallbacks) {
  struct Case {
    Share held;
    Share tried;
    int expected;
  };
  const Case cases[] = {
      {Share::kDenyNone, Share::kDenyNone, kGotReadWrite},
      {Share::kDenyNone, Share::kDenyWrite, kErrPermissionDenied},
      {Share::kDenyNone, Share::kDenyRead, kErrPermissionDenied},
      {Share::kDenyNone, Share::kExclusive, kErrPermissionDenied},
      {Share::kDenyWrite, Share::kDenyNone, kGotRead},
      {Share::kDenyWrite, Share::kDenyWrite, kErrPermissionDenied},
      {Share::kDenyWrite, Share::kDenyRead, kErrPermissionDenied},
      {Share::kDenyWrite, Share::kExclusive, kErrPermissionDenied},
      {Share::kDenyRead, Share::kDenyNone, kGotWrite},
      {Share::kDenyRead, Share::kDenyWrite, kErrPermissionDenied},
      {Share::kDenyRead, Share::kDenyRead, kErrPermissionDenied},
      {Share::kDenyRead, Share::kExclusive, kErrPermissionDenied},
      {Share::kExclusive, Share::kDenyNone, kErrPermissionDenied},
      {Share::kExclusive, Share::kDenyWrite, kErrPermissionDenied},
      {Share::kExclusive, Share::kDenyRead, kErrPermissionDenied},
      {Share::kExclusive, Share::kExclusive, kErrPermissionDenied},
  };
  ScratchDir dir;
  int i = 0;
  for (const Case& c : cases) {
    FileHolder holder(dir / "f.dat", c.held);
    ASSERT_EQ(holder.code(), kGotReadWrite);
    EXPECT_EQ(TryOpenRunInChild(dir / "f.dat", c.tried), c.expected) << "case " << i;
    ++i;
  }
  // Every holder gone: the file is free again.
  EXPECT_EQ(TryOpenRunInChild(dir / "f.dat", Share::kExclusive), kGotReadWrite);
}

// Holders whose file permissions allow only one access. Root ignores
// permissions, so the holder gives up root first.
TEST(Sharing, ReadOnlyAndWriteOnlyHolders) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0777);
  WriteFile(dir / "ro.dat", "abc");
  WriteFile(dir / "wo.dat", "abc");
  chmod((dir / "ro.dat").c_str(), 0444);
  chmod((dir / "wo.dat").c_str(), 0222);
  // Skipped without root: the opener must be able to open read and write
  // where the holder, having given up root, cannot.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to test both sides on one file";
  struct Case {
    const char* file;
    Share held;
    int held_code;
    Share tried;
    int expected;  // for a root opener, which may open read and write
  };
  const Case cases[] = {
      // A reader that refuses nothing: a writer that refuses writing may come
      // (the reader does not write), one that refuses reading may not.
      // clang-format off
      {"ro.dat", Share::kDenyNone, kGotRead, Share::kDenyWrite, kGotReadWrite},
      {"ro.dat", Share::kDenyNone, kGotRead, Share::kDenyRead, kErrPermissionDenied},
      {"ro.dat", Share::kDenyWrite, kGotRead, Share::kDenyNone, kGotRead},
      {"ro.dat", Share::kDenyRead, kGotRead, Share::kDenyNone, kGotWrite},
      {"ro.dat", Share::kExclusive, kGotRead, Share::kDenyNone, kErrPermissionDenied},
      // A writer that cannot read.
      {"wo.dat", Share::kDenyNone, kGotWrite, Share::kDenyRead, kGotReadWrite},
      {"wo.dat", Share::kDenyNone, kGotWrite, Share::kDenyWrite, kErrPermissionDenied},
      {"wo.dat", Share::kDenyWrite, kGotWrite, Share::kDenyNone, kGotRead},
      {"wo.dat", Share::kDenyRead, kGotWrite, Share::kDenyNone, kGotWrite},
      {"wo.dat", Share::kExclusive, kGotWrite, Share::kDenyNone, kErrPermissionDenied},
      // clang-format on
  };
  int i = 0;
  for (const Case& c : cases) {
    HoldOptions unprivileged;
    unprivileged.share = c.held;
    unprivileged.unprivileged = true;
    FileHolder holder(dir / c.file, unprivileged);
    ASSERT_EQ(holder.code(), c.held_code) << "case " << i;
    EXPECT_EQ(TryOpenRunInChild(dir / c.file, c.tried), c.expected) << "case " << i;
    ++i;
  }
}

TEST(Sharing, PermissionFallbacks) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0777);
  WriteFile(dir / "ro.dat", "abc");
  WriteFile(dir / "wo.dat", "abc");
  WriteFile(dir / "none.dat", "abc");
  chmod((dir / "ro.dat").c_str(), 0444);
  chmod((dir / "wo.dat").c_str(), 0222);
  chmod((dir / "none.dat").c_str(), 0);
  EXPECT_EQ(TryOpenRunInChild(dir / "ro.dat", Share::kDenyWrite, true), kGotRead);
  EXPECT_EQ(TryOpenRunInChild(dir / "wo.dat", Share::kDenyWrite, true), kGotWrite);
  EXPECT_EQ(TryOpenRunInChild(dir / "none.dat", Share::kDenyWrite, true), kErrPathFileAccess);
  // The first write to a file open for reading only fails.
  int code = RunInChild([&] {
    if (!DropPrivileges()) return 3;
    SharedFile f = SharedFile::Open(dir / "ro.dat", Share::kDenyNone);
    try {
      f.WriteAt(0, "x");
      return 0;
    } catch (const PelError& e) {
      return e.number();
    }
  });
  EXPECT_EQ(code, kErrPathFileAccess);
  EXPECT_EQ(ReadFile(dir / "ro.dat"), "abc");
}

// An error handler that waits briefly and lets the open be tried again,
// telling the test through a pipe when the first refusal came.
class SignallingWaiter : public ErrorHandler {
 public:
  explicit SignallingWaiter(int fd) : fd_(fd) {}
  void OnLockRefused(const PelError&) override {
    if (fd_ >= 0) {
      char c = 'r';
      if (write(fd_, &c, 1) != 1) _exit(5);
      close(fd_);
      fd_ = -1;
    }
    usleep(2000);
  }
  int Report(const PelError&) override { return 2; }

 private:
  int fd_;
};

// Keeps the records from `first` to the last.
class KeepFrom : public RewritePolicy {
 public:
  explicit KeepFrom(int64_t first) : first_(first) {}
  std::optional<Range> Choose(const HistoryFile& history) override {
    return Range{first_, LastRecordOf(history.Length())};
  }
  void Select(const RecordBlocks&, bool*) override {}

 private:
  int64_t first_;
};

CallerRecord RecordNamed(const std::string& name) {
  CallerRecord r;
  r.SetField(Field::kName, name);
  return r;
}

// A logger waiting for peltemp.all while a trim renames its copy over it
// appends to the new file; the replaced one is left as it was.
TEST(Sharing, WaitingAppendLandsInTheReplacingFile) {
  ScratchDir dir;
  const std::string all = dir / "peltemp.all";
  WriteFile(
      all, std::string(RecordNamed("OLD ONE").view()) + std::string(RecordNamed("OLD TWO").view()));
  // The old file, to be read once its name leads to the new one.
  const int old_file = open(all.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_file, 0);
  const std::string old_bytes = ReadFile(all);

  HistoryFile target = HistoryFile::Open(all, Share::kDenyWrite);
  int refused[2];
  ASSERT_EQ(pipe(refused), 0);
  pid_t logger = fork();
  if (logger == 0) {
    target.Close();  // the parent's descriptor; its locks stay the parent's
    close(refused[0]);
    SignallingWaiter waiter(refused[1]);
    ScopedErrorHandler installed(&waiter);
    try {
      AppendRecord(all, Share::kDenyWrite, RecordNamed("NEW CALLER"));
      _exit(0);
    } catch (const PelError& e) {
      _exit(e.number());
    }
  }
  close(refused[1]);
  char c;
  ASSERT_EQ(read(refused[0], &c, 1), 1);  // the logger has been refused
  close(refused[0]);

  // The trim's replacement, made while the history is still held.
  SharedFile copy =
      SharedFile::CreateFresh(dir / "temppel.all", Share::kExclusive, NameKind::kFixed);
  copy.WriteAt(0, target.Read(2).view());
  copy.RenameOver(target.path());
  copy.Close();
  target.Close();
  EXPECT_EQ(Reap(logger), 0);

  std::string now = ReadFile(all);
  ASSERT_EQ(now.size(), 2 * kRecordSize);
  EXPECT_EQ(CallerRecord::FromBytes(now.substr(0, 130)), RecordNamed("OLD TWO"));
  EXPECT_EQ(CallerRecord::FromBytes(now.substr(130)), RecordNamed("NEW CALLER"));
  std::string kept(old_bytes.size() + 1, '\0');
  kept.resize(static_cast<size_t>(pread(old_file, kept.data(), kept.size(), 0)));
  close(old_file);
  EXPECT_EQ(kept, old_bytes);
  EXPECT_FALSE(FileExists(dir / "temppel.all"));
}

// True when /proc/locks shows a process waiting for a lock on inode `ino`.
bool SomeoneWaitsOnInode(ino_t ino) {
  std::string locks = ReadFile("/proc/locks");
  std::string needle = ":";
  needle += std::to_string(ino);
  needle += ' ';
  size_t start = 0;
  while (start < locks.size()) {
    size_t end = locks.find('\n', start);
    if (end == std::string::npos) end = locks.size();
    std::string line = locks.substr(start, end - start);
    if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

// An opener that got the old file by name but took its locks only after a
// copy was renamed over the name must not write into the old file. The test
// holds the byte openers take while they check (far beyond the data), so the
// opener stops exactly between opening and locking.
TEST(Sharing, OpenerThatLockedAReplacedFileOpensAgainByName) {
  ScratchDir dir;
  const std::string all = dir / "peltemp.all";
  WriteFile(all, std::string(RecordNamed("OLD").view()));
  ASSERT_EQ(link(all.c_str(), (dir / "old.link").c_str()), 0);
  struct stat old_stat;
  ASSERT_EQ(stat(all.c_str(), &old_stat), 0);

  int gate = open(all.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(gate, 0);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t{1} << 62;
  fl.l_len = 1;
  ASSERT_EQ(fcntl(gate, F_OFD_SETLK, &fl), 0);

  pid_t logger = fork();
  if (logger == 0) {
    close(gate);
    try {
      AppendRecord(all, Share::kDenyWrite, RecordNamed("NEW CALLER"));
      _exit(0);
    } catch (const PelError& e) {
      _exit(e.number());
    }
  }
  bool waiting = false;
  for (int i = 0; i < 20000 && !waiting; ++i) {
    waiting = SomeoneWaitsOnInode(old_stat.st_ino);
    if (!waiting) usleep(500);
  }
  EXPECT_TRUE(waiting) << "the logger never reached its lock";
  WriteFile(dir / "new.tmp", std::string(RecordNamed("REPLACED").view()));
  ASSERT_EQ(rename((dir / "new.tmp").c_str(), all.c_str()), 0);
  close(gate);
  EXPECT_EQ(Reap(logger), 0);

  EXPECT_EQ(ReadFile(all), std::string(RecordNamed("REPLACED").view()) +
                               std::string(RecordNamed("NEW CALLER").view()));
  EXPECT_EQ(ReadFile(dir / "old.link"), std::string(RecordNamed("OLD").view()));
}

// An error handler that only waits a moment.
class QuickWaiter : public ErrorHandler {
 public:
  void OnLockRefused(const PelError&) override { usleep(200); }
  int Report(const PelError&) override { return 2; }
};

// A logger appends while another process keeps replacing the file with a
// full copy of itself: every appended record must survive, in order.
TEST(Sharing, NoAppendIsLostWhileTheFileIsReplacedOverAndOver) {
  ScratchDir dir;
  const std::string all = dir / "peltemp.all";
  constexpr int kAppends = 150;
  QuickWaiter waiter;
  ScopedErrorHandler installed(&waiter);
  pid_t logger = fork();
  if (logger == 0) {
    try {
      for (int i = 0; i < kAppends; ++i) {
        AppendRecord(all, Share::kDenyWrite, RecordNamed("CALLER " + std::to_string(i)));
      }
      _exit(0);
    } catch (const PelError& e) {
      _exit(e.number());
    }
  }
  int status = 0;
  while (waitpid(logger, &status, WNOHANG) == 0) {
    KeepFrom all_of_it(1);
    RewriteHistory(all, dir / "temppel.all", NameKind::kFixed, all_of_it);
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  HistoryFile result = HistoryFile::Open(all, Share::kDenyWrite);
  ASSERT_EQ(result.Length(), kAppends * kRecordSize);
  for (int i = 0; i < kAppends; ++i) {
    EXPECT_EQ(result.Read(i + 1), RecordNamed("CALLER " + std::to_string(i))) << i;
  }
}

}  // namespace
}  // namespace pel::test
