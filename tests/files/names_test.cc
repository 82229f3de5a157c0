// Names matched without regard to case, and DOS names.
#include "files/names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

TEST(Names, DosNames) {
  ScopedSettings drives([](Settings& s) { s.drives = {{'C', "/srv/bbs"}}; });
  struct Case {
    const char* dos;
    const char* translated;
  };
  const Case cases[] = {
      // clang-format off
      {"C:\\PCB\\PELCFG.1", "/srv/bbs/PCB/PELCFG.1"},
      {"c:\\pcb\\", "/srv/bbs/pcb/"},
      {"C:PELCFG.1", "/srv/bbs/PELCFG.1"},
      {"D:\\MAIN\\LOG", "/MAIN/LOG"},
      {"WORK\\peltemp.all", "WORK/peltemp.all"},
      {"/home/sysop/x.1", "/home/sysop/x.1"},
      {"peltemp.1", "peltemp.1"},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_EQ(TranslateDosName(c.dos), c.translated) << c.dos;
}

TEST(Names, CaseInsensitiveResolution) {
  ScratchDir dir;
  mkdir((dir / "x").c_str(), 0755);
  mkdir((dir / "x/Sub").c_str(), 0755);
  WriteFile(dir / "x/pelcfg.1", "cfg");
  WriteFile(dir / "x/Sub/Both.txt", "upper");
  WriteFile(dir / "x/Sub/both.txt", "lower");
  WriteFile(dir / "x/Sub/bOTH.TXT", "mixed");
  // What the lookup tells of the path it gives: the exact name's entry, that
  // nothing matches, or (a match found in the listing) nothing for sure.
  enum Seen { kUnknown, kThere, kNone };
  struct Case {
    std::string name;
    NameKind kind;
    std::string resolved;
    Seen seen;
  };
  const Case cases[] = {
      {dir.path() + "/X/PELCFG.1", NameKind::kAsWritten, dir / "x/pelcfg.1", kUnknown},
      {dir.path() + "\\X\\PELCFG.1", NameKind::kAsWritten, dir / "x/pelcfg.1", kUnknown},
      // An exact match wins; otherwise the first in byte order.
      {dir.path() + "/X/SUB/both.txt", NameKind::kAsWritten, dir / "x/Sub/both.txt", kThere},
      {dir.path() + "/X/SUB/BOTH.txt", NameKind::kAsWritten, dir / "x/Sub/Both.txt", kUnknown},
      // Nothing matches: created as written, or fixed names in lower case,
      // in the directory that was matched.
      {dir.path() + "/X/SUB/New.Bul", NameKind::kAsWritten, dir / "x/Sub/New.Bul", kNone},
      {dir.path() + "/X/SUB/PELTEMP.ALL", NameKind::kFixed, dir / "x/Sub/peltemp.all", kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveName(c.name, c.kind), c.resolved) << c.name;
    NameSeen seen;
    EXPECT_EQ(ResolveName(c.name, c.kind, &seen), c.resolved) << c.name;
    EXPECT_EQ(!seen.known ? kUnknown : seen.exists ? kThere : kNone, c.seen) << c.name;
    struct stat st;
    if (seen.exists && lstat(c.resolved.c_str(), &st) == 0) {
      EXPECT_EQ(seen.st.st_ino, st.st_ino) << c.name;
    }
  }

  EXPECT_EQ(ErrorNumberOf([] { ResolveName(""); }), kErrBadFileName);
  EXPECT_EQ(ErrorNumberOf([&] { ResolveName(dir.path() + "/NODIR/PELCFG.1"); }), kErrPathNotFound);

  // Relative names resolve against the working directory.
  std::vector<char> cwd(4096);
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  ASSERT_EQ(chdir((dir / "x").c_str()), 0);
  EXPECT_EQ(ResolveName("SUB/BOTH.TXT"), "Sub/Both.txt");
  EXPECT_EQ(ResolveName("PELTEMP.ALL", NameKind::kFixed), "peltemp.all");
  ASSERT_EQ(chdir(cwd.data()), 0);
}

}  // namespace
}  // namespace pel::test
