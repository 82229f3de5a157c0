// Nodes, trims and packs under accounts of their own, as a BBS that gives
// each node its own account runs them: a group folder (set-group-ID, 2775)
// and umask 022.
//
// - A node killed between its append to peltemp.all and the emptying of its
//   journal, then another node's trims drop that call: the node's next run
//   does not bring it back (the other account's trims settle the journal,
//   which has the history's group and mode).
// - The same kill, then packs by an account that may not write the journal
//   (the history's inode number given out again, the call moved by the
//   pack): the call is not added again.
// - A copy a killed trim, pack or bulletin run left behind (mode 0600) does
//   not stop another account's.
// - A trim, a pack or a bulletin by another account never hands on the
//   set-user-ID, set-group-ID or sticky bit, nor more for group and others
//   than the old file gave.
// - In a sticky folder every account may write in, histories and journals
//   another account planted are refused (75) and their calls never recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

constexpr gid_t kBbsGroup = 27000;
const Account kNode1{27001, 27001, {kBbsGroup}};
const Account kNode2{27002, 27002, {kBbsGroup}};
const Account kOperator{27003, 27003, {kBbsGroup}};
const Account kStranger{27009, 27009, {}};

const Call kAnn{"1", "ANN FIRST", "08:00", 12, "03-12-26", "HILLTOP"};
const Call kAmy{"1", "AMY SECOND", "09:40", 5, "03-12-26", "HILLTOP"};

Call NodeTwoCall(int n) {
  return Call{
      "2", "BEN CALL" + std::to_string(n), "10:0" + std::to_string(n), 3 + n, "03-12-26", "VALLEY"};
}

void Own(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

Launch As(Launch launch, const Account& account) {
  launch.account = account;
  launch.umask = 022;
  return launch;
}

Launch Logger(const Bbs& bbs, std::string_view node, const Account& account) {
  return As(ProgramLaunch("pellog", {Bbs::NodeArgument(node)}, bbs.dir()), account);
}

Launch Pack(const Bbs& bbs, const Account& account) {
  return As(ProgramLaunch("pelmend", {"STATS"}, bbs.Work("")), account);
}

// Nodes 1 and 2 in a group folder; peltemp.all holds `history`, root's,
// 0664 in the group.
Bbs GroupFolder(const std::string& dir, const std::string& how_many_daily,
                const std::string& history) {
  ConfigItems items;
  items.how_many_daily = how_many_daily;
  Bbs bbs(dir, items);
  MakeDir(dir);
  bbs.WriteNode("1");
  bbs.WriteNode("2");
  Own(dir, 0, kBbsGroup, 02775);
  Own(bbs.Work(""), 0, kBbsGroup, 02775);
  WriteFile(bbs.AllHistory(), history);
  Own(bbs.AllHistory(), 0, kBbsGroup, 0664);
  return bbs;
}

// Node 1's call of Ann, killed after its append: the journal holds the call
// and a marker, peltemp.all the call.
void KillNodeOneAfterItsAppend(const Bbs& bbs) {
  bbs.WriteCallerLog("1", {kAnn});
  const Outcome killed = Execute(KilledAfterAppend(Logger(bbs, "1", kNode1)));
  ASSERT_EQ(killed.status, 128 + 9) << killed.out << killed.err;
  ASSERT_TRUE(Exists(bbs.Pending("1")));
  ASSERT_EQ(CountRecord(ReadFile(bbs.AllHistory()), CallRecord(kAnn)), 1);
}

class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: runs the programs as other accounts";
    ::chmod(root_.path().c_str(), 0755);
  }
  ScratchDir root_{"accounts"};
};

