// pelmerge among other processes: nodes appending while it builds and trims
// in a loop, and pelmerge killed in the middle of a trim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "common/errors.h"
#include "common/history.h"
#include "common/datetime.h"
#include "common/number_text.h"
#include "common/strings.h"
#include "tests/bulletin/fixture.h"

namespace pel::test {
namespace {

constexpr int kWriters = 3;
constexpr int kAppendsPerWriter = 200;

CallerRecord WriterRecord(int writer, int seq) {
  return MakeRecord({std::to_string(writer), "03-12-26", "W" + std::to_string(writer) + " " +
                     std::to_string(seq), "10:00", " 1", "9600", " 0", " 0", " 0", " 0", "X"});
}

// A node appending its calls, waiting while another program holds the file.
[[noreturn]] void WriterProcess(const std::string& history, int writer) {
  for (int seq = 0; seq < kAppendsPerWriter; ++seq) {
    for (;;) {
      try {
        AppendRecord(history, Share::kDenyWrite, WriterRecord(writer, seq));
        break;
      } catch (const PelError& e) {
        if (e.number() != kErrPermissionDenied) _exit(10);
        usleep(500);
      }
    }
    usleep(1500);
  }
  _exit(0);
}

// Watches the history until `stop` exists: it must always exist, and hold
// whole records. The length is looked at without a lock, so an append that
// the kernel is copying across a page boundary may show for a moment; a
// length that is still not whole a little later is a torn record.
[[noreturn]] void SamplerProcess(const std::string& history, const std::string& stop) {
  auto torn = [&history] {
    struct stat st;
    if (stat(history.c_str(), &st) != 0) _exit(20);
    return st.st_size % static_cast<off_t>(kRecordSize) != 0;
  };
  for (;;) {
    if (torn()) {
      usleep(5000);
      if (torn()) _exit(21);
    }
    if (access(stop.c_str(), F_OK) == 0) _exit(0);
    usleep(50);
  }
}

int WaitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Stress, AppendsDuringBulletinsAndTrimsAreNeverLost) {
  MergeConfig config;
  config.how_many_daily = "25";
  MergeFolder folder(config);
  const std::string history = folder.HistoryPath();
  WriteFile(history, HistoryBytes(1, 40));

  pid_t sampler = fork();
  if (sampler == 0) SamplerProcess(history, folder / "stop");
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) WriterProcess(history, w + 1);
    writers.push_back(pid);
  }

  // pelmerge runs until every writer is done, and once more after.
  int runs = 0;
  bool writers_done = false;
  while (!writers_done) {
    writers_done = true;
    for (pid_t pid : writers) {
      if (waitpid(pid, nullptr, WNOHANG) == 0) writers_done = false;
    }
    RunOptions options;
    options.args = {"PELCFG.1/1"};
    options.cwd = folder.path();
    RunResult result = RunProgram("pelmerge", options);
    ASSERT_EQ(result.status, 0) << result.out;
    ++runs;
  }
  WriteFile(folder / "stop", "");
  EXPECT_EQ(WaitChild(sampler), 0) << "the history went missing or held a torn record";
  EXPECT_GT(runs, 3);

  // Each writer's records still present are its newest ones, each once, in
  // order: nothing appended after the oldest kept record was lost.
  std::string bytes = ReadFile(history);
  ASSERT_EQ(bytes.size() % kRecordSize, 0u);
  std::map<std::string, std::vector<int>> seen;
  for (size_t at = 0; at < bytes.size(); at += kRecordSize) {
    CallerRecord r = CallerRecord::FromBytes(std::string_view(bytes).substr(at, kRecordSize));
    std::string name = TrimBlanksRight(r.FieldText(Field::kName));
    if (name[0] != 'W') continue;
    size_t blank = name.find(' ');
    seen[name.substr(0, blank)].push_back(std::stoi(name.substr(blank + 1)));
  }
  // A writer that finished early may have had all its records trimmed away
  // by the last run; the others must end in their last record, without gaps.
  ASSERT_FALSE(seen.empty());
  ASSERT_LE(seen.size(), static_cast<size_t>(kWriters));
  for (const auto& [writer, seqs] : seen) {
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.back(), kAppendsPerWriter - 1) << writer;
    for (size_t i = 1; i < seqs.size(); ++i) {
      EXPECT_EQ(seqs[i], seqs[i - 1] + 1) << writer << " lost or repeated a record";
    }
  }
}

TEST(Stress, KilledTrimLeavesTheOldOrTheNewHistory) {
  constexpr int kRecords = 100000;
  constexpr int kKeep = 50000;
  MergeConfig config;
  config.how_many_daily = std::to_string(kKeep);
  MergeFolder folder(config);
  const std::string history = folder.HistoryPath();
  const std::string old_bytes = HistoryBytes(1, kRecords);
  const std::string new_bytes = old_bytes.substr(size_t{kRecords - kKeep} * kRecordSize);

  RunOptions options;
  options.args = {"PELCFG.1/1"};
  options.cwd = folder.path();

  // How long one whole run takes here.
  WriteFile(history, old_bytes);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram("pelmerge", options).status, 0);
  auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(ReadFile(history), new_bytes);
  int64_t whole_us = std::chrono::duration_cast<std::chrono::microseconds>(whole).count();

  std::mt19937 random(42);
  int old_seen = 0, new_seen = 0;
  for (int i = 0; i < 15; ++i) {
    WriteFile(history, old_bytes);
    pid_t pid = StartProgram("pelmerge", options);
    std::uniform_int_distribution<int64_t> moment(whole_us / 4, whole_us + whole_us / 4);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    WaitProgram(pid);
    ASSERT_TRUE(FileExists(history)) << "run " << i;
    std::string now = ReadFile(history);
    if (now == old_bytes) {
      ++old_seen;
    } else {
      ASSERT_EQ(now.size(), new_bytes.size()) << "run " << i;
      ASSERT_TRUE(now == new_bytes) << "run " << i << ": neither the old nor the new history";
      ++new_seen;
    }
  }
  // A run after the kills still trims, whatever copy was left behind.
  WriteFile(history, old_bytes);
  ASSERT_EQ(RunProgram("pelmerge", options).status, 0);
  EXPECT_EQ(ReadFile(history), new_bytes);
  RecordProperty("old", old_seen);
  RecordProperty("new", new_seen);
}

}  // namespace
}  // namespace pel::test
