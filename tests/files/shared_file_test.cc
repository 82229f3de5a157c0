// Opening shared files: errors, links never followed for the suite's own
// files, fresh copies, close-on-exec.
#include "files/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

TEST(Files, OpenErrorsAndDelete) {
  ScratchDir dir;
  EXPECT_EQ(
      ErrorNumberOf([&] {
        SharedFile::Open(dir / "missing", OpenOptions{Share::kDenyNone, Access::kReadWrite, false});
      }),
      kErrFileNotFound);
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "no/such", Share::kDenyNone); }),
            kErrPathNotFound);
  mkdir((dir / "adir").c_str(), 0755);
  EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "adir", Share::kDenyNone); }),
            kErrPathFileAccess);
  EXPECT_EQ(ErrorNumberOf([&] { DeleteFile(dir / "missing"); }), kErrFileNotFound);
  WriteFile(dir / "gone.txt", "x");
  DeleteFile(dir / "GONE.TXT");
  EXPECT_FALSE(FileExists(dir / "gone.txt"));
}

TEST(Files, DescriptorsAreCloseOnExec) {
  ScratchDir dir;
  SharedFile f = SharedFile::Open(dir / "f", Share::kDenyNone);
  EXPECT_TRUE(fcntl(f.fd(), F_GETFD) & FD_CLOEXEC);
}

TEST(Files, LinksAndOtherNonFilesAreRefused) {
  ScratchDir dir;
  WriteFile(dir / "target", "keep");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "peltemp.all").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"PELTEMP.ALL", "dangling", "fifo"}) {
    EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / name, Share::kDenyWrite); }),
              kErrPathFileAccess)
        << name;
  }
  EXPECT_EQ(ReadFile(dir / "target"), "keep");
  EXPECT_FALSE(FileExists(dir / "nowhere"));
  // A file only read may be reached through a link.
  OpenOptions read;
  read.access = Access::kRead;
  read.create = false;
  read.follow_links = true;
  SharedFile f = SharedFile::Open(dir / "peltemp.all", read);
  char buf[4] = {};
  EXPECT_EQ(f.ReadAt(0, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "keep");
}

// A file written in place that has another name too may be another
// account's file reached through a hard link: refused like a symbolic link.
TEST(Files, AFileWithMoreThanOneNameIsRefused) {
  ScratchDir dir;
  WriteFile(dir / "target", "keep");
  ASSERT_EQ(link((dir / "target").c_str(), (dir / "peltemp.all").c_str()), 0);
  EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "peltemp.all", Share::kDenyWrite); }),
            kErrPathFileAccess);
  EXPECT_EQ(ReadFile(dir / "target"), "keep");
  OpenOptions read;
  read.access = Access::kRead;
  read.follow_links = true;
  EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "peltemp.all", read); }), 0)
      << "a file only read may have other names";
}

// In a sticky folder every account may write in, a file another account
// put there is not trusted; in other folders, and files of this account or
// the folder's owner, are.
TEST(Files, AFileAnotherAccountPlantedInASharedStickyFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the planted file must be another account's";
  ScratchDir dir;
  OpenOptions trusted;
  trusted.owner_trusted_only = true;
  for (const mode_t folder : {01777, 0777, 01755}) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(chmod(dir.path().c_str(), folder), 0);
    WriteFile(dir / "planted", "x");
    ASSERT_EQ(chown((dir / "planted").c_str(), 65534, 65534), 0);
    WriteFile(dir / "own", "x");
    EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "planted", trusted); }),
              folder == 01777 ? kErrPathFileAccess : 0);
    EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "own", trusted); }), 0);
    EXPECT_EQ(ErrorNumberOf([&] { SharedFile::Open(dir / "planted", Share::kDenyNone); }), 0);
  }
}

TEST(Files, ACopyGetsNoSpecialBitsAndNoMoreForGroupAndOthers) {
  struct Case {
    mode_t old_mode;
    bool group_kept;
    mode_t copy;
  };
  for (const Case& c : {Case{06777, true, 0777}, Case{01640, true, 0640}, Case{0664, false, 0644},
                        Case{0770, false, 0700}, Case{0757, false, 0757}}) {
    EXPECT_EQ(ModeForCopy(c.old_mode, {false, c.group_kept}), c.copy) << std::oct << c.old_mode;
  }
}

