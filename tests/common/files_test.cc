// Names, error numbers and text files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/files.h"
#include "tests/support/support.h"

namespace pel {
namespace {

using test::ErrorNumberOf;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;


TEST(ErrorNumbers, ErrnoMapping) {
  ScratchDir dir;
  // The file itself does not exist but its directory does, which is what makes ENOENT a missing
  // file (53) here and not a missing path (76).
  const std::string in_dir = dir / "file";
  struct Case {
    int err;
    int number;
  };
  const Case cases[] = {
      {ENOENT, 53},  {EACCES, 75}, {EPERM, 75},        {EROFS, 75},
      {ENOSPC, 61},  {EDQUOT, 61}, {EFBIG, 61},        {EMFILE, 67},
      {ENFILE, 67},  {EIO, 57},    {EEXIST, 58},       {EXDEV, 74},
      {ENOTDIR, 76}, {ENAMETOOLONG, 64},               {ENOLCK, 73},
      {EOPNOTSUPP, 73}, {ECONNRESET, 57}, {ETXTBSY, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorNumberForErrno(c.err, in_dir), c.number) << c.err;
  }
  // A missing file in a missing directory is a missing path.
  EXPECT_EQ(ErrorNumberForErrno(ENOENT, dir / "nodir/file"), 76);
  EXPECT_EQ(ErrorNumberOf([] { RaiseErrno(ENOSPC, "x"); }), 61);
}

TEST(Names, DosNames) {
  // The environment belongs to the whole process, so the test sets one drive, clears the other and
  // removes its own setting at the end.
  setenv("PEL_DRIVE_C", "/srv/bbs", 1);
  unsetenv("PEL_DRIVE_D");
  struct Case {
    const char* dos;
    const char* translated;
  };
  // A drive with a setting is replaced by its directory, whichever case the letter has, with a
  // slash added when none follows the colon. A drive without one is dropped: D:\MAIN\LOG becomes
  // /MAIN/LOG. Only separators change in the rest; letters keep their case.
  const Case cases[] = {
      {"C:\\PCB\\PELCFG.1", "/srv/bbs/PCB/PELCFG.1"},
      {"c:\\pcb\\", "/srv/bbs/pcb/"},
      {"C:PELCFG.1", "/srv/bbs/PELCFG.1"},
      {"D:\\MAIN\\LOG", "/MAIN/LOG"},
      {"WORK\\peltemp.all", "WORK/peltemp.all"},
      {"/home/sysop/x.1", "/home/sysop/x.1"},
      {"peltemp.1", "peltemp.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(TranslateDosName(c.dos), c.translated) << c.dos;
  unsetenv("PEL_DRIVE_C");
}

TEST(Names, CaseInsensitiveResolution) {
  ScratchDir dir;
  mkdir((dir / "x").c_str(), 0755);
  mkdir((dir / "x/Sub").c_str(), 0755);
  WriteFile(dir / "x/pelcfg.1", "cfg");
  // Three files whose names differ only in case, so a lookup has to choose; this needs a file
  // system that tells case apart.
  WriteFile(dir / "x/Sub/Both.txt", "upper");
  WriteFile(dir / "x/Sub/both.txt", "lower");
  WriteFile(dir / "x/Sub/bOTH.TXT", "mixed");
  struct Case {
    std::string name;
    NameKind kind;
    std::string resolved;
  };
  // For BOTH.txt no name matches exactly, and Both.txt comes first because an upper-case B (0x42)
  // sorts before a lower-case b (0x62).
  const Case cases[] = {
      {dir.path() + "/X/PELCFG.1", NameKind::kAsWritten, dir / "x/pelcfg.1"},
      {dir.path() + "\\X\\PELCFG.1", NameKind::kAsWritten, dir / "x/pelcfg.1"},
      // An exact match wins; otherwise the first in byte order.
      {dir.path() + "/X/SUB/both.txt", NameKind::kAsWritten, dir / "x/Sub/both.txt"},
      {dir.path() + "/X/SUB/BOTH.txt", NameKind::kAsWritten, dir / "x/Sub/Both.txt"},
      // Nothing matches: created as written, or fixed names in lower case,
      // in the directory that was matched.
      {dir.path() + "/X/SUB/New.Bul", NameKind::kAsWritten, dir / "x/Sub/New.Bul"},
      {dir.path() + "/X/SUB/PELTEMP.ALL", NameKind::kFixed, dir / "x/Sub/peltemp.all"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveName(c.name, c.kind), c.resolved) << c.name;

  EXPECT_EQ(ErrorNumberOf([] { ResolveName(""); }), kErrBadFileName);
  // Only the last part of a name may be missing; a directory that matches nothing is an error.
  EXPECT_EQ(ErrorNumberOf([&] { ResolveName(dir.path() + "/NODIR/PELCFG.1"); }), kErrPathNotFound);

  // Relative names resolve against the working directory.
  std::vector<char> cwd(4096);
  // The working directory is shared by the whole process, so it is saved here and put back at the
  // end.
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  ASSERT_EQ(chdir((dir / "x").c_str()), 0);
  EXPECT_EQ(ResolveName("SUB/BOTH.TXT"), "Sub/Both.txt");
  EXPECT_EQ(ResolveName("PELTEMP.ALL", NameKind::kFixed), "peltemp.all");
  ASSERT_EQ(chdir(cwd.data()), 0);
}

TEST(Files, OpenErrorsAndDelete) {
  ScratchDir dir;
  // The false stops Open from creating the file. Without that argument a missing file is created,
  // as the close-on-exec test below relies on.
  EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "missing", Share::kDenyNone, false); }),
            kErrFileNotFound);
  EXPECT_FALSE(test::FileExists(dir / "missing"));
  EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "no/such", Share::kDenyNone); }), kErrPathNotFound);
  mkdir((dir / "adir").c_str(), 0755);
  // Opening a directory is reported as an access error, not as a missing file.
  EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "adir", Share::kDenyNone); }), kErrPathFileAccess);
  EXPECT_EQ(ErrorNumberOf([&] { DeleteFile(dir / "missing"); }), kErrFileNotFound);
  WriteFile(dir / "gone.txt", "x");
  DeleteFile(dir / "GONE.TXT");
  EXPECT_FALSE(test::FileExists(dir / "gone.txt"));
}

