/*
 * Times one whole run of a program, then starts it again and again, kills each run after a random
 * delay and has the plan judge what was left. Each round must go prepare, start, kill, reap,
 * judge, so that it begins from the old state. FileKillPlan supplies prepare and judge for a
 * single file; the program and its options are the caller's to set.
 */
#include "tests/support/kill.h"

#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace pel::test {

KillCounts KillAtRandom(const KillPlan& plan) {
  KillCounts counts;
  plan.prepare();
  const auto started = std::chrono::steady_clock::now();
  const RunResult whole_run = RunProgram(plan.program, plan.options);
  const int64_t whole_us = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - started)
                               .count();
  EXPECT_EQ(whole_run.status, 0) << whole_run.out << whole_run.err;
  if (plan.judge() != Left::kNew) {
    ADD_FAILURE() << "a whole run of " << plan.program << " did not leave the new state";
    return counts;
  }

  std::mt19937 random(plan.seed);
  // Kills fall within one and a half whole runs; a machine under load can
  // make the later runs slower than the first, so the window doubles after
  // each set of rounds in which no kill came late enough.
  int64_t window_us = whole_us * 3 / 2;
  for (int round = 0; round < 4 * plan.rounds; ++round) {
    if (round >= plan.rounds && counts.old_seen > 0 && counts.new_seen > 0) break;
    // With a whole run of 10000 us the window is 15000, then at most 30000, 60000 and 120000.
    if (round > 0 && round % plan.rounds == 0 && counts.new_seen == 0) window_us *= 2;
    plan.prepare();
    const int64_t after_us = std::uniform_int_distribution<int64_t>(0, window_us)(random);
    const pid_t pid = StartProgram(plan.program, plan.options);
    std::this_thread::sleep_for(std::chrono::microseconds(after_us));
    kill(pid, SIGKILL);
    // Judging must wait for this: until the child is gone, the files could still change.
    Reap(pid);
    ++counts.rounds;
    switch (plan.judge()) {
      case Left::kOld: ++counts.old_seen; break;
      case Left::kNew: ++counts.new_seen; break;
      case Left::kNeither:
        ADD_FAILURE() << "round " << round << ", killed after " << after_us
                      << " us: neither the old nor the new state";
        return counts;
    }
  }
  testing::Test::RecordProperty("kill_rounds", counts.rounds);
  testing::Test::RecordProperty("kill_old", counts.old_seen);
  testing::Test::RecordProperty("kill_new", counts.new_seen);
  EXPECT_GT(counts.old_seen, 0) << "no kill came before the new state was in place ("
                                << counts.rounds << " rounds, a whole run " << whole_us << " us)";
  EXPECT_GT(counts.new_seen, 0) << "no kill came after the new state was in place ("
                                << counts.rounds << " rounds, a whole run " << whole_us << " us)";
  return counts;
}

KillPlan FileKillPlan(const std::string& path, const std::string& old_bytes,
                      const std::string& new_bytes) {
  KillPlan plan;
  plan.prepare = [path, old_bytes] { WriteFile(path, old_bytes); };
  plan.judge = [path, old_bytes, new_bytes] {
    // Has to come first: ReadFile gives "" for a missing file, which would pass as the old state
    // when old_bytes is empty.
    if (!FileExists(path)) return Left::kNeither;
    const std::string now = ReadFile(path);
    // The two contents must differ; equal ones are judged kOld, and the whole run then counts as
    // failed.
    return now == old_bytes ? Left::kOld : now == new_bytes ? Left::kNew : Left::kNeither;
  };
  return plan;
}

}  // namespace pel::test
