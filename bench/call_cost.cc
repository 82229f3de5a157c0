// What a call costs on disk, and what several nodes logging at once wait:
//   call_cost BIN_DIR FOLDER single CALLS
//   call_cost BIN_DIR FOLDER nodes NODES CALLS
// "single": a node whose peltemp.all holds 20 records, trimmed to 20 on
// every call: each call appends its lines to the caller log, then runs
// pellog, which builds the bulletin and trims; alternating with it,
// BIN_DIR/flush_yardstick makes the same writes in a folder of its own.
// The disk is flushed (sync) before each timed run. Prints the wall times
// per call in milliseconds: "ours p50 A p99 B yardstick p50 C p99 D".
// "nodes": NODES nodes in one folder, each in a thread of its own, make
// CALLS timed calls back to back after one untimed (pellog, which builds
// the bulletin; peltemp.all is not trimmed). Prints "calls N recorded R
// lost L doubled D failed F p50 A p99 B max C" (milliseconds per timed
// call); recorded counts the timed calls peltemp.all holds, lost and
// doubled all calls, failed the runs that did not end with status 0 (a run
// that gave up waiting among them).
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/calls.h"
#include "history/record.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program in `folder`; returns its exit status (-1 when it did not end by itself).
int Run(const std::string& folder, std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

double Milliseconds(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 1e9;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

std::string History(int records) {
  std::string bytes;
  for (int i = 1; i <= records; ++i) {
    pel::CallerRecord r;
    r.SetField(pel::Field::kNode, "1");
    r.SetField(pel::Field::kCallDate, "03-12-26");
    r.SetField(pel::Field::kName, "EARLIER CALLER " + std::to_string(i));
    r.SetField(pel::Field::kTimeOn, "09:10");
    r.SetField(pel::Field::kCityState, "SPRINGFIELD, IL");
    bytes.append(r.view());
  }
  return bytes;
}

void LayOut(const std::string& folder, int nodes, long keep) {
  bench::WriteFile(folder + "/header.txt", "Last Callers\r\n");
  bench::WriteFile(folder + "/footer.txt", "End\r\n");
  for (int n = 1; n <= nodes; ++n) {
    bench::WriteFile(folder + "/pelcfg." + std::to_string(n), bench::Config("", keep));
    bench::Append(folder + "/CALLER" + std::to_string(n), bench::Line(std::string(40, '*')));
  }
}

// One call of `node`: its lines in the caller log, then pellog, which hands
// over to pelmerge.
int Call(const std::string& bin, const std::string& folder, int node, int k) {
  const std::string log = folder + "/CALLER" + std::to_string(node);
  bench::Append(log, bench::CallLines(node, k, true) + bench::CallLines(node, k, false));
  return Run(folder,
             {bin + "/pellog", "pelcfg." + std::to_string(node) + "/" + std::to_string(node)});
}

int Single(const std::string& bin, const std::string& folder, int calls) {
  const std::string ours = folder + "/ours", yard = folder + "/yardstick";
  ::mkdir(ours.c_str(), 0755);
  ::mkdir(yard.c_str(), 0755);
  LayOut(ours, 1, 20);
  bench::WriteFile(ours + "/peltemp.all", History(20));
  bench::WriteFile(yard + "/peltemp.all", History(20));
  std::vector<double> our_times, yard_times;
  int failed = 0;
  for (int k = 1; k <= calls; ++k) {
    ::sync();
    Clock::time_point start = Clock::now();
    if (Call(bin, ours, 1, k) != 0) ++failed;
    our_times.push_back(Milliseconds(start));
    ::sync();
    start = Clock::now();
    if (Run(yard, {bin + "/flush_yardstick", ".", "20"}) != 0) ++failed;
    yard_times.push_back(Milliseconds(start));
  }
  std::printf("ours p50 %.3f p99 %.3f yardstick p50 %.3f p99 %.3f failed %d\n",
              Quantile(our_times, 0.5), Quantile(our_times, 0.99), Quantile(yard_times, 0.5),
              Quantile(yard_times, 0.99), failed);
  return failed == 0 ? 0 : 1;
}

int Nodes(const std::string& bin, const std::string& folder, int nodes, int calls) {
  LayOut(folder, nodes, 999999999);
  std::mutex mutex;
  std::vector<double> times;
  int failed = 0;
  std::vector<std::thread> threads;
  for (int n = 1; n <= nodes; ++n) {
    threads.emplace_back([&, n] {
      // Call 0, untimed (counted as the others are): the first run of each
      // node brings the programs and the folder into memory.
      for (int k = 0; k <= calls; ++k) {
        const Clock::time_point start = Clock::now();
        const int status = Call(bin, folder, n, k);
        const double ms = Milliseconds(start);
        std::lock_guard<std::mutex> lock(mutex);
        if (k > 0) times.push_back(ms);
        if (status != 0) ++failed;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::map<std::string, int> held;
  const std::string all = bench::ReadFile(folder + "/peltemp.all");
  for (size_t at = 0; at + pel::kRecordSize <= all.size(); at += pel::kRecordSize) {
    ++held[all.substr(at + 12, 25)];
  }
  int recorded = 0, lost = 0, doubled = 0;
  for (int n = 1; n <= nodes; ++n) {
    for (int k = 0; k <= calls; ++k) {
      const auto it = held.find(bench::StoredName(n, k));
      if (it == held.end()) {
        ++lost;
        continue;
      }
      if (k > 0) ++recorded;
      if (it->second > 1) doubled += it->second - 1;
    }
  }
  std::printf("calls %d recorded %d lost %d doubled %d failed %d p50 %.1f p99 %.1f max %.1f\n",
              nodes * calls, recorded, lost, doubled, failed, Quantile(times, 0.5),
              Quantile(times, 0.99), Quantile(times, 1.0));
  return lost == 0 && doubled == 0 && failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The programs are started in the folders they work in.
  char* bin = argc > 1 ? ::realpath(argv[1], nullptr) : nullptr;
  if (bin != nullptr) argv[1] = bin;
  const std::string mode = argc > 3 ? argv[3] : "";
  if (mode == "single" && argc == 5) return Single(argv[1], argv[2], std::atoi(argv[4]));
  if (mode == "nodes" && argc == 6) {
    return Nodes(argv[1], argv[2], std::atoi(argv[4]), std::atoi(argv[5]));
  }
  std::fprintf(stderr,
               "usage: call_cost BIN_DIR FOLDER single CALLS\n"
               "       call_cost BIN_DIR FOLDER nodes NODES CALLS\n");
  return 2;
}