TEST(Files, DescriptorsAreCloseOnExec) {
  ScratchDir dir;
  SharedFile f = SharedFile::Open(dir / "f", Share::kDenyNone);
  // Without this flag a program started by exec would inherit the open descriptor.
  EXPECT_TRUE(fcntl(f.fd(), F_GETFD) & FD_CLOEXEC);
}

TEST(TextReader, LineEndsAndEndOfFileByte) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF counts as one line end, and CR or LF alone as one each. A last line without an end still
  // counts, while an empty file has no lines. The literals are split after \x1a because a
  // following c or a would be read as part of the hex number.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},    // LF then CR: two line ends
      {"a\r\nb\x1a" "c\r\n", {"a", "b"}},  // byte 26 ends the file
      {"\x1a" "abc", {}},
      {"", {}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "t.txt", c.bytes);
    TextReader reader(dir / "T.TXT");
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(&line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.bytes;
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(TextReader, BytesLongLinesAndMissingFile) {
  ScratchDir dir;
  WriteFile(dir / "t.txt", "ab\r\ncd");
  TextReader reader(dir / "t.txt");
  // Peek leaves the byte in place, so the Get after it returns the same one.
  EXPECT_EQ(reader.Peek(), 'a');
  EXPECT_EQ(reader.Get(), 'a');
  EXPECT_EQ(reader.Get(), 'b');
  // Takes CR and LF together, so the next byte is c.
  reader.SkipLineEnd();
  EXPECT_EQ(reader.Get(), 'c');
  reader.SkipLineEnd();  // no line end next: nothing taken
  EXPECT_EQ(reader.Get(), 'd');
  EXPECT_EQ(reader.Get(), -1);

  // A line across the reading buffer, and one too long.
  std::string big(200000, 'z');
  WriteFile(dir / "big.txt", big + "\r\nok\r\n" + std::string(101, 'y'));
  TextReader long_lines(dir / "big.txt");
  std::string line;
  // The second argument is the longest line accepted. The 200000 bytes pass under 300000; the last
  // line, 101 bytes against a limit of 100, raises an error and is not cut short.
  ASSERT_TRUE(long_lines.ReadLine(&line, 300000));
  EXPECT_EQ(line, big);
  ASSERT_TRUE(long_lines.ReadLine(&line, 100));
  EXPECT_EQ(line, "ok");
  EXPECT_EQ(ErrorNumberOf([&] { long_lines.ReadLine(&line, 100); }), kErrOutOfStringSpace);

  EXPECT_EQ(ErrorNumberOf([&] { TextReader missing(dir / "none.txt"); }), kErrFileNotFound);
  EXPECT_FALSE(test::FileExists(dir / "none.txt"));
  EXPECT_EQ(ErrorNumberOf([&] { TextReader missing(dir / "nodir/none.txt"); }), kErrPathNotFound);
}

TEST(TextWriter, CreateAppendAndLog) {
  ScratchDir dir;
  WriteFile(dir / "bull.txt", "old content that is longer");
  {
    // Creating empties the file found under the other case: the 8 new bytes replace 26 old ones,
    // with no tail left over.
    TextWriter w(dir / "BULL.TXT", TextWriter::Mode::kCreate, Share::kDenyWrite);
    w.WriteLine("one");
    w.Write("tw");
    w.Write("o");
    w.Close();
  }
  EXPECT_EQ(ReadFile(dir / "bull.txt"), "one\r\ntwo");
  {
    TextWriter w(dir / "bull.txt", TextWriter::Mode::kAppend, Share::kDenyNone);
    // The file ends in "two" without a line end, so an empty WriteLine first supplies the missing
    // CR LF.
    w.WriteLine("");
    w.WriteLine("three");
  }  // flushed on destruction
  EXPECT_EQ(ReadFile(dir / "bull.txt"), "one\r\ntwo\r\nthree\r\n");
  {
    // No such file exists yet, so kFixed decides the spelling and the new file is named in lower
    // case.
    TextWriter w(dir / "NEW.ERR", TextWriter::Mode::kCreate, Share::kDenyNone, NameKind::kFixed);
    w.WriteLine("x");
  }
  EXPECT_EQ(ReadFile(dir / "new.err"), "x\r\n");

  // The first call creates the log in lower case although it is named in capitals, and the second
  // adds to that same file. A missing directory is not created: it raises the path error.
  AppendToLog(dir / "PELLOG.ERR", "first\r\n");
  AppendToLog(dir / "pellog.err", "second\r\n");
  EXPECT_EQ(ReadFile(dir / "pellog.err"), "first\r\nsecond\r\n");
  EXPECT_EQ(ErrorNumberOf([&] { AppendToLog(dir / "nodir/pellog.err", "x"); }), kErrPathNotFound);
}

}  // namespace
}  // namespace pel
