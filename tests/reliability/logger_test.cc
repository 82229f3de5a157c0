// A call the logger accepted reaches both histories exactly once, however
// its run ended: a run that gave up waiting for peltemp.all, or that a signal
// ended while it waited, leaves the call to the next run on the node, even
// when PeformPelDaily has been switched off meanwhile; a call accepted while
// it is off never goes to peltemp.all. The pending calls of the previous
// version are taken over after an upgrade.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

const Call kBob{"1", "BOB EARLIER", "08:00", 12, "03-12-26", "HILLTOP"};
const Call kCarol{"1", "CAROL NEWEST", "09:10", 7, "03-12-26", "HARBOUR TOWN"};
const Call kDan{"1", "DAN LATER", "10:20", 4, "03-12-26", "RIVERSIDE"};
const Call kEve{"1", "EVE LAST", "11:30", 9, "03-12-26", "SEAVIEW"};

// Node 1 with Bob's call recorded and four earlier calls in peltemp.all.
Bbs NodeFolder(const std::string& dir) {
  Bbs bbs(dir, ConfigItems{});
  bbs.WriteNode("1");
  WriteFile(bbs.NodeHistory("1"), CallRecord(kBob));
  WriteFile(bbs.AllHistory(), Fillers(1, 4));
  return bbs;
}

Launch LoggerLaunch(const Bbs& bbs) {
  return ProgramLaunch("pellog", {Bbs::NodeArgument("1")}, bbs.dir());
}

void SetDaily(const Bbs& bbs, const char* value) {
  ConfigItems items = bbs.items();
  items.peform_pel_daily = value;
  bbs.WriteNode("1", items);
}

TEST(PendingCalls, ReachTheAllNodesHistoryAfterPeformPelDailyIsSwitchedOff) {
  ScratchDir dir("pending");
  Bbs bbs = NodeFolder(dir.path());

  // Carol's call, while another program holds peltemp.all for the whole run.
  bbs.WriteCallerLog("1", {kBob, kCarol});
  {
    EditorHold hold(bbs.Work(""));
    const Outcome run = Execute(LoggerLaunch(bbs));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Waited Too Long, Aborting!"), std::string::npos) << run.out;
    EXPECT_EQ(hold.Release(), 0);
  }
  const std::string all = Fillers(1, 4);
  const std::string b = CallRecord(kBob), c = CallRecord(kCarol), d = CallRecord(kDan),
                    e = CallRecord(kEve);

  // PeformPelDaily off: Carol's call is brought in, Dan's is not.
  SetDaily(bbs, "0");
  bbs.WriteCallerLog("1", {kBob, kCarol, kDan});
  ASSERT_EQ(Execute(LoggerLaunch(bbs)).status, 0);
  EXPECT_TRUE(SameRecords(ReadFile(bbs.NodeHistory("1")), b + c + d));
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), all + c));

  // On again: Eve's call follows, and Dan's never comes.
  SetDaily(bbs, "1");
  bbs.WriteCallerLog("1", {kBob, kCarol, kDan, kEve});
  ASSERT_EQ(Execute(LoggerLaunch(bbs)).status, 0);
  EXPECT_TRUE(SameRecords(ReadFile(bbs.NodeHistory("1")), b + c + d + e));
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), all + c + e));
}

// The previous version's pending file: the call's 130 bytes, reserved bytes
// zero, for a call the node history already holds. The first run after the
// upgrade brings it into peltemp.all once, whether or not a new call comes
// with it, and never appends it to the node history again.
TEST(PendingCalls, OfThePreviousVersionReachTheAllNodesHistoryOnce) {
  const std::string b = CallRecord(kBob), c = CallRecord(kCarol), d = CallRecord(kDan);
  struct Case {
    const char* what;
    std::vector<Call> log;
    std::string node_before, node_after, all_after;
  };
  const Case cases[] = {
      // clang-format off
      {"with a new call", {kBob, kCarol}, b, b + c, Fillers(1, 4) + b + c},
      {"without one", {kBob}, b, b, Fillers(1, 4) + b},
      // PeformPelDaily went from 1 to 0 between two calls: the node history
      // holds a later call already.
      {"the node history holds a later call", {kBob, kDan}, b + d, b + d, Fillers(1, 4) + b},
      // clang-format on
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir("upgrade");
    Bbs bbs = NodeFolder(dir.path());
    WriteFile(bbs.NodeHistory("1"), k.node_before);
    WriteFile(bbs.Pending("1"), b);
    bbs.WriteCallerLog("1", k.log);
    ASSERT_EQ(Execute(LoggerLaunch(bbs)).status, 0);
    EXPECT_TRUE(SameRecords(ReadFile(bbs.NodeHistory("1")), k.node_after));
    EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), k.all_after));
    EXPECT_FALSE(Exists(bbs.Pending("1")));
    // And a later call of the node is no duplicate of anything.
    bbs.WriteCallerLog("1", {kBob, kEve});
    ASSERT_EQ(Execute(LoggerLaunch(bbs)).status, 0);
    EXPECT_EQ(CountRecord(ReadFile(bbs.AllHistory()), CallRecord(kEve)), 1);
    EXPECT_EQ(CountRecord(ReadFile(bbs.AllHistory()), b), 1);
  }
}

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, EndingTheLoggerWhileItWaitsLosesNoCall) {
  ScratchDir dir("signal"), dumps("signal-dump");
  Bbs bbs = NodeFolder(dir.path());
  bbs.WriteCallerLog("1", {kBob, kCarol});
  {
    EditorHold hold(bbs.Work(""));
    Launch launch = LoggerLaunch(bbs);
    const std::string dump = dumps / "logger.dump";
    launch.env["PEL_SCREEN_DUMP"] = dump;
    launch.env["PEL_WAIT_MS"] = "100";  // 50 refusals: five seconds of patience
    Background logger(launch);
    ASSERT_TRUE(WaitForText(dump, "=== pellog wait")) << "the logger never waited";
    logger.Signal(GetParam());
    logger.Wait();
    EXPECT_EQ(hold.Release(), 0);
  }
  ASSERT_EQ(Execute(LoggerLaunch(bbs)).status, 0);
  EXPECT_TRUE(SameRecords(ReadFile(bbs.NodeHistory("1")), CallRecord(kBob) + CallRecord(kCarol)));
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(1, 4) + CallRecord(kCarol)));
}

INSTANTIATE_TEST_SUITE_P(Each, Signals, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           switch (info.param) {
                             case SIGTERM: return std::string("Term");
                             case SIGHUP: return std::string("Hup");
                             case SIGINT: return std::string("Int");
                             default: return std::string("Kill");
                           }
                         });

}  // namespace
}  // namespace pel::test
