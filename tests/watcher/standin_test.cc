// The watcher against a stand-in BBS: eight nodes write 200 calls record by
// record with pauses longer and shorter than the settle time, while pelwatch
// is killed and started again halfway, one node's log is rotated and
// another's emptied in place. Every call ends up exactly once in its node's
// history and in peltemp.all, in order, and none is recorded before its
// log-off lines were written.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bbs.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

constexpr int kNodes = 8;
constexpr int kCalls = 25;

std::string StandIn() { return std::string(PEL_BIN_DIR) + "/../tests/standin_bbs"; }

int Progress(const std::string& file) { return std::atoi(ReadFile(file).c_str()); }

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(StandInBbs, EveryCallOnceWhileTheWatcherIsKilledAndLogsRotate) {
  ScratchDir dir("watch-proof");
  ConfigItems items;
  items.how_many_daily = "1000";
  Bbs bbs(dir.path(), items);
  std::vector<std::string> args = {"--settle", "0.25", "--retry", "0.2"};
  for (int node = 1; node <= kNodes; ++node) {
    bbs.WriteNode(std::to_string(node));
    args.push_back(Bbs::NodeArgument(std::to_string(node)));
  }
  Launch watch = ProgramLaunch("pelwatch", args, bbs.dir());
  watch.env["PEL_WAIT_MS"] = "50";  // 50 refusals: 2.5 s of patience
  watch.error_file = dir / "pelwatch.log";

  const std::string progress = dir / "progress";
  Launch bbs_run;
  bbs_run.argv = {StandIn(),    "run",        "--log",    bbs / "caller", "--work",
                  bbs.Work(""), "--nodes",    "1-8",      "--calls",      std::to_string(kCalls),
                  "--pause-ms", "300",        "--rotate", "3@15",         "--truncate",
                  "6@18",       "--progress", progress};
  bbs_run.cwd = bbs.dir();
  bbs_run.timeout_seconds = 300;
  bbs_run.error_file = dir / "standin.log";

  auto watcher = std::make_unique<Background>(watch);
  Background stand_in(bbs_run);
  // Halfway through, the watcher dies at once (its runs with it), and comes
  // back a moment later, as systemd would start it again.
  for (int i = 0; i < 3000 && Progress(progress) < kNodes * kCalls / 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(Progress(progress), kNodes * kCalls / 2) << ReadFile(dir / "standin.log");
  watcher->Signal(SIGKILL);
  EXPECT_EQ(watcher->Wait(), 128 + SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  watcher = std::make_unique<Background>(watch);

  EXPECT_EQ(stand_in.Wait(), 0) << ReadFile(dir / "standin.log");
  Launch verify;
  verify.argv = {StandIn(), "verify", "--work",  bbs.Work(""),
                 "--nodes", "1-8",    "--calls", std::to_string(kCalls),
                 "--wait",  "30"};
  verify.timeout_seconds = 60;
  const Outcome checked = Execute(verify);
  EXPECT_EQ(checked.status, 0) << checked.out << "\n" << ReadFile(dir / "pelwatch.log");

  watcher->Signal(SIGTERM);
  EXPECT_EQ(watcher->Wait(), 0);
  const std::string log = ReadFile(dir / "pelwatch.log");
  for (int node = 1; node <= kNodes; ++node) {
    // Two starts, each watching every node.
    EXPECT_EQ(Occurrences(log, "pelwatch: node " + std::to_string(node) + ": watching "), 2) << log;
  }
  EXPECT_TRUE(Exists(bbs / "caller3.old"));
}

// The stand-in's verify judges the journals once the node's last run is done
// with its own: that run empties and removes it only after its calls are in
// both histories, moments later on a network volume. A journal that stays
// is left behind, empty or not.
TEST(StandInBbs, VerifyWaitsForTheLastRunToRemoveItsJournal) {
  struct Case {
    const char* what;
    std::string journal;
    int removed_after_ms;  // -1: never
    int status;
  };
  const std::string slot(130, 'J');
  const Case cases[] = {
      {"emptied, removed a moment later", "", 300, 0},
      {"emptied and left", "", -1, 1},
      {"holding a slot, left", slot, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir work("verify-journal");
    const std::string record = CallRecord(StandInCall(1, 1));
    WriteFile(work / "peltemp.1", record);
    WriteFile(work / "peltemp.all", record);
    WriteFile(work / "pelpend.1", c.journal);
    std::thread run([&] {
      if (c.removed_after_ms < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.removed_after_ms));
      ::unlink((work / "pelpend.1").c_str());
    });
    Launch verify;
    verify.argv = {StandIn(), "verify",  "--work", work.path(), "--nodes",
                   "1-1",     "--calls", "1",      "--wait",    "2"};
    const Outcome checked = Execute(verify);
    run.join();
    EXPECT_EQ(checked.status, c.status) << checked.out;
    EXPECT_EQ(Occurrences(checked.out, "journal is left, " + std::to_string(c.journal.size())),
              c.status)
        << checked.out;
  }
}

}  // namespace
}  // namespace pel::test