TEST(Files, FreshCopiesReplaceWhateverStoodAtTheName) {
  ScratchDir dir;
  WriteFile(dir / "target", "keep");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
  };
  const Case cases[] = {
      // clang-format off
      {"nothing", [](const std::string&) {}},
      {"a stale copy", [](const std::string& at) { WriteFile(at, std::string(500, 'J')); }},
      {"a link", [&](const std::string& at) { ASSERT_EQ(symlink((dir / "target").c_str(), at.c_str()), 0); }},
      {"a dangling link", [&](const std::string& at) { ASSERT_EQ(symlink((dir / "gone").c_str(), at.c_str()), 0); }},
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
      // clang-format on
  };
  for (const Case& c : cases) {
    const std::string at = dir / "temppel.all";
    unlink(at.c_str());
    c.plant(at);
    SharedFile copy =
        SharedFile::CreateFresh(dir / "TEMPPEL.ALL", Share::kExclusive, NameKind::kFixed);
    EXPECT_EQ(copy.Size(), 0u) << c.what;
    EXPECT_EQ(copy.GetStatus().mode, 0600u) << c.what;
    struct stat st;
    ASSERT_EQ(lstat(at.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    copy.WriteAt(0, "new");
    copy.Close();
    EXPECT_EQ(ReadFile(at), "new") << c.what;
  }
  EXPECT_EQ(ReadFile(dir / "target"), "keep");
  EXPECT_FALSE(FileExists(dir / "gone"));
  // A copy another program holds is not taken away.
  SharedFile held =
      SharedFile::CreateFresh(dir / "temppel.all", Share::kExclusive, NameKind::kFixed);
  EXPECT_EQ(ErrorNumberOf([&] {
              SharedFile::CreateFresh(dir / "temppel.all", Share::kExclusive, NameKind::kFixed);
            }),
            kErrPermissionDenied);
}

// Another machine may put its own file at a copy's name (after a rename it
// was told had failed, say): removing the copy then leaves that file alone.
TEST(Files, RemovingACopyLeavesAnotherFileAtItsName) {
  ScratchDir dir;
  SharedFile copy =
      SharedFile::CreateFresh(dir / "temppel.all", Share::kExclusive, NameKind::kFixed);
  WriteFile(dir / "theirs", "their copy");
  ASSERT_EQ(rename((dir / "theirs").c_str(), (dir / "temppel.all").c_str()), 0);
  copy.Unlink();
  EXPECT_EQ(ReadFile(dir / "temppel.all"), "their copy");

  SharedFile own =
      SharedFile::CreateFresh(dir / "tempfile.all", Share::kExclusive, NameKind::kFixed);
  own.Unlink();
  EXPECT_FALSE(FileExists(dir / "tempfile.all"));
}

TEST(Files, OwnershipAndModeCanBeHandedOn) {
  ScratchDir dir;
  SharedFile f = SharedFile::CreateFresh(dir / "copy", Share::kExclusive, NameKind::kFixed);
  f.SetMode(0640);
  EXPECT_EQ(f.GetStatus().mode, 0640u);
  if (geteuid() == 0) {
    f.ShareOwnership(65534, 65534);
    EXPECT_EQ(f.GetStatus().uid, 65534u);
    EXPECT_EQ(f.GetStatus().gid, 65534u);
  } else {
    f.ShareOwnership(0, 0);  // not allowed: quietly kept
    EXPECT_EQ(f.GetStatus().uid, geteuid());
  }
}

// A copy takes its disk space at once and gives back what it did not use;
// its size is only ever what was written.
TEST(Files, AReservedCopyGivesBackWhatItDidNotUse) {
  ScratchDir dir;
  SharedFile f = SharedFile::CreateFresh(dir / "copy", Share::kExclusive, NameKind::kFixed);
  const auto allocated = [&] {
    struct stat st {};
    stat((dir / "copy").c_str(), &st);
    return static_cast<uint64_t>(st.st_blocks) * 512;
  };
  f.Reserve(1 << 20);
  f.WriteAtEnd(0, std::string_view("ten bytes!"));
  EXPECT_EQ(f.Size(), 10u);
  const uint64_t reserved = allocated();
  f.ReleaseReserve();
  EXPECT_EQ(f.Size(), 10u);
  EXPECT_EQ(ReadFile(dir / "copy"), "ten bytes!");
  EXPECT_LE(allocated(), 64u * 1024) << "reserved " << reserved;
}

}  // namespace
}  // namespace pel::test
