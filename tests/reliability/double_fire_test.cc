// Events fired twice at random: for each new call two runs of the node's
// logger, the second started 0 to 10 ms after the first (BBS event scripts
// do this), 200 times over four BBS folders at once; every fifth time the
// two runs read two configuration files of the same node, each with a
// caller log of its own and a call of its own. Afterwards every call is once
// in its node's history and once in peltemp.all, and every run ended
// normally.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "tests/support/bbs.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

constexpr int kFolders = 4;
constexpr int kFiresPerFolder = 50;

Call CallNumbered(int folder, int n, std::string_view node) {
  Call call;
  call.node = std::string(node);
  call.name = "F" + std::to_string(folder) + " CALL" + std::to_string(n);
  call.time_on = (n / 60 < 10 ? "0" : "") + std::to_string(n / 60) + ":" +
                 (n % 60 < 10 ? "0" : "") + std::to_string(n % 60);
  call.minutes = 1 + n % 50;
  return call;
}

struct Tally {
  int fires = 0, runs = 0, failed_runs = 0;
  std::vector<std::string> problems;
};

void FireAt(const std::string& dir, int folder, unsigned seed, Tally* tally, std::mutex* mutex) {
  ConfigItems items;
  items.how_many_daily = "1000";
  Bbs bbs(dir, items);
  bbs.WriteNode("1");
  // A second configuration of node 1 reading another caller log.
  ConfigItems second = items;
  second.caller_file = "other";
  WriteFile(bbs / "pelcfg.b", ConfigText(second));
  WriteFile(bbs.AllHistory(), Fillers(1, 10));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> stagger(0, 10);
  std::vector<std::string> calls;
  int failed = 0, runs = 0;
  for (int n = 1; n <= kFiresPerFolder; ++n) {
    const bool two_logs = n % 5 == 0;
    const Call call = CallNumbered(folder, n, "1");
    std::vector<Call> log = {call};
    bbs.WriteCallerLog("1", log);
    calls.push_back(CallRecord(call));
    std::vector<std::string> second_args = {Bbs::NodeArgument("1")};
    if (two_logs) {
      const Call other = CallNumbered(folder, 1000 + n, "1");
      WriteFile(bbs / "other1", CallerLogText({other}));
      calls.push_back(CallRecord(other));
      second_args = {"pelcfg.b/1"};
    }
    Launch first = ProgramLaunch("pellog", {Bbs::NodeArgument("1")}, bbs.dir());
    Launch again = ProgramLaunch("pellog", second_args, bbs.dir());
    // 50 refusals: two and a half seconds of patience, for a loaded machine.
    for (Launch* l : {&first, &again}) l->env["PEL_WAIT_MS"] = "50";
    Background a(first);
    a.CloseInput();
    std::this_thread::sleep_for(std::chrono::milliseconds(stagger(random)));
    Background b(again);
    b.CloseInput();
    for (Background* run : {&a, &b}) {
      ++runs;
      if (run->Wait() != 0) ++failed;
    }
  }
  std::vector<std::string> problems;
  const std::string node = ReadFile(bbs.NodeHistory("1"));
  const std::string all = ReadFile(bbs.AllHistory());
  for (const std::string& record : calls) {
    const int in_node = CountRecord(node, record), in_all = CountRecord(all, record);
    if (in_node != 1 || in_all != 1) {
      problems.push_back(NameOf(record) + ": " + std::to_string(in_node) + " in peltemp.1, " +
                         std::to_string(in_all) + " in peltemp.all");
    }
  }
  if (node.size() != calls.size() * kRecord) problems.push_back("peltemp.1 holds other records");
  std::lock_guard<std::mutex> lock(*mutex);
  tally->fires += kFiresPerFolder;
  tally->runs += runs;
  tally->failed_runs += failed;
  tally->problems.insert(tally->problems.end(), problems.begin(), problems.end());
}

TEST(DoubleFire, TwoHundredStaggeredPairsRecordEachCallOnce) {
  ScratchDir root("double-fire");
  Tally tally;
  std::mutex mutex;
  std::vector<std::thread> folders;
  for (int f = 0; f < kFolders; ++f) {
    const std::string dir = root / ("bbs" + std::to_string(f));
    MakeDir(dir);
    folders.emplace_back(
        [&, dir, f] { FireAt(dir, f, 7 + static_cast<unsigned>(f), &tally, &mutex); });
  }
  for (std::thread& t : folders) t.join();
  std::cout << "[double fire] " << tally.fires << " double fires, " << tally.runs << " runs, "
            << tally.failed_runs << " ended otherwise than normally, " << tally.problems.size()
            << " calls not exactly once" << std::endl;
  EXPECT_EQ(tally.fires, kFolders * kFiresPerFolder);
  EXPECT_EQ(tally.failed_runs, 0);
  for (size_t i = 0; i < tally.problems.size() && i < 20; ++i) ADD_FAILURE() << tally.problems[i];
}

}  // namespace
}  // namespace pel::test
