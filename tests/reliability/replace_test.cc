// The trim and the pack replace the history with a copy: the new history
// keeps the old one's owner, group and mode, whoever runs the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

// Both cases use the same twelve records but leave different survivors, so one table can drive
// both programs through the same ownership checks.
struct Replacement {
  const char* name;
  bool pack;  // pelmend STATS; otherwise pelmerge's trim to 8 records
};
void PrintTo(const Replacement& c, std::ostream* os) { *os << c.name; }

class Replacements : public ::testing::TestWithParam<Replacement> {};

TEST_P(Replacements, KeepOwnerGroupAndModeOfTheHistory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the history is given to another account";
  const bool pack = GetParam().pack;
  ScratchDir dir("replace");
  ConfigItems items;
  items.how_many_daily = "8";
  Bbs bbs(dir.path(), items);
  bbs.WriteNode("1");
  std::string history, expected;
  for (int n = 1; n <= 12; ++n) {
    // Records 3, 6, 9 and 12 are blanked. Pack drops these and leaves 1, 2, 4, 5, 7, 8, 10 and 11;
    // trim drops the oldest four and leaves 5 to 12, with the blanked 6, 9 and 12 still among
    // them.
    const bool blanked = n % 3 == 0;
    history += FillerRecord(n, blanked);
    if (pack ? !blanked : n > 4) expected += FillerRecord(n, blanked);
  }
  WriteFile(bbs.AllHistory(), history);
  ASSERT_EQ(::chown(bbs.AllHistory().c_str(), kOtherUser, kOtherUser), 0);
  // Group write is the telling bit: a file newly created under umask 022 would come out without
  // it.
  ASSERT_EQ(::chmod(bbs.AllHistory().c_str(), 0664), 0);

  const Outcome run = pack
                          ? Execute(ProgramLaunch("pelmend", {"STATS"}, bbs.Work("")))
                          : Execute(ProgramLaunch("pelmerge", {Bbs::NodeArgument("1")}, bbs.dir()));
  ASSERT_EQ(run.status, 0) << run.out;
  // The contents come first, since a history that was left alone would pass the owner and mode
  // checks below.
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), expected));
  struct stat st;
  ASSERT_EQ(::stat(bbs.AllHistory().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherUser);
  // The mask removes the file type but keeps the set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

INSTANTIATE_TEST_SUITE_P(Programs, Replacements,
                         ::testing::Values(Replacement{"Trim", false}, Replacement{"Pack", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pel::test
