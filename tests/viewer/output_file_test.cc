// pelview -o FILE: every output written beside FILE and renamed over it when
// whole, so a reader (a web server) never sees part of one; the old file's
// mode without set-ID and sticky bits, owner and group; 0644 for a new one;
// never written through a link; the old file left as it was on a failure;
// a second run writing the same file waits for the first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "files/shared_file.h"
#include "history/record.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

RunResult View(const ScratchDir& dir, std::vector<std::string> args,
               std::map<std::string, std::string> env = {}) {
  return RunProgramIn("pelview", dir.path(), std::move(args), std::move(env));
}

std::string History(int calls) {
  std::string file;
  for (int n = 1; n <= calls; ++n) {
    CallerRecord r;
    r.SetField(Field::kNode, std::to_string(n % 4 + 1));
    r.SetField(Field::kCallDate, "03-12-26");
    r.SetField(Field::kName, "CALLER " + std::to_string(n));
    r.SetField(Field::kTimeOn, "09:10");
    r.SetField(Field::kMinutesUsed, " 5");
    r.SetField(Field::kCityState, "=SALEM, OR");
    file += std::string(r.view());
  }
  return file;
}

// A bulletin of `lines` caller lines' size, in colours.
std::string Bulletin(int lines) {
  std::string file = "@X00@CLS@Pellomar Professional Version 5.8\r\n";
  for (int n = 1; n <= lines; ++n) {
    file += "@X0B" + std::to_string(n % 9) + "  @X0E03/12  @X0FCaller " + std::to_string(n) +
            "             @X0A09:10   5  28800  @X09Springfield, IL\r\n";
  }
  return file;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Each output, into a file: the bytes it gives on a pipe; nothing on
// standard output; no copy left; a new file 0644 whatever the umask; "-"
// standard output.
TEST(OutputFileTest, EveryOutputGoesIntoTheFileWhole) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", History(3000));
  WriteFile(dir / "lastcall.bbs", Bulletin(100));
  const std::vector<std::vector<std::string>> outputs = {
      // clang-format off
      {"lastcall.bbs"},
      {"--plain", "lastcall.bbs"},
      {"--html", "lastcall.bbs"},
      {"--json", "peltemp.all"},
      // clang-format on
      {"--csv", "--keep-formulas", "peltemp.all"}};
  const mode_t old_umask = ::umask(077);
  for (const std::vector<std::string>& args : outputs) {
    SCOPED_TRACE(args.front());
    const RunResult piped = View(dir, args);
    ASSERT_EQ(piped.status, 0) << piped.err;
    std::vector<std::string> to_file = args;
    to_file.insert(to_file.begin(), {"-o", "out.txt"});
    const RunResult written = View(dir, to_file);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(ReadFile(dir / "out.txt"), piped.out);
    EXPECT_EQ(ModeOf(dir / "out.txt"), 0644u);
    EXPECT_FALSE(FileExists(dir / "out.txt.tmp"));
    ::unlink((dir / "out.txt").c_str());
    std::vector<std::string> to_stdout = args;
    to_stdout.insert(to_stdout.end(), {"--output=-"});
    EXPECT_EQ(View(dir, to_stdout).out, piped.out);
  }
  ::umask(old_umask);
}

