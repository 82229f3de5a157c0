// The operator blanks or edits a call whose logger was killed after its
// append to peltemp.all and before it emptied its journal: the editor
// settles the journal's marker first, so the node's next run neither adds
// the blanked call again nor puts the unedited call beside the edited copy. An
// editor that may not settle the marker (another account's journal it may
// not write) refuses the change and leaves the record as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

const Call kBob{"1", "BOB EARLIER", "08:00", 12, "03-12-26", "HILLTOP"};
const Call kCarol{"1", "CAROL NEWEST", "09:10", 7, "03-12-26", "HARBOUR TOWN"};
constexpr std::string_view kUp = "\x1b[A";
const Account kStranger{27201, 27201, {}};

Launch LoggerLaunch(const Bbs& bbs) {
  return ProgramLaunch("pellog", {Bbs::NodeArgument("1")}, bbs.dir());
}

// Node 1's logger killed after its append of Carol's call.
Bbs KilledAfterTheAppend(const std::string& dir) {
  Bbs bbs(dir, ConfigItems{});
  bbs.WriteNode("1");
  bbs.WriteCallerLog("1", {kBob, kCarol});
  WriteFile(bbs.NodeHistory("1"), CallRecord(kBob));
  WriteFile(bbs.AllHistory(), Fillers(1, 4));
  const Outcome killed = Execute(KilledAfterAppend(LoggerLaunch(bbs)));
  EXPECT_EQ(killed.status, 128 + 9);
  EXPECT_TRUE(Exists(bbs.Pending("1")));
  return bbs;
}

// The editor on the last record (Up from the first), then `keys`, then Escape.
Outcome Edit(const Bbs& bbs, const std::string& keys) {
  Launch editor = ProgramLaunch("pelmend", {"ALL"}, bbs.Work(""));
  editor.input = std::string(kUp) + keys + "\x1b";
  return Execute(editor);
}

std::string EditedCarol() {
  std::string record = CallRecord(kCarol);
  record.replace(12, 25, "Carol Edited             ");
  return record;
}

TEST(Edits, ABlankedOrEditedCallNeverComesBack) {
  struct Case {
    const char* what;
    std::string keys;
    std::string record;  // where Carol's call was, after the change
  };
  const Case cases[] = {
      // clang-format off
      {"blanked", "D\r", RecordBytes({"", "", "", "", "", "", "", "", "", "", ""})},
      {"edited", "ECarol Edited\r" + std::string(10, '\r') + "\r", EditedCarol()},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("edits");
    const Bbs bbs = KilledAfterTheAppend(dir.path());
    const Outcome edit = Edit(bbs, c.keys);
    ASSERT_EQ(edit.status, 0) << edit.out << edit.err;
    ASSERT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(1, 4) + c.record));

    ASSERT_EQ(Execute(LoggerLaunch(bbs)).status, 0);
    EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(1, 4) + c.record));
    EXPECT_TRUE(SameRecords(ReadFile(bbs.NodeHistory("1")), CallRecord(kBob) + CallRecord(kCarol)));
    EXPECT_FALSE(Exists(bbs.Pending("1")));
  }
}

TEST(Edits, AnEditorThatMayNotSettleTheMarkerRefusesTheChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the journal must be another account's";
  ScratchDir dir("edits");
  ::chmod(dir.path().c_str(), 0755);
  const Bbs bbs = KilledAfterTheAppend(dir.path());
  ::chmod(bbs.Work("").c_str(), 0777);
  ::chmod(bbs.AllHistory().c_str(), 0666);
  ::chmod(bbs.Pending("1").c_str(), 0644);
  const std::string before = ReadFile(bbs.AllHistory());

  Launch editor = ProgramLaunch("pelmend", {"ALL"}, bbs.Work(""));
  editor.input = std::string(kUp) + "D\r\x1b";
  editor.account = kStranger;
  const Outcome edit = Execute(editor);
  EXPECT_EQ(edit.status, 2) << edit.out;
  EXPECT_NE(edit.out.find("75 Path/File Access Error"), std::string::npos) << edit.out;
  EXPECT_NE(edit.err.find("pelpend.1"), std::string::npos) << edit.err;
  EXPECT_EQ(ReadFile(bbs.AllHistory()), before);

  ASSERT_EQ(Execute(LoggerLaunch(bbs)).status, 0);
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(1, 4) + CallRecord(kCarol)));
}

}  // namespace
}  // namespace pel::test