TEST_F(Accounts, AnotherNodesTrimsSettleTheJournalSoADroppedCallNeverComesBack) {
  const Bbs bbs = GroupFolder(root_ / "bbs", "2", Fillers(1, 2));
  KillNodeOneAfterItsAppend(bbs);
  struct stat journal {};
  ASSERT_EQ(::stat(bbs.Pending("1").c_str(), &journal), 0);
  EXPECT_EQ(journal.st_mode & 07777, 0664u) << "the journal has not the history's mode";
  EXPECT_EQ(journal.st_gid, kBbsGroup) << "the journal is not in the history's group";

  // Node 2's three calls, each run trimming to two records: Ann's goes.
  for (int n = 1; n <= 3; ++n) {
    bbs.WriteCallerLog("2", {NodeTwoCall(n)});
    const Outcome run = Execute(Logger(bbs, "2", kNode2));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  ASSERT_TRUE(SameRecords(ReadFile(bbs.AllHistory()),
                          CallRecord(NodeTwoCall(2)) + CallRecord(NodeTwoCall(3))));
  ASSERT_EQ(Execute(Pack(bbs, kOperator)).status, 0);

  bbs.WriteCallerLog("1", {kAnn, kAmy});
  const Outcome next = Execute(Logger(bbs, "1", kNode1));
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_TRUE(SameRecords(ReadFile(bbs.NodeHistory("1")), CallRecord(kAnn) + CallRecord(kAmy)));
  EXPECT_TRUE(
      SameRecords(ReadFile(bbs.AllHistory()), CallRecord(NodeTwoCall(3)) + CallRecord(kAmy)));
  EXPECT_FALSE(Exists(bbs.Pending("1")));
}

TEST_F(Accounts, PacksThatMayNotWriteTheJournalNeverDoubleTheCall) {
  // A blanked record before the call: each pack moves the call up one.
  const Bbs bbs =
      GroupFolder(root_ / "bbs", "1000", FillerRecord(1) + FillerRecord(2, true) + FillerRecord(3));
  struct stat original {};
  ASSERT_EQ(::stat(bbs.AllHistory().c_str(), &original), 0);
  KillNodeOneAfterItsAppend(bbs);
  Own(bbs.Pending("1"), kNode1.uid, kNode1.gid, 0644);  // as an older journal would be

  // Packs by the operator until a copy has the first history's inode number.
  bool reused = false;
  for (int pack = 0; pack < 12 && !reused; ++pack) {
    ASSERT_EQ(Execute(Pack(bbs, kOperator)).status, 0);
    struct stat now {};
    ASSERT_EQ(::stat(bbs.AllHistory().c_str(), &now), 0);
    reused = now.st_ino == original.st_ino;
  }
  std::cout << "[accounts] a pack's copy took the first history's inode number: "
            << (reused ? "yes" : "no") << std::endl;

  bbs.WriteCallerLog("1", {kAnn});
  const Outcome next = Execute(Logger(bbs, "1", kNode1));
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()),
                          FillerRecord(1) + FillerRecord(3) + CallRecord(kAnn)));
  EXPECT_TRUE(SameRecords(ReadFile(bbs.NodeHistory("1")), CallRecord(kAnn)));
}

// A trim, a pack or a bulletin run killed under one account leaves its
// copy, mode 0600: another account's trim, pack and bulletin remove it and
// do their work.
TEST_F(Accounts, ACopyAnotherAccountLeftBehindStopsNoTrimPackOrBulletin) {
  const Bbs bbs = GroupFolder(root_ / "bbs", "3", Fillers(1, 5));
  for (const std::string& copy :
       {bbs.Work("temppel.all"), bbs.Work("tempfile.all"), bbs.BulletinCopy()}) {
    WriteFile(copy, Fillers(1, 2));
    Own(copy, kNode1.uid, kNode1.gid, 0600);
  }
  const Outcome trim =
      Execute(As(ProgramLaunch("pelmerge", {Bbs::NodeArgument("2")}, bbs.dir()), kNode2));
  EXPECT_EQ(trim.status, 0) << trim.out << trim.err;
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(3, 5)));
  const Outcome pack = Execute(Pack(bbs, kOperator));
  EXPECT_EQ(pack.status, 0) << pack.out << pack.err;
  EXPECT_FALSE(Exists(bbs.Work("temppel.all")));
  EXPECT_FALSE(Exists(bbs.Work("tempfile.all")));
  EXPECT_FALSE(Exists(bbs.BulletinCopy()));
  EXPECT_TRUE(Exists(bbs.Bulletin()));
}

