// The soak: SOAK_NODES nodes (default 8) logging SOAK_CALLS unique calls each
// (default 1000) at once through the real programs, with trims, packs, the
// editor holding the history now and then, loggers, bulletin runs and packs
// killed at random moments, and one event in five fired twice (SOAK_SEED
// picks the moments). Run as root, each node runs under an account of its
// own with umask 022 and the packs under an operator's. A killed or failed
// logger run is run again with the same call; at the end every node runs
// once more. Prints the counts and exits 1 when any call was lost or
// doubled, any record torn, or the sampler saw a missing or torn file.
//
// Not part of the test suite: `make soak` runs it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "tests/support/bbs.h"
#include "tests/support/farm.h"

namespace {

int Setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const int value = std::atoi(text);
  return value > 0 ? value : fallback;
}

}  // namespace

int main() {
  using namespace pel::test;
  FarmOptions o;
  o.nodes = Setting("SOAK_NODES", 8);
  o.calls = Setting("SOAK_CALLS", 1000);
  o.how_many_daily = std::max(250, o.nodes * o.calls);
  o.fillers = o.how_many_daily;
  o.wait_ms = 10;
  o.pack_pause_ms = 150;
  o.kill_logger = 0.05;
  o.kill_pack = 0.3;
  o.kill_window_ms = 60;
  o.merge_kill_pause_ms = 400;
  o.hold_pause_ms = 1500;
  o.hold_ms = 250;
  o.double_fire = 0.2;
  o.accounts = ::geteuid() == 0;
  o.seed = static_cast<unsigned>(Setting("SOAK_SEED", 1));
  o.verbose = true;

  std::printf("soak: %d nodes x %d calls, %d earlier records, HowManyDaily %d, seed %u, %s\n",
              o.nodes, o.calls, o.fillers, o.how_many_daily, o.seed,
              o.accounts ? "nodes and packs under accounts of their own (umask 022)"
                         : "every program under this account (not root)");
  std::fflush(stdout);
  ScratchDir dir("soak");
  const auto start = std::chrono::steady_clock::now();
  const FarmResult r = RunFarm(dir.path(), o);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf(
      "logger runs %d (%d killed, %d failed, %d events fired twice), packs %d (%d "
      "killed), bulletin runs killed %d, editor holds %d, %.0f s\n",
      r.logger_runs, r.logger_kills, r.logger_failures, r.double_fires, r.packs, r.pack_kills,
      r.merge_kills, r.holds, seconds);
  for (const std::string& problem : r.problems) std::printf("problem: %s\n", problem.c_str());
  std::printf("calls %d, records found %d, lost %d, doubled %d, torn %d\n", r.calls, r.found,
              r.lost, r.doubled, r.torn);
  const bool ok = r.lost == 0 && r.doubled == 0 && r.torn == 0 && r.problems.empty();
  std::printf("soak %s\n", ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
