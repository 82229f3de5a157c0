// How soon pelwatch records a finished call, and what it costs idle:
//   watch_latency BIN_DIR FOLDER NODES CALLS SETTLE_SECONDS IDLE_SECONDS [apart]
// Lays out a BBS of NODES nodes in FOLDER (an empty folder on the disk to
// measure; with "apart" each node keeps its histories in a WorkPath of its
// own, so no node ever waits for another's peltemp.all), starts
// BIN_DIR/pelwatch --settle SETTLE_SECONDS for them and waits for its
// start-up pass. Then each node, in a thread of its own,
// makes CALLS calls: the opening line, a pause of up to 100 ms, the minutes
// and log-off lines in one write; it waits until the call's record is in
// peltemp.all (looked for every millisecond) and idles up to 300 ms before
// the next caller. Prints the time from the log-off write to the record, in
// milliseconds over the settle time ("p50 X p99 Y max Z"), then, after the
// last call, the CPU time pelwatch takes over IDLE_SECONDS ("idle_cpu_ms W",
// from the scheduler's own count), and ends pelwatch with SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/calls.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Append;
using bench::CallLines;
using bench::Line;
using bench::ReadFile;
using bench::StoredName;
using bench::WriteFile;

int64_t CpuNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && !(argc == 8 && std::string(argv[7]) == "apart")) {
    std::fprintf(stderr, "usage: watch_latency BIN_DIR FOLDER NODES CALLS SETTLE IDLE [apart]\n");
    return 2;
  }
  const bool apart = argc == 8;
  const std::string bin = argv[1], folder = argv[2];
  const int nodes = std::atoi(argv[3]), calls = std::atoi(argv[4]);
  const double settle = std::atof(argv[5]);
  const int idle_seconds = std::atoi(argv[6]);
  if (::chdir(folder.c_str()) != 0) return 1;
  WriteFile("header.txt", "Last Callers\r\n");
  WriteFile("footer.txt", "End\r\n");
  std::vector<std::string> args = {bin + "/pelwatch", "--settle", argv[5]};
  for (int n = 1; n <= nodes; ++n) {
    const std::string work = apart ? "w" + std::to_string(n) + "/" : "";
    if (apart) ::mkdir(work.c_str(), 0755);
    const std::string config = bench::Config(work, 999999);
    WriteFile("pelcfg." + std::to_string(n), config);
    args.push_back("pelcfg." + std::to_string(n) + "/" + std::to_string(n));
  }

  const pid_t watcher = ::fork();
  if (watcher == 0) {
    const int log = ::open("pelwatch.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, 2);
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    ::execv(argp[0], argp.data());
    ::_exit(127);
  }
  auto count_lines = [](const std::string& what) {
    const std::string text = ReadFile("pelwatch.log");
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (int i = 0; i < 3000 && count_lines(": at start: ") < nodes; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // When each record first showed in peltemp.all.
  std::mutex mutex;
  std::map<std::string, Clock::time_point> seen;
  std::atomic<bool> done{false};
  std::vector<std::string> histories;
  for (int n = 1; n <= (apart ? nodes : 1); ++n) {
    histories.push_back(apart ? "w" + std::to_string(n) + "/peltemp.all" : "peltemp.all");
  }
  std::thread looker([&] {
    std::vector<uint64_t> lengths(histories.size(), 0);
    while (!done) {
      for (size_t h = 0; h < histories.size(); ++h) {
        uint64_t& length = lengths[h];
        struct stat st {};
        if (::stat(histories[h].c_str(), &st) != 0 ||
            static_cast<uint64_t>(st.st_size) < length + 130) {
          continue;
        }
        const Clock::time_point now = Clock::now();
        const std::string all = ReadFile(histories[h]);
        std::lock_guard<std::mutex> lock(mutex);
        for (; length + 130 <= all.size(); length += 130) {
          seen.emplace(all.substr(length + 12, 25), now);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::vector<double> latencies;
  std::vector<std::thread> threads;
  for (int n = 1; n <= nodes; ++n) {
    threads.emplace_back([&, n] {
      std::mt19937 random(static_cast<unsigned>(n));
      const std::string log = "CALLER" + std::to_string(n);
      Append(log, Line(std::string(40, '*')));
      for (int k = 1; k <= calls; ++k) {
        Append(log, CallLines(n, k, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 101));
        Append(log, CallLines(n, k, false));
        const Clock::time_point ended = Clock::now();
        const std::string name = StoredName(n, k);
        for (int wait = 0; wait < 60000; ++wait) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = seen.find(name);
            if (it != seen.end()) {
              latencies.push_back(std::chrono::duration<double>(it->second - ended).count());
              break;
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 301));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  done = true;
  looker.join();

  std::sort(latencies.begin(), latencies.end());
  auto over = [&](double q) {
    if (latencies.empty()) return 1e9;
    const size_t i = std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()));
    return (latencies[i] - settle) * 1000;
  };
  std::printf("calls %d recorded %zu p50 %.1f p99 %.1f max %.1f\n", nodes * calls, latencies.size(),
              over(0.5), over(0.99), over(1.0));

  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t before = CpuNanoseconds(watcher);
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const int64_t after = CpuNanoseconds(watcher);
  std::printf("idle_cpu_ms %.3f\n", static_cast<double>(after - before) / 1e6);
  ::kill(watcher, SIGTERM);
  int status = 0;
  ::waitpid(watcher, &status, 0);
  return latencies.size() == static_cast<size_t>(nodes * calls) ? 0 : 1;
}
