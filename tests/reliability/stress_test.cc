// Eight nodes logging 25 unique calls each at once through the real programs
// (each logger hands over to the bulletin builder, which trims), with packs
// in between: every call exactly once in its node's history and in
// peltemp.all, no torn record, peltemp.all never missing, the bulletin always
// whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "tests/support/bbs.h"
#include "tests/support/farm.h"

namespace pel::test {
namespace {

TEST(EightNodes, EveryCallOnceInBothHistoriesWhileTrimsAndPacksRun) {
  ScratchDir dir("farm");
  FarmOptions options;  // 8 nodes x 25 calls, 250 earlier records, HowManyDaily 250
  const FarmResult r = RunFarm(dir.path(), options);
  std::cout << "[stress] " << r.calls << " calls, " << r.found << " found, " << r.lost << " lost, "
            << r.doubled << " doubled, " << r.torn << " torn; " << r.logger_runs << " logger runs ("
            << r.logger_failures << " failed), " << r.packs << " packs" << std::endl;
  EXPECT_EQ(r.calls, options.nodes * options.calls);
  EXPECT_EQ(r.found, r.calls);
  EXPECT_EQ(r.lost, 0);
  EXPECT_EQ(r.doubled, 0);
  EXPECT_EQ(r.torn, 0);
  for (const std::string& problem : r.problems) ADD_FAILURE() << problem;
  EXPECT_GT(r.packs, 0);
  // 250 earlier records and 200 calls: the trims kept the history at 250.
  const std::string history = ReadFile(Bbs(dir.path(), ConfigItems{}).AllHistory());
  EXPECT_LE(history.size() / kRecord, static_cast<size_t>(options.how_many_daily));
}

// The same with the nodes under accounts of their own (umask 022), the packs
// under an operator's, loggers killed at random and one event in three fired
// twice.
TEST(EightNodes, UnderTheirOwnAccountsWithKillsAndEventsFiredTwice) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: runs the nodes as accounts of their own";
  ScratchDir dir("farm");
  ::chmod(dir.path().c_str(), 0755);
  FarmOptions options;
  options.accounts = true;
  options.double_fire = 0.3;
  options.kill_logger = 0.05;
  const FarmResult r = RunFarm(dir.path(), options);
  std::cout << "[stress] " << r.calls << " calls, " << r.found << " found, " << r.lost << " lost, "
            << r.doubled << " doubled, " << r.torn << " torn; " << r.logger_runs << " logger runs ("
            << r.logger_kills << " killed, " << r.logger_failures << " failed, " << r.double_fires
            << " events fired twice), " << r.packs << " packs" << std::endl;
  EXPECT_EQ(r.found, r.calls);
  EXPECT_EQ(r.lost, 0);
  EXPECT_EQ(r.doubled, 0);
  EXPECT_EQ(r.torn, 0);
  EXPECT_GT(r.double_fires, 0);
  for (const std::string& problem : r.problems) ADD_FAILURE() << problem;
}

}  // namespace
}  // namespace pel::test
