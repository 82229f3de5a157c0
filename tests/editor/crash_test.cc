// pelmend STATS killed at random moments of a large pack: the history is
// always there and always whole, either as it was or as packed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "tests/editor/fixture.h"

namespace pel::test {
namespace {

TEST(Crash, KilledPackLeavesOldOrPackedHistory) {
  std::string old_history, packed;
  for (int i = 0; i < 150000; ++i) {
    std::string name = i % 3 == 1 ? " gone " : "Caller ";
    name += std::to_string(i);
    std::string node = " ";
    node += std::to_string(i % 9 + 1);
    std::string r = Caller(name, node);
    old_history += r;
    if (i % 3 != 1) packed += r;
  }
  ScratchDir dir;
  RunOptions options;
  options.args = {"STATS"};
  options.cwd = dir.path();
  options.env["PEL_STATS_WAIT_MS"] = "0";

  // How long one whole pass takes here.
  WriteFile(dir / "peltemp.all", old_history);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram("pelmend", options).status, 0);
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(ReadFile(dir / "peltemp.all"), packed);

  std::mt19937 random(12345);
  std::uniform_int_distribution<long> moment(0, whole * 3 / 2);
  int saw_old = 0, saw_packed = 0;
  for (int round = 0; round < 25; ++round) {
    WriteFile(dir / "peltemp.all", old_history);
    pid_t pid = StartProgram("pelmend", options);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    WaitProgram(pid);
    ASSERT_TRUE(FileExists(dir / "peltemp.all")) << "round " << round;
    std::string now = ReadFile(dir / "peltemp.all");
    bool is_old = now == old_history;
    bool is_packed = now == packed;
    ASSERT_TRUE(is_old || is_packed) << "round " << round << ": " << now.size() << " bytes";
    saw_old += is_old;
    saw_packed += is_packed;
  }
  // Both outcomes were met, so the kills fell inside the pass.
  EXPECT_GT(saw_old, 0);
  EXPECT_GT(saw_packed, 0);
}

}  // namespace
}  // namespace pel::test
