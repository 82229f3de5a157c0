// standin_bbs: a BBS that cannot run a program after a caller, standing in
// for one in the watcher's tests. It writes caller logs the way the BBS
// does, record by record with pauses, and checks the histories afterwards.
//
//   standin_bbs run --log PREFIX --work DIR --nodes FIRST-LAST --calls N
//               [--pause-ms MS] [--fresh-pause-ms MS] [--seed S] [--rotate NODE@CALL]...
//               [--truncate NODE@CALL]... [--progress FILE]
//     One thread per node writes calls 1..N to the log PREFIX<node>: the
//     opening line, a pause, zero to two lines during the call each followed
//     by a pause, then the minutes and log-off lines in one write, and a
//     pause before the next call (pauses drawn from 0 to MS, default 300).
//     Just before a call's log-off lines it checks that the call is in
//     neither history (WorkPath DIR): a call recorded before it ended counts
//     as early. --rotate renames the log to PREFIX<node>.old before call
//     CALL and the BBS begins a new one; --truncate empties it in place; both
//     first wait (up to 30 s) until call CALL-1 is in the node's history, as
//     a BBS's maintenance runs while the node is idle. After the first call
//     of a log begun afresh the node stays idle for --fresh-pause-ms
//     (default 1000) before its next caller, as a BBS waits for a caller to
//     connect: a log that holds no recorded call gets only its newest call
//     recorded, so the watcher must see the first one end. --progress: the
//     number of calls ended so far is kept in FILE. Prints "calls C early E"
//     and exits 0 when no call was early.
//
//   standin_bbs verify --work DIR --nodes FIRST-LAST --calls N [--wait S]
//     Waits up to S seconds (default 0) until every call is in both
//     histories and the runs that put them there have removed their
//     journals, then checks that each node's history holds exactly its
//     calls in order, that peltemp.all holds every call once with each
//     node's in order and nothing else, and that no journal is left. Prints
//     what it found; exits 0 when all is exact.
//
// Every call is unique: "NODE<n> CALL <k>", logged on at a time made from k.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bbs.h"

namespace kit = pel::test;

namespace {

struct Args {
  std::string command, log, work, progress;
  int first = 1, last = 1, calls = 1, pause_ms = 300, fresh_pause_ms = 1000, wait_s = 0;
  unsigned seed = 1;
  std::map<int, int> rotate, truncate;  // node -> call
};

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "standin_bbs: %s\n", why.c_str());
  std::exit(2);
}

std::pair<int, int> Pair(const std::string& text, char between) {
  const size_t at = text.find(between);
  if (at == std::string::npos) Usage("bad value " + text);
  return {std::atoi(text.substr(0, at).c_str()), std::atoi(text.substr(at + 1).c_str())};
}

Args Parse(int argc, char** argv) {
  Args a;
  if (argc < 2) Usage("run or verify?");
  a.command = argv[1];
  for (int i = 2; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) Usage(name + " needs a value");
    const std::string value = argv[i + 1];
    if (name == "--log")
      a.log = value;
    else if (name == "--work")
      a.work = value;
    else if (name == "--progress")
      a.progress = value;
    else if (name == "--nodes")
      std::tie(a.first, a.last) = Pair(value, '-');
    else if (name == "--calls")
      a.calls = std::atoi(value.c_str());
    else if (name == "--pause-ms")
      a.pause_ms = std::atoi(value.c_str());
    else if (name == "--fresh-pause-ms")
      a.fresh_pause_ms = std::atoi(value.c_str());
    else if (name == "--seed")
      a.seed = static_cast<unsigned>(std::atoi(value.c_str()));
    else if (name == "--wait")
      a.wait_s = std::atoi(value.c_str());
    else if (name == "--rotate")
      a.rotate.insert(Pair(value, '@'));
    else if (name == "--truncate")
      a.truncate.insert(Pair(value, '@'));
    else
      Usage("unknown option " + name);
  }
  return a;
}

std::string NodeHistory(const Args& a, int node) {
  return a.work + "/peltemp." + std::to_string(node);
}

// Appends to the log as the BBS does; a failure ends the run.
void Append(const std::string& path, std::string_view bytes) {
  try {
    kit::AppendToLog(path, bytes);
  } catch (const std::exception& e) {
    Usage(e.what());
  }
}

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

