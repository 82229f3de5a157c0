// Symbolic links planted by another account at the names of the files the
// suite creates or writes, pointing at a file outside the BBS folder (or at
// a name where nothing is yet), and hard links to a file outside the folder
// that the account running the programs may write (root can make them
// whatever fs.protected_hardlinks says; where it is 0 any account can). No
// run may write through such a link: a history or pending file behind a
// link refuses the run with error 75; a copy behind a link is removed and
// made anew; a bulletin behind a link is replaced by the new bulletin; error
// logs and the screen dump are not written through it. The target keeps its
// bytes, or stays absent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/bbs.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

constexpr std::string_view kTargetBytes = "Bytes of another account's file\r\n";

enum class After {
  kAsBefore,  // nothing to check at the name beyond the target
  kNoLink,    // no link at the name any more (a hard link: the name leads elsewhere)
  kRegular,   // a regular file (the new bulletin) in place of the link
};

struct LinkCase {
  const char* what;
  const char* link;     // relative to the BBS folder
  const char* program;  // "pelmend" runs STATS in the work folder
  int status;
  const char* screen;  // text the final screen shows, or nullptr
  const char* log;     // error log (relative) that must hold `log_text`, or nullptr
  const char* log_text;
  After after;
  bool dangling = false;  // the link points at a name where nothing is
  int item_count = 27;    // configuration items written
  bool header = true;     // header text present
  bool dump = false;      // the link is the screen dump
  bool hard = false;      // a hard link; the programs run as the target's owner
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

const LinkCase kCases[] = {
    // clang-format off
    {"node history", "work/peltemp.1", "pellog", 2, "75 Path/File Access Error",
     "work/pellog.err", "Error:  75", After::kAsBefore},
    {"all-nodes history, logger", "work/peltemp.all", "pellog", 2, "75 Path/File Access Error",
     "work/pellog.err", "Error:  75", After::kAsBefore},
    {"pending calls", "work/pelpend.1", "pellog", 2, "75 Path/File Access Error",
     "work/pellog.err", "Error:  75", After::kAsBefore},
    {"all-nodes history, bulletin", "work/peltemp.all", "pelmerge", 2,
     "75 Path/File Access Error", "work/pelmerge.err", "Error:  75", After::kAsBefore},
    {"all-nodes history, pack", "work/peltemp.all", "pelmend", 2, "75 Path/File Access Error",
     nullptr, nullptr, After::kAsBefore},
    {"trim copy", "work/temppel.all", "pelmerge", 0, nullptr, nullptr, nullptr, After::kNoLink},
    {"trim copy, dangling", "work/temppel.all", "pelmerge", 0, nullptr, nullptr, nullptr,
     After::kNoLink, true},
    {"pack copy", "work/tempfile.all", "pelmend", 0, nullptr, nullptr, nullptr, After::kNoLink},
    {"pack copy, dangling", "work/tempfile.all", "pelmend", 0, nullptr, nullptr, nullptr,
     After::kNoLink, true},
    {"bulletin copy", "lastcall.bbs.tmp", "pelmerge", 0, nullptr, nullptr, nullptr,
     After::kNoLink},
    {"bulletin copy, dangling", "lastcall.bbs.tmp", "pelmerge", 0, nullptr, nullptr, nullptr,
     After::kNoLink, true},
    {"bulletin", "lastcall.bbs", "pelmerge", 0, nullptr, nullptr, nullptr, After::kRegular},
    {"bulletin, dangling", "lastcall.bbs", "pelmerge", 0, nullptr, nullptr, nullptr,
     After::kRegular, true},
    {"logger error log", "work/pellog.err", "pellog", 2, "62 Input Past End Of File", nullptr,
     nullptr, After::kAsBefore, false, 26},
    {"logger error log, dangling", "work/pellog.err", "pellog", 2, "62 Input Past End Of File",
     nullptr, nullptr, After::kAsBefore, true, 26},
    {"bulletin error log, normal end", "work/pelmerge.err", "pelmerge", 0, nullptr, nullptr,
     nullptr, After::kAsBefore},
    {"bulletin error log, normal end, dangling", "work/pelmerge.err", "pelmerge", 0, nullptr,
     nullptr, nullptr, After::kAsBefore, true},
    {"bulletin error log, missing header", "work/pelmerge.err", "pelmerge", 2,
     "53 File NOT Found", nullptr, nullptr, After::kAsBefore, false, 27, false},
    {"screen dump, logger", "screen.dump", "pellog", 0, nullptr, nullptr, nullptr,
     After::kAsBefore, false, 27, true, true},
    {"screen dump, logger, dangling", "screen.dump", "pellog", 0, nullptr, nullptr, nullptr,
     After::kAsBefore, true, 27, true, true},
    {"screen dump, pack", "screen.dump", "pelmend", 0, nullptr, nullptr, nullptr,
     After::kAsBefore, false, 27, true, true},
    // Hard links.
    {"hard node history", "work/peltemp.1", "pellog", 2, "75 Path/File Access Error",
     "work/pellog.err", "Error:  75", After::kAsBefore, false, 27, true, false, true},
    {"hard all-nodes history, logger", "work/peltemp.all", "pellog", 2,
     "75 Path/File Access Error", "work/pellog.err", "Error:  75", After::kAsBefore, false, 27,
     true, false, true},
    {"hard pending calls", "work/pelpend.1", "pellog", 2, "75 Path/File Access Error",
     "work/pellog.err", "Error:  75", After::kAsBefore, false, 27, true, false, true},
    {"hard all-nodes history, bulletin", "work/peltemp.all", "pelmerge", 2,
     "75 Path/File Access Error", "work/pelmerge.err", "Error:  75", After::kAsBefore, false, 27,
     true, false, true},
    {"hard all-nodes history, pack", "work/peltemp.all", "pelmend", 2,
     "75 Path/File Access Error", nullptr, nullptr, After::kAsBefore, false, 27, true, false,
     true},
    {"hard trim copy", "work/temppel.all", "pelmerge", 0, nullptr, nullptr, nullptr,
     After::kNoLink, false, 27, true, false, true},
    {"hard bulletin copy", "lastcall.bbs.tmp", "pelmerge", 0, nullptr, nullptr, nullptr,
     After::kNoLink, false, 27, true, false, true},
    {"hard bulletin", "lastcall.bbs", "pelmerge", 0, nullptr, nullptr, nullptr, After::kRegular,
     false, 27, true, false, true},
    {"hard logger error log", "work/pellog.err", "pellog", 2, "62 Input Past End Of File",
     nullptr, nullptr, After::kAsBefore, false, 26, true, false, true},
    {"hard bulletin error log, normal end", "work/pelmerge.err", "pelmerge", 0, nullptr, nullptr,
     nullptr, After::kAsBefore, false, 27, true, false, true},
    {"hard screen dump, logger", "screen.dump", "pellog", 0, nullptr, nullptr, nullptr,
     After::kAsBefore, false, 27, true, true, true},
    // clang-format on
};

// The account hard-link cases run as; the target outside the folder is its.
const Account kRunner{27101, 27101, {}};

void GiveTreeTo(const std::string& dir, const Account& a) {
  ::chown(dir.c_str(), a.uid, a.gid);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    ::lchown(entry.path().c_str(), a.uid, a.gid);
  }
}

