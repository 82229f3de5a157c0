// The programs on a full disk and under a file-size limit, then the next
// normal run: a small tmpfs filled to k free blocks, for every k from none to
// more than a run needs; RLIMIT_FSIZE at every record boundary and half
// record, every line end and every size of the files a run writes. The files
// must be in a state the scenario allows, the program must end through its
// handler (never killed by SIGXFSZ), and the next run must give the final
// state.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"
#include "tests/support/scenario.h"

namespace pel::test {
namespace {

constexpr size_t kTmpfsBytes = 1 << 20;
constexpr size_t kMostFreeBlocks = 24;  // far more than any run here writes

// Takes all but `keep` bytes of the file system's free space with `path`.
void FillUp(const SmallTmpfs& fs, const std::string& path, size_t keep) {
  const size_t free = fs.FreeBytes();
  const size_t size = free > keep ? free - keep : 0;
  WriteFile(path, std::string(size, '\0'));
}

std::string ParamName(const ::testing::TestParamInfo<std::string_view>& info) {
  return std::string(info.param);
}

class FullDisk : public ::testing::TestWithParam<std::string_view> {};

TEST_P(FullDisk, EveryAmountOfFreeSpaceLeavesAKnownState) {
  SmallTmpfs fs(kTmpfsBytes);
  if (fs.refused()) GTEST_SKIP() << "the account may not mount a small tmpfs: " << fs.error();
  ASSERT_TRUE(fs.ok()) << "the full-disk cases cannot run here: " << fs.error();
  const Scenario s = ScenarioNamed(GetParam(), Size::kLarge);
  const size_t block = fs.BlockSize();
  const std::string folder = fs.path() + "/bbs";
  const std::string filler = fs.path() + "/filler";
  std::vector<CaseFailure> failures;
  size_t cases = 0;
  for (size_t k = 0; k <= kMostFreeBlocks; ++k) {
    RemoveAll(folder);
    MakeDir(folder);
    s.build(folder);
    FillUp(fs, filler, k * block);
    ASSERT_EQ(fs.FreeBytes(), k * block) << "the filler did not leave " << k << " blocks";
    const Outcome faulted = Execute(s.LaunchIn(folder));
    RemoveAll(filler);
    Assessment a = Assess(s, folder, faulted, Interruption::kFailed);
    ++cases;
    if (!a.problems.empty()) {
      failures.push_back(
          {std::to_string(k) + " blocks free (status " + std::to_string(faulted.status) + ")",
           "status " + std::to_string(faulted.status), std::move(a.problems)});
    }
  }
  ReportCases("full disk", s.title, cases, std::move(failures));
}

INSTANTIATE_TEST_SUITE_P(Programs, FullDisk, ::testing::ValuesIn(kScenarioNames), ParamName);

// Limits where a write of the run starts or ends, and the byte either side.
std::set<rlim_t> InterestingLimits(const Scenario& s) {
  std::set<rlim_t> limits = {0, 1};
  size_t largest = 0;
  for (const auto& [name, bytes] : s.contents) {
    largest = std::max(largest, bytes.size());
    for (size_t size : {bytes.size(), bytes.size() + 1}) limits.insert(size);
    if (!bytes.empty()) limits.insert(bytes.size() - 1);
    for (size_t at = 0; at < bytes.size(); ++at) {
      if (bytes[at] == '\n') limits.insert(at + 1);
    }
  }
  for (size_t at = kRecord; at <= largest + kRecord; at += kRecord) {
    limits.insert(at);
    limits.insert(at - kRecord / 2);
  }
  return limits;
}

class FileSizeLimit : public ::testing::TestWithParam<std::string_view> {};

TEST_P(FileSizeLimit, EveryLimitLeavesAKnownStateWithoutASignal) {
  const Scenario s = ScenarioNamed(GetParam(), Size::kLarge);
  const std::set<rlim_t> limits = InterestingLimits(s);
  std::vector<CaseFailure> failures;
  for (rlim_t limit : limits) {
    ScratchDir dir("fsize");
    s.build(dir.path());
    Launch launch = s.LaunchIn(dir.path());
    launch.file_size_limit = limit;
    const Outcome faulted = Execute(launch);
    Assessment a = Assess(s, dir.path(), faulted, Interruption::kFailed);
    if (!a.problems.empty()) {
      failures.push_back(
          {"limit " + std::to_string(limit) + " (status " + std::to_string(faulted.status) + ")",
           "status " + std::to_string(faulted.status), std::move(a.problems)});
    }
  }
  ReportCases("file size limit", s.title, limits.size(), std::move(failures));
}

INSTANTIATE_TEST_SUITE_P(Programs, FileSizeLimit, ::testing::ValuesIn(kScenarioNames), ParamName);

// One write that starts exactly at the limit, in each program: the kernel
// refuses it with EFBIG and raises SIGXFSZ, which must not end the program.
// It ends through its handler with "61 Disk Full" and status 2, and the next
// run finishes the work.
struct ExactLimit {
  const char* name;
  const char* scenario;
  const char* at_size_of;  // the limit is this content's size; nullptr: 0
};
void PrintTo(const ExactLimit& c, std::ostream* os) { *os << c.name; }

class ExactFileSizeLimit : public ::testing::TestWithParam<ExactLimit> {};

TEST_P(ExactFileSizeLimit, EndsThroughTheHandlerWithDiskFull) {
  const ExactLimit& c = GetParam();
  const Scenario s = ScenarioNamed(c.scenario, Size::kSmall);
  ScratchDir dir("limit");
  s.build(dir.path());
  Launch launch = s.LaunchIn(dir.path());
  launch.file_size_limit = c.at_size_of ? s.contents.at(c.at_size_of).size() : 0;
  const Outcome run = Execute(launch);
  EXPECT_EQ(run.status, 2) << (run.status == 128 + SIGXFSZ ? "killed by SIGXFSZ" : run.out);
  EXPECT_NE(run.out.find("61 Disk Full"), std::string::npos) << run.out;
  const Assessment a = Assess(s, dir.path(), run, Interruption::kFailed);
  for (const std::string& problem : a.problems) ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Programs, ExactFileSizeLimit,
                         ::testing::Values(ExactLimit{"LoggerAppendsAtTheLimit", "Logger", "HA"},
                                           ExactLimit{"LoggerWithNoRoom", "Logger", nullptr},
                                           ExactLimit{"BulletinWithNoRoom", "Merge", nullptr},
                                           ExactLimit{"PackWithNoRoom", "Pack", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pel::test
