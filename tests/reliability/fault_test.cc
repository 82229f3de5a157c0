// Every file-system system call of a run, one at a time: failed with EIO,
// failed with ENOSPC, and made the instant of a SIGKILL, under strace; then
// the next normal run. A first traced run counts how often each call happens,
// so every occurrence is a case. After each case the files must be one of the
// states the scenario allows (whole records, the old or the new history, each
// call once, the previous or the new bulletin byte for byte), and after the
// next run the final state.
//
// Set PEL_FAULT_REPORT=FILE to have every failing case written there, and
// PEL_FAULT_JOBS=N to choose how many cases run at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"
#include "tests/support/scenario.h"

namespace pel::test {
namespace {

// The system calls that touch files, directories or descriptors, whatever
// the programs use now or may use later; the loader's are among them too.
// clang-format off
const std::set<std::string> kFileCalls = {
    "open", "openat", "openat2", "creat",
    "read", "pread64", "readv", "preadv", "preadv2",
    "write", "pwrite64", "writev", "pwritev", "pwritev2",
    "fsync", "fdatasync", "sync_file_range", "syncfs",
    "ftruncate", "truncate", "fallocate",
    "fchmod", "fchmodat", "chmod", "fchown", "fchownat", "chown", "lchown",
    "rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat",
    "link", "linkat", "symlink", "symlinkat", "readlink", "readlinkat",
    "close", "close_range", "fcntl", "flock", "dup", "dup2", "dup3",
    "fstat", "newfstatat", "stat", "lstat", "statx", "fstatfs", "statfs",
    "getdents64", "lseek", "access", "faccessat", "faccessat2",
    "copy_file_range", "sendfile", "splice", "utimensat", "execve",
};
// clang-format on

struct Action {
  const char* name;    // in reports
  const char* inject;  // strace's inject action
  Interruption kind;
};
constexpr Action kActions[] = {
    {"EIO", "error=EIO", Interruption::kFailed},
    {"ENOSPC", "error=ENOSPC", Interruption::kFailed},
    {"KILL", "signal=KILL", Interruption::kKilled},
};

struct Case {
  std::string syscall;
  int occurrence;
  const Action* action;
  std::string Label() const {
    return syscall + "#" + std::to_string(occurrence) + " " + action->name;
  }
};

// strace's options for `action` at the `occurrence`th `syscall`.
std::vector<std::string> InjectAt(const std::string& syscall, const std::string& action,
                                  int occurrence) {
  std::vector<std::string> options;
  // Stops at the one traced call only, which saves most of the tracing
  // time; this strace does not deliver injected signals with it.
  if (action.rfind("signal=", 0) != 0) options.push_back("--seccomp-bpf");
  const std::string when = std::to_string(occurrence);
  options.insert(options.end(), {"-e", "trace=" + syscall, "-e",
                                 "inject=" + syscall + ":" + action + ":when=" + when});
  return options;
}

// How often each system call happens in one clean run of the scenario.
std::map<std::string, int> CountCalls(const Scenario& s) {
  ScratchDir dir("count");
  ScratchDir traces("trace");
  const std::string folder = dir / "bbs";
  MakeDir(folder);
  s.build(folder);
  const std::string trace = traces / "trace.txt";
  const Outcome o = Execute(Traced(s.LaunchIn(folder), {}, trace));
  if (o.status != 0) {
    throw std::runtime_error("the counting run ended with status " + std::to_string(o.status));
  }
  std::map<std::string, int> counts;
  std::istringstream lines(ReadFile(trace));
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find(' ');  // after the pid
    if (at == std::string::npos) continue;
    while (at < line.size() && line[at] == ' ') ++at;
    if (line.compare(at, 3, "---") == 0 || line.compare(at, 3, "+++") == 0 ||
        line.compare(at, 4, "<...") == 0) {
      continue;
    }
    const size_t paren = line.find('(', at);
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(at, paren - at);
    if (kFileCalls.count(name)) ++counts[name];
  }
  return counts;
}

// Runs every case of `s` on `jobs` threads; returns the failing ones.
std::vector<CaseFailure> RunCases(const Scenario& s, const std::vector<Case>& cases,
                                  unsigned jobs) {
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::vector<CaseFailure> failures;
  auto worker = [&] {
    for (size_t i = next++; i < cases.size(); i = next++) {
      const Case& c = cases[i];
      ScratchDir dir("fault");
      const std::string folder = dir / "bbs";
      MakeDir(folder);
      s.build(folder);
      const Launch launch =
          Traced(s.LaunchIn(folder), InjectAt(c.syscall, c.action->inject, c.occurrence));
      const Outcome faulted = Execute(launch);
      Assessment a = Assess(s, folder, faulted, c.action->kind, c.syscall);
      if (!a.problems.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(
            {c.Label(), std::string(c.action->name) + " " + c.syscall, std::move(a.problems)});
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  return failures;
}

unsigned Jobs() {
  if (const char* text = std::getenv("PEL_FAULT_JOBS")) {
    int n = std::atoi(text);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(2u, std::thread::hardware_concurrency());
}

class FaultInjection : public ::testing::TestWithParam<std::string_view> {};

TEST_P(FaultInjection, EveryFileCallFailedOrKilledLeavesAKnownState) {
  const std::optional<std::string> strace = StracePath();
  if (!strace) GTEST_SKIP() << "strace is needed (Debian package strace)";
  const Scenario s = ScenarioNamed(GetParam(), Size::kSmall);

  // The injections must really happen: the first openat killed; every
  // openat failed, so that the run cannot end normally (a dynamically linked
  // program cannot even load its libraries).
  {
    ScratchDir dir("probe");
    s.build(dir.path());
    const Launch kill = Traced(s.LaunchIn(dir.path()), InjectAt("openat", "signal=KILL", 1));
    ASSERT_EQ(Execute(kill).status, 128 + 9) << "strace does not inject signals on this machine";
    std::vector<std::string> every = InjectAt("openat", "error=EIO", 1);
    every.back() += "+";  // every openat from the first on
    ASSERT_NE(Execute(Traced(s.LaunchIn(dir.path()), every)).status, 0)
        << "strace does not inject errors on this machine";
  }

  const std::map<std::string, int> counts = CountCalls(s);
  std::vector<Case> cases;
  for (const auto& [syscall, count] : counts) {
    for (int n = 1; n <= count; ++n) {
      if (syscall == "execve" && n == 1) continue;  // strace starting the program
      for (const Action& action : kActions) cases.push_back({syscall, n, &action});
    }
  }
  ReportCases("fault", s.title, cases.size(), RunCases(s, cases, Jobs()));
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultInjection, ::testing::ValuesIn(kScenarioNames),
                         [](const ::testing::TestParamInfo<std::string_view>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace pel::test