bool WaitFor(const std::string& path, const std::string& record, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (kit::CountRecord(kit::ReadFile(path), record) == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int Run(const Args& a) {
  std::atomic<int> ended{0}, early{0};
  std::mutex progress_mutex;
  auto node_thread = [&](int node) {
    std::mt19937 random(a.seed * 1000 + static_cast<unsigned>(node));
    auto pause = [&] {
      const int ms =
          a.pause_ms > 0 ? static_cast<int>(random() % static_cast<unsigned>(a.pause_ms + 1)) : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    const std::string log = a.log + std::to_string(node);
    for (int k = 1; k <= a.calls; ++k) {
      const bool rotate = a.rotate.count(node) && a.rotate.at(node) == k;
      const bool truncate = a.truncate.count(node) && a.truncate.at(node) == k;
      if ((rotate || truncate) && k > 1) {
        if (!WaitFor(NodeHistory(a, node), kit::CallRecord(kit::StandInCall(node, k - 1)), 30)) {
          std::fprintf(stderr, "node %d: call %d was not recorded within 30 s\n", node, k - 1);
        }
        if (rotate) ::rename(log.c_str(), (log + ".old").c_str());
        if (truncate) ::truncate(log.c_str(), 0);
      }
      const bool fresh = k == 1 || rotate || truncate;
      const kit::Call call = kit::StandInCall(node, k);
      Append(log, kit::OpeningLine(call));
      pause();
      for (int d = 0, during = static_cast<int>(random() % 3); d < during; ++d) {
        Append(log, kit::DuringLine(d == 0 ? "Read Bulletins" : "Entered Door GAMES"));
        pause();
      }
      // The two last lines in one write that no page boundary cuts.
      if (SizeOf(log) % 4096 == 4096 - 64) Append(log, kit::DuringLine("Logging Off"));
      const std::string record = kit::CallRecord(call);
      if (kit::CountRecord(kit::ReadFile(NodeHistory(a, node)), record) > 0 ||
          kit::CountRecord(kit::ReadFile(a.work + "/peltemp.all"), record) > 0) {
        std::fprintf(stderr, "node %d: call %d recorded before it ended\n", node, k);
        ++early;
      }
      Append(log, kit::LogOffLines(call));
      const int done = ++ended;
      if (!a.progress.empty()) {
        std::lock_guard<std::mutex> lock(progress_mutex);
        kit::WriteFile(a.progress + ".tmp", std::to_string(done) + "\n");
        ::rename((a.progress + ".tmp").c_str(), a.progress.c_str());
      }
      if (fresh) {
        std::this_thread::sleep_for(std::chrono::milliseconds(a.fresh_pause_ms));
      } else {
        pause();
      }
    }
  };
  std::vector<std::thread> threads;
  for (int node = a.first; node <= a.last; ++node) threads.emplace_back(node_thread, node);
  for (std::thread& t : threads) t.join();
  std::printf("calls %d early %d\n", ended.load(), early.load());
  return early == 0 ? 0 : 1;
}

int Verify(const Args& a) {
  const std::string all_path = a.work + "/peltemp.all";
  auto complete = [&] {
    const std::string all = kit::ReadFile(all_path);
    for (int node = a.first; node <= a.last; ++node) {
      const std::string mine = kit::ReadFile(NodeHistory(a, node));
      for (int k = 1; k <= a.calls; ++k) {
        const std::string record = kit::CallRecord(kit::StandInCall(node, k));
        if (kit::CountRecord(mine, record) == 0 || kit::CountRecord(all, record) == 0) return false;
      }
    }
    return true;
  };
  auto journal = [&](int node) { return a.work + "/pelpend." + std::to_string(node); };
  // A node's run removes its journal only after its calls have reached
  // peltemp.all (on a network volume, whole flushes later): the wait lasts
  // until that run is done with it too. In this order, since the journal of
  // a call not yet in the histories may still be to come.
  auto settled = [&] {
    if (!complete()) return false;
    for (int node = a.first; node <= a.last; ++node) {
      if (kit::Exists(journal(node))) return false;
    }
    return true;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(a.wait_s);
  while (!settled() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int lost = 0, doubled = 0, misplaced = 0, unknown = 0, journals = 0;
  std::map<std::string, std::pair<int, int>> known;  // record -> node, call
  for (int node = a.first; node <= a.last; ++node) {
    std::string expected;
    for (int k = 1; k <= a.calls; ++k) {
      const std::string record = kit::CallRecord(kit::StandInCall(node, k));
      known[record] = {node, k};
      expected += record;
    }
    const std::string mine = kit::ReadFile(NodeHistory(a, node));
    if (mine != expected) {
      ++misplaced;
      std::printf("node %d: its history holds %zu bytes, not its %d calls in order\n", node,
                  mine.size(), a.calls);
    }
    if (kit::Exists(journal(node))) {
      ++journals;
      std::printf("node %d: its journal is left, %zu bytes\n", node,
                  kit::ReadFile(journal(node)).size());
    }
  }
  std::map<std::string, int> seen;
  std::map<int, int> last_call;  // node -> last call seen in peltemp.all
  for (const std::string& record : kit::SplitRecords(kit::ReadFile(all_path))) {
    auto it = known.find(record);
    if (it == known.end()) {
      ++unknown;
      continue;
    }
    if (++seen[record] == 2) ++doubled;
    const auto [node, k] = it->second;
    if (k < last_call[node]) ++misplaced;
    last_call[node] = k;
  }
  for (const auto& [record, where] : known) {
    if (seen[record] == 0) {
      ++lost;
      std::printf("lost: node %d call %d\n", where.first, where.second);
    }
  }
  std::printf("calls %zu lost %d doubled %d out_of_order %d unknown %d journals %d\n", known.size(),
              lost, doubled, misplaced, unknown, journals);
  return lost + doubled + misplaced + unknown + journals == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = Parse(argc, argv);
  if (a.command == "run") {
    if (a.log.empty() || a.work.empty()) Usage("run needs --log and --work");
    return Run(a);
  }
  if (a.command == "verify") {
    if (a.work.empty()) Usage("verify needs --work");
    return Verify(a);
  }
  Usage("unknown command " + a.command);
}