nlink_t LinksOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_nlink;
}

const Call kCall{"1", "CAROL NEWEST", "09:10", 7, "03-12-26", "HARBOUR TOWN"};

// History of 12 records, every third one blanked; the trim keeps 8.
std::string StartingHistory() {
  std::string h;
  for (int n = 1; n <= 12; ++n) h += FillerRecord(n, n % 3 == 0);
  return h;
}

// A BBS folder that another account may write in (without the sticky bit,
// so the kernel's own protection of links does not come into play).
Bbs MakeFolder(const std::string& dir, const LinkCase& c) {
  ConfigItems items;
  items.how_many_daily = "8";
  items.item_count = c.item_count;
  Bbs bbs(dir, items);
  MakeDir(dir, 0777);
  bbs.WriteNode("1");
  ::chmod(bbs.Work("").c_str(), 0777);
  if (!c.header) RemoveAll(bbs / "header.txt");
  bbs.WriteCallerLog("1", {kCall});
  WriteFile(bbs.AllHistory(), StartingHistory());
  return bbs;
}

Launch LaunchFor(const Bbs& bbs, const LinkCase& c) {
  const std::string program = c.program;
  Launch launch = program == "pelmend"
                      ? ProgramLaunch("pelmend", {"STATS"}, bbs.Work(""))
                      : ProgramLaunch(program, {Bbs::NodeArgument("1")}, bbs.dir());
  if (c.dump) launch.env["PEL_SCREEN_DUMP"] = bbs / "screen.dump";
  if (c.hard) launch.account = kRunner;
  return launch;
}

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, NoRunWritesThroughALinkAnotherAccountPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the links are planted as another account";
  const LinkCase& c = GetParam();
  {
    ScratchDir root("links");
    ::chmod(root.path().c_str(), 0755);
    MakeDir(root / "outside");
    const std::string target = root / (c.dangling ? "outside/nothing-here" : "outside/target");
    if (!c.dangling) WriteFile(target, kTargetBytes);
    if (c.hard) GiveTreeTo(root / "outside", kRunner);

    // A run that ends normally does what a clean run without the link does.
    std::map<std::string, std::optional<std::string>> clean_files;
    if (c.status == 0) {
      Bbs clean = MakeFolder(root / "clean", c);
      if (c.hard) GiveTreeTo(clean.dir(), kRunner);
      ASSERT_EQ(Execute(LaunchFor(clean, c)).status, 0);
      for (const std::string& file :
           {clean.AllHistory(), clean.NodeHistory("1"), clean.Bulletin()}) {
        clean_files[file.substr(clean.dir().size())] = ReadIfAny(file);
      }
    }

    Bbs bbs = MakeFolder(root / "bbs", c);
    const std::string link = bbs / c.link;
    RemoveAll(link);  // the file of the starting folder, if any, gives way
    if (c.hard) {
      GiveTreeTo(bbs.dir(), kRunner);
      ASSERT_EQ(::link(target.c_str(), link.c_str()), 0) << link;
    } else {
      PlantLinkAs(kOtherUser, target, link);
    }
    const Outcome run = Execute(LaunchFor(bbs, c));

    EXPECT_EQ(run.status, c.status) << run.out;
    if (c.dangling) {
      EXPECT_FALSE(Exists(target)) << "a file was created through the link";
    } else {
      EXPECT_EQ(ReadFile(target), kTargetBytes) << "the target was written through the link";
    }
    if (c.screen) {
      EXPECT_NE(run.out.find(c.screen), std::string::npos) << run.out;
    }
    if (c.log) {
      EXPECT_NE(ReadFile(bbs / c.log).find(c.log_text), std::string::npos)
          << c.log << " does not report the refusal";
    }
    for (const auto& [file, bytes] : clean_files) {
      EXPECT_TRUE(ReadIfAny(bbs.dir() + file) == bytes) << file << " differs from a clean run's";
    }
    switch (c.after) {
      case After::kAsBefore: break;
      case After::kNoLink:
        EXPECT_FALSE(IsSymlink(link)) << "the link is still there";
        if (c.hard) {
          EXPECT_EQ(LinksOf(target), 1u) << "the hard link is still there";
        }
        break;
      case After::kRegular: {
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the bulletin is not a regular file";
        if (c.hard) {
          EXPECT_EQ(LinksOf(target), 1u) << "the bulletin still leads to the target";
        }
        break;
      }
    }
  }
}

// "trim copy, dangling" -> "TrimCopyDangling"
std::string CaseName(const ::testing::TestParamInfo<LinkCase>& info) {
  std::string name;
  bool capital = true;
  for (const char* p = info.param.what; *p; ++p) {
    const char ch = *p;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      name += capital && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
      capital = false;
    } else {
      capital = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Names, Links, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace pel::test