// The old file's owner, group and permission bits go to the new one; the
// set-user-ID, set-group-ID and sticky bits do not.
TEST(OutputFileTest, KeepsTheOldFilesModeWithoutSetIdBitsAndItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the old file is given to another account";
  ScratchDir dir;
  WriteFile(dir / "lastcall.bbs", Bulletin(3));
  struct Case {
    mode_t before, after;
  } cases[] = {{0640, 0640}, {06775, 0775}, {01604, 0604}, {0000, 0000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    WriteFile(dir / "page.html", "old");
    ASSERT_EQ(::chown((dir / "page.html").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod((dir / "page.html").c_str(), c.before), 0);
    const RunResult r = View(dir, {"--html", "-o", "page.html", "lastcall.bbs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ModeOf(dir / "page.html"), c.after);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "page.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_NE(ReadFile(dir / "page.html"), "old");
  }
}

// Links: a symbolic link at the name is replaced, its target untouched; a
// hard link keeps the old content; a link planted at the copy's name is
// removed, not followed. A folder at the name, a missing folder and a source
// that cannot be read leave everything as it was, and no copy.
TEST(OutputFileTest, NeverThroughALinkAndNothingChangedOnAFailure) {
  ScratchDir dir;
  WriteFile(dir / "lastcall.bbs", Bulletin(3));
  const std::string page = View(dir, {"--html", "lastcall.bbs"}).out;

  WriteFile(dir / "target", "target");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "linked.html").c_str()), 0);
  WriteFile(dir / "planted", "planted");
  ASSERT_EQ(::symlink((dir / "planted").c_str(), (dir / "hard.html.tmp").c_str()), 0);
  WriteFile(dir / "hard.html", "old");
  ASSERT_EQ(::link((dir / "hard.html").c_str(), (dir / "other").c_str()), 0);
  for (const char* name : {"linked.html", "hard.html"}) {
    const RunResult r = View(dir, {"--html", "-o", name, "lastcall.bbs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / name), page) << name;
  }
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "linked.html").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself is replaced";
  EXPECT_EQ(ModeOf(dir / "linked.html"), 0644u);
  EXPECT_EQ(ReadFile(dir / "target"), "target");
  EXPECT_EQ(ReadFile(dir / "other"), "old");
  EXPECT_EQ(ReadFile(dir / "planted"), "planted");

  ::mkdir((dir / "folder").c_str(), 0755);
  WriteFile(dir / "kept.html", "kept");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // clang-format off
      {{"--html", "-o", "folder", "lastcall.bbs"},
       "75 Path/File Access Error: {dir}/folder: is a folder"},
      {{"--html", "-o", "nodir/page.html", "lastcall.bbs"},
       "76 Path NOT Found: {dir}/nodir: no such folder"},
      {{"--html", "-o", "kept.html", "nosuch.bbs"},
       // clang-format on
       "53 File NOT Found: {dir}/nosuch.bbs: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string message = c.message;
    message.replace(message.find("{dir}"), 5, dir.path());
    const RunResult r = View(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pelview: " + message + "\n");
  }
  // A write that fails (here past a file-size limit) leaves the old file.
  RunOptions limited;
  limited.args = {"--html", "-o", "kept.html", "lastcall.bbs"};
  limited.cwd = dir.path();
  limited.file_size_limit = 1024;
  const RunResult full = RunProgram("pelview", limited);
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err,
            "pelview: 61 Disk Full: " + dir.path() + "/kept.html.tmp: No space left on device\n");
  EXPECT_EQ(ReadFile(dir / "kept.html"), "kept");
  for (const char* copy : {"kept.html.tmp", "folder.tmp", "linked.html.tmp", "hard.html.tmp"}) {
    EXPECT_FALSE(FileExists(dir / copy)) << copy;
  }
}

// A second run writing the same file waits while the first holds the copy,
// and goes on once it is let go; held throughout, it gives up with 70.
TEST(OutputFileTest, ARunWaitsForAnotherWritingTheSameFile) {
  ScratchDir dir;
  WriteFile(dir / "lastcall.bbs", Bulletin(3));
  const std::string page = View(dir, {"--html", "lastcall.bbs"}).out;
  {
    SharedFile held = SharedFile::Open(dir / "page.html.tmp", Share::kDenyWrite);
    RunOptions options;
    options.args = {"--html", "-o", "page.html", "lastcall.bbs"};
    options.cwd = dir.path();
    options.env = {{"PEL_WAIT_MS", "50"}};
    const pid_t pid = StartProgram("pelview", options);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(FileExists(dir / "page.html"));
    held.Unlink();
    held.Close();
    EXPECT_EQ(Reap(pid), 0);
  }
  EXPECT_EQ(ReadFile(dir / "page.html"), page);
  SharedFile held = SharedFile::Open(dir / "page.html.tmp", Share::kDenyWrite);
  const RunResult r = View(dir, {"--html", "-o", "page.html", "lastcall.bbs"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "pelview: 70 Permission Denied: " + dir.path() +
                       "/page.html.tmp: the copy is held by another program\n");
  EXPECT_EQ(ReadFile(dir / "page.html"), page);
}

// A reader that reads the page over and over while -o replaces it 1,000
// times finds a whole page every time, never a part and never no file.
TEST(OutputFileTest, AReaderNeverSeesAPartialPage) {
  ScratchDir dir;
  // Large enough to be written in several pieces.
  WriteFile(dir / "lastcall.bbs", Bulletin(2000));
  const RunResult first =
      View(dir, {"--html", "--title", "Page 0000", "-o", "page.html", "lastcall.bbs"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string whole = ReadFile(dir / "page.html");
  ASSERT_GT(whole.size(), 256u * 1024);
  const size_t title_at = whole.find("Page 0000");

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, missing{0}, partial{0};
  std::string bad;
  std::thread reader([&] {
    std::vector<char> buffer(whole.size() + 1);
    while (!done.load()) {
      const int fd = ::open((dir / "page.html").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ++missing;
        continue;
      }
      size_t got = 0;
      for (ssize_t n; (n = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0;) {
        got += static_cast<size_t>(n);
      }
      ::close(fd);
      std::string text(buffer.data(), got);
      // Any page but for its title's number.
      if (text.size() == whole.size()) text.replace(title_at, 9, "Page 0000");
      if (text != whole) {
        if (partial++ == 0) bad = text.substr(0, 200) + " ... " + std::to_string(got) + " bytes";
      }
      ++reads;
    }
  });
  int failures = 0;
  for (int n = 1; n <= 1000; ++n) {
    char title[16];
    std::snprintf(title, sizeof title, "Page %04d", n);
    const RunResult r = View(dir, {"--html", "--title", title, "-o", "page.html", "lastcall.bbs"});
    failures += r.status != 0;
  }
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(partial.load(), 0) << bad;
  EXPECT_GT(reads.load(), 1000);
  EXPECT_NE(ReadFile(dir / "page.html").find("Page 1000"), std::string::npos);
  EXPECT_FALSE(FileExists(dir / "page.html.tmp"));
  std::printf("%d reads while the page was replaced 1000 times\n", reads.load());
}

}  // namespace
}  // namespace pel::test
