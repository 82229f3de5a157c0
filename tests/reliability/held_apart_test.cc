// An event fired twice: two runs of one node's logger for the same call, the
// first held for a while (strace's delay_enter) at one system call of its
// own part of the run, each file call that opens, locks, reads, writes,
// flushes, cuts or removes in turn, while the second starts and runs. The
// second waits for the first one's turn or finds the call recorded, so
// whichever step the first was held at the call is once in each history,
// both runs end normally and exactly one of them reports the duplicate.
//
// PEL_FAULT_JOBS=N chooses how many cases run at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

const Call kBob{"1", "BOB EARLIER", "08:00", 12, "03-12-26", "HILLTOP"};
const Call kCarol{"1", "CAROL NEWEST", "09:10", 7, "03-12-26", "HARBOUR TOWN"};
constexpr std::string_view kDuplicateText = "Previous Caller = This Caller, No Process Needed!";

// The calls at which the first run is held.
const std::set<std::string> kSteps = {"openat",    "fcntl",     "pread64", "pwrite64",
                                      "fdatasync", "ftruncate", "unlink",  "unlinkat"};
constexpr int kHoldMs = 200;        // how long the first run is held
constexpr int kSecondAfterMs = 80;  // when the second starts

Bbs NodeFolder(const std::string& dir) {
  Bbs bbs(dir, ConfigItems{});
  bbs.WriteNode("1");
  bbs.WriteCallerLog("1", {kBob, kCarol});
  WriteFile(bbs.NodeHistory("1"), CallRecord(kBob));
  WriteFile(bbs.AllHistory(), Fillers(1, 4));
  return bbs;
}

Launch Logger(const Bbs& bbs) {
  Launch launch = ProgramLaunch("pellog", {Bbs::NodeArgument("1")}, bbs.dir());
  // 50 refusals of 200 ms: ten seconds of patience on a loaded machine (a
  // wait ends as the holder lets go, so no case takes longer for it).
  launch.env["PEL_WAIT_MS"] = "200";
  return launch;
}

// How often each of kSteps happens in a clean run (the bulletin's part after
// the hand-over included).
std::map<std::string, int> CountSteps() {
  ScratchDir dir("held-count"), traces("held-trace");
  const Bbs bbs = NodeFolder(dir.path());
  const std::string trace = traces / "trace.txt";
  const Outcome o = Execute(Traced(Logger(bbs), {}, trace));
  if (o.status != 0)
    throw std::runtime_error("the counting run ended with " + std::to_string(o.status));
  std::map<std::string, int> counts;
  std::istringstream lines(ReadFile(trace));
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find(' ');
    if (at == std::string::npos) continue;
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t paren = line.find('(', at);
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(at, paren - at);
    if (kSteps.count(name)) ++counts[name];
  }
  return counts;
}

struct Case {
  std::string syscall;
  int occurrence;
};

std::vector<std::string> RunCase(const Case& c) {
  ScratchDir dir("held");
  const Bbs bbs = NodeFolder(dir.path());
  const std::string when = std::to_string(c.occurrence);
  const Launch first = Traced(
      Logger(bbs),
      {"--seccomp-bpf", "-e", "trace=" + c.syscall, "-e",
       "inject=" + c.syscall + ":delay_enter=" + std::to_string(kHoldMs * 1000) + ":when=" + when});
  Outcome outcomes[2];
  std::thread held([&] { outcomes[0] = Execute(first); });
  std::this_thread::sleep_for(std::chrono::milliseconds(kSecondAfterMs));
  outcomes[1] = Execute(Logger(bbs));
  held.join();

  std::vector<std::string> problems;
  int duplicates = 0;
  for (int i = 0; i < 2; ++i) {
    const char* which = i == 0 ? "the held run" : "the second run";
    if (outcomes[i].status != 0) {
      problems.push_back(std::string(which) + " ended with status " +
                         std::to_string(outcomes[i].status));
    }
    if (outcomes[i].out.find(kDuplicateText) != std::string::npos) ++duplicates;
  }
  if (duplicates != 1) {
    problems.push_back(std::to_string(duplicates) + " runs reported the duplicate, not one");
  }
  if (!SameRecords(ReadFile(bbs.NodeHistory("1")), CallRecord(kBob) + CallRecord(kCarol))) {
    problems.push_back("peltemp.1 holds " +
                       std::to_string(ReadFile(bbs.NodeHistory("1")).size() / kRecord) +
                       " records, not Bob's and Carol's");
  }
  const int in_all = CountRecord(ReadFile(bbs.AllHistory()), CallRecord(kCarol));
  if (in_all != 1)
    problems.push_back("Carol's call is " + std::to_string(in_all) + " times in peltemp.all");
  if (Exists(bbs.Pending("1"))) problems.push_back("the journal was left behind");
  return problems;
}

unsigned Jobs() {
  if (const char* text = std::getenv("PEL_FAULT_JOBS")) {
    const int n = std::atoi(text);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

TEST(DoubleFire, TheFirstRunHeldAtAnyStepRecordsTheCallOnce) {
  if (!StracePath()) GTEST_SKIP() << "strace is needed (Debian package strace)";
  const std::map<std::string, int> counts = CountSteps();
  std::vector<Case> cases;
  for (const auto& [syscall, count] : counts) {
    for (int n = 1; n <= count; ++n) cases.push_back({syscall, n});
  }
  ASSERT_GT(cases.size(), 20u) << "the counting run saw too few calls";
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::vector<CaseFailure> failures;
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < Jobs(); ++j) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < cases.size(); i = next++) {
        std::vector<std::string> problems = RunCase(cases[i]);
        if (problems.empty()) continue;
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back({cases[i].syscall + "#" + std::to_string(cases[i].occurrence) + " held",
                            cases[i].syscall, std::move(problems)});
      }
    });
  }
  for (std::thread& t : workers) t.join();
  ReportCases("held apart", "pellog twice", cases.size(), std::move(failures));
}

}  // namespace
}  // namespace pel::test
