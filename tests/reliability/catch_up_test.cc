// `pellog --catch-up`: every finished call newer than the node's last record
// reaches both histories once and in order, also past the size of one
// settle of peltemp.all, after a run that gave up waiting for peltemp.all,
// and, where the last record is not in the log, the newest call alone; a
// second run finds nothing to do; the hand-over does not pass the option on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/check.h"
#include "tests/reliability/kit.h"
#include "tests/reliability/proc.h"

namespace pel::reliability {
namespace {

Call CallNumbered(int n) {
  Call c;
  c.name = "CALLER " + std::to_string(n);
  c.time_on = (n % 24 < 10 ? "0" : "") + std::to_string(n % 24) + ":" + (n % 60 < 10 ? "0" : "") +
              std::to_string(n % 60);
  c.minutes = 1 + n % 50;
  c.city = "TOWN " + std::to_string(n);
  return c;
}

std::vector<Call> CallsNumbered(int first, int last) {
  std::vector<Call> calls;
  for (int n = first; n <= last; ++n) calls.push_back(CallNumbered(n));
  return calls;
}

std::string Records(const std::vector<Call>& calls) {
  std::string bytes;
  for (const Call& c : calls) bytes += CallRecord(c);
  return bytes;
}

Outcome CatchUp(const Bbs& bbs, std::map<std::string, std::string> env = {}) {
  Launch launch = ProgramLaunch("pellog", {"--catch-up", Bbs::NodeArgument("1")}, bbs.dir());
  for (auto& [name, value] : env) launch.env[name] = value;
  return Execute(launch);
}

// The node's history holds `node` and peltemp.all two earlier calls and
// `all`, every call once; no journal is left.
void ExpectHistories(const Bbs& bbs, const std::vector<Call>& node, const std::vector<Call>& all) {
  EXPECT_TRUE(SameRecords(ReadOrEmpty(bbs.NodeHistory("1")), Records(node)));
  EXPECT_TRUE(SameRecords(ReadOrEmpty(bbs.AllHistory()), Fillers(1, 2) + Records(all)));
  EXPECT_FALSE(Exists(bbs.Pending("1")));
}

// Node 1 with calls 1 and 2 recorded, and two earlier calls in peltemp.all.
Bbs NodeFolder(const std::string& dir) {
  Bbs bbs(dir, ConfigItems{});
  bbs.WriteNode("1");
  Write(bbs.NodeHistory("1"), Records(CallsNumbered(1, 2)));
  Write(bbs.AllHistory(), Fillers(1, 2));
  return bbs;
}

// A few calls, and more than one settle of peltemp.all takes.
TEST(CatchUp, RecordsEveryNewCallOnceThenFindsNothingToDo) {
  for (const int newest : {5, 150}) {
    SCOPED_TRACE(std::to_string(newest) + " calls");
    TempDir dir("catch-up");
    Bbs bbs = NodeFolder(dir.path());
    bbs.WriteCallerLog("1", CallsNumbered(1, newest));
    const Outcome first = CatchUp(bbs);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Normal Termination"), std::string::npos) << first.out;
    ExpectHistories(bbs, CallsNumbered(1, newest), CallsNumbered(3, newest));
    // The bulletin builder ran with the node's own arguments.
    EXPECT_NE(ReadOrEmpty(bbs.Bulletin()).find("Caller " + std::to_string(newest)),
              std::string::npos);

    for (const bool catch_up : {true, false}) {
      const Outcome again =
          catch_up ? CatchUp(bbs)
                   : Execute(ProgramLaunch("pellog", {Bbs::NodeArgument("1")}, bbs.dir()));
      ASSERT_EQ(again.status, 0) << again.out;
      EXPECT_NE(again.out.find("Previous Caller = This Caller, No Process Needed!"),
                std::string::npos)
          << again.out;
    }
    ExpectHistories(bbs, CallsNumbered(1, newest), CallsNumbered(3, newest));
  }
}

TEST(CatchUp, WithoutTheLastRecordInTheLogOnlyTheNewestCall) {
  TempDir dir("catch-up-rotated");
  Bbs bbs = NodeFolder(dir.path());
  bbs.WriteCallerLog("1", CallsNumbered(7, 9));  // a log begun afresh
  ASSERT_EQ(CatchUp(bbs).status, 0);
  ExpectHistories(bbs, {CallNumbered(1), CallNumbered(2), CallNumbered(9)}, {CallNumbered(9)});
}

// A run that gave up while the editor held peltemp.all leaves its calls in
// the journal; the next one brings them in, then the calls since.
TEST(CatchUp, AfterARunThatGaveUpWaiting) {
  TempDir dir("catch-up-held");
  Bbs bbs = NodeFolder(dir.path());
  bbs.WriteCallerLog("1", CallsNumbered(1, 4));
  {
    EditorHold hold(bbs.Work(""));
    const Outcome run = CatchUp(bbs);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Waited Too Long, Aborting!"), std::string::npos) << run.out;
    EXPECT_EQ(hold.Release(), 0);
  }
  EXPECT_TRUE(SameRecords(ReadOrEmpty(bbs.NodeHistory("1")), Records(CallsNumbered(1, 4))));
  EXPECT_TRUE(SameRecords(ReadOrEmpty(bbs.AllHistory()), Fillers(1, 2)));
  bbs.WriteCallerLog("1", CallsNumbered(1, 6));
  ASSERT_EQ(CatchUp(bbs).status, 0);
  ExpectHistories(bbs, CallsNumbered(1, 6), CallsNumbered(3, 6));
}

TEST(CatchUp, TheOptionAloneIsAnEmptyCommandLine) {
  TempDir dir("catch-up-usage");
  const Outcome run = Execute(ProgramLaunch("pellog", {"--catch-up"}, dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("No Node Specified, Aborting!"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace pel::reliability