TEST_F(Accounts, ACopyNeverHandsOnSpecialBitsOrMorePermission) {
  struct Case {
    const char* what;
    mode_t old_mode;
    mode_t new_mode;  // of a copy owned by node 2, in its own group
  };
  const Case cases[] = {
      // clang-format off
      {"set-user-ID, set-group-ID, writable by all", 06777, 0777},
      {"sticky, more for the group than for others", 01754, 0744},
      {"ordinary", 0644, 0644},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* program : {"pelmerge", "pelmend"}) {
      SCOPED_TRACE(program);
      const std::string dir = root_ / (std::string(program) + std::to_string(c.old_mode));
      ConfigItems items;
      items.how_many_daily = "2";
      Bbs bbs(dir, items);
      MakeDir(dir, 0777);
      bbs.WriteNode("1");
      ::chmod(bbs.Work("").c_str(), 0777);
      WriteFile(bbs.AllHistory(), Fillers(1, 4) + FillerRecord(5, true));
      Own(bbs.AllHistory(), kNode1.uid, kNode1.gid, c.old_mode);
      WriteFile(bbs.Bulletin(), "@X00@CLS@old\r\n@XFF\r\n");
      Own(bbs.Bulletin(), kNode1.uid, kNode1.gid, c.old_mode);
      const Launch run = std::string(program) == "pelmerge"
                             ? As(ProgramLaunch("pelmerge", {Bbs::NodeArgument("1")}, dir), kNode2)
                             : Pack(bbs, kNode2);
      const Outcome o = Execute(run);
      ASSERT_EQ(o.status, 0) << o.out << o.err;
      struct stat st {};
      ASSERT_EQ(::stat(bbs.AllHistory().c_str(), &st), 0);
      ASSERT_EQ(st.st_uid, kNode2.uid) << "the history was not replaced by node 2's copy";
      EXPECT_EQ(st.st_mode & 07777, c.new_mode);
      if (std::string(program) == "pelmerge") {
        EXPECT_EQ(ModeOf(bbs.Bulletin()), c.new_mode);
      }
    }
  }
}

TEST_F(Accounts, FilesPlantedInASharedStickyFolderAreRefused) {
  // A folder like /tmp, the work folder of nodes run by root.
  const std::string dir = root_ / "bbs";
  ConfigItems items;
  items.work_path = "";
  Bbs bbs(dir, items);
  MakeDir(dir, 01777);
  bbs.WriteNode("1");
  bbs.WriteNode("2");
  // Another account plants node 1's journal (a pending file of the previous
  // version) with a forged call, and node 2's history ending with the call
  // node 2 is about to record.
  const Call forged{"1", "FORGED CALLER", "07:00", 1, "03-12-26", "NOWHERE"};
  const Call next_call = NodeTwoCall(1);
  WriteFile(bbs.Pending("1"), CallRecord(forged));
  WriteFile(bbs.NodeHistory("2"), CallRecord(next_call));
  for (const std::string& planted : {bbs.Pending("1"), bbs.NodeHistory("2")}) {
    Own(planted, kStranger.uid, kStranger.gid, 0644);
  }
  bbs.WriteCallerLog("1", {kAnn});
  bbs.WriteCallerLog("2", {next_call});
  for (const char* node : {"1", "2"}) {
    SCOPED_TRACE(node);
    const Outcome run = Execute(ProgramLaunch("pellog", {Bbs::NodeArgument(node)}, dir));
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("75 Path/File Access Error"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("sticky folder"), std::string::npos) << run.err;
  }
  EXPECT_EQ(CountRecord(ReadFile(bbs.AllHistory()), CallRecord(forged)), 0);
  EXPECT_EQ(ReadFile(bbs.NodeHistory("2")), CallRecord(next_call)) << "node 2's was written";

  // Files of the running account in the same folder are used as ever.
  RemoveAll(bbs.Pending("1"));
  RemoveAll(bbs.NodeHistory("2"));
  for (const char* node : {"1", "2"}) {
    EXPECT_EQ(Execute(ProgramLaunch("pellog", {Bbs::NodeArgument(node)}, dir)).status, 0);
  }
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), CallRecord(kAnn) + CallRecord(next_call)));
}

}  // namespace
}  // namespace pel::test
