// wait_probe: the suite's own lock waits through two mounts of one shared
// volume, each mount standing for a machine. DIR_A and DIR_B name the same
// folder of the volume.
//
//   wait_probe DIR_A DIR_B ROUNDS
//
// In each direction (held through A, waited for through B, and the other
// way round): an open refused by an exclusive holder waits on the holder
// with a deadline that cuts it off while the holder stays (and must leave
// no lock behind: the holder's machine then opens the file exclusively at
// once), and ROUNDS times a waiter wakes after the holder lets go; the wake
// latencies are printed (p50, p90, max) and each must be under 50 ms.
// Exit 0 when every check held, 1 otherwise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "files/shared_file.h"
#include "files/sharing.h"

namespace {

using Steady = std::chrono::steady_clock;
using pel::Access;
using pel::OpenOptions;
using pel::PelError;
using pel::Share;
using pel::SharedFile;

int failures = 0;

void Report(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

double MsBetween(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The refusal of a shared open while `path` is held, with what it waits on.
std::shared_ptr<const pel::HolderWait> Refusal(const std::string& path) {
  try {
    SharedFile::Open(path, Share::kDenyNone);
  } catch (const PelError& e) {
    if (e.number() == pel::kErrPermissionDenied) return e.holder_wait();
    throw;
  }
  return nullptr;
}

void Direction(const std::string& held_through, const std::string& waited_through,
               const std::string& name, int rounds) {
  const std::string file_h = held_through + "/" + name, file_w = waited_through + "/" + name;
  SharedFile::Open(file_h, Share::kDenyNone).Close();
  {
    // Cut off by its deadline while the holder stays.
    SharedFile holder = SharedFile::Open(file_h, Share::kExclusive);
    std::shared_ptr<const pel::HolderWait> wait = Refusal(file_w);
    Report(wait != nullptr, name + ": the refused open has a lock to wait on");
    if (!wait) return;
    const auto start = Steady::now();
    const bool released = wait->AwaitRelease(300);
    const double waited = MsBetween(start, Steady::now());
    char line[200];
    std::snprintf(line, sizeof line,
                  "%s: a wait for a holder that stays is cut off by its 300 ms deadline (%.0f ms)",
                  name.c_str(), waited);
    Report(!released && waited >= 290 && waited < 2000, line);
    wait.reset();
    holder.Close();
    // Nothing of the waiter's is left: the holder's machine takes it all.
    bool taken = true;
    try {
      SharedFile::Open(file_h, Share::kExclusive).Close();
    } catch (const PelError&) {
      taken = false;
    }
    Report(taken,
           name + ": the cut-off wait left no lock behind (an exclusive open at once after)");
  }
  std::vector<double> latencies;
  for (int round = 0; round < rounds; ++round) {
    SharedFile holder = SharedFile::Open(file_h, Share::kExclusive);
    std::shared_ptr<const pel::HolderWait> wait = Refusal(file_w);
    if (!wait) {
      Report(false, name + ": a refusal without a lock to wait on");
      return;
    }
    Steady::time_point woke;
    bool released = false;
    std::thread waiter([&] {
      released = wait->AwaitRelease(10000);
      woke = Steady::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const Steady::time_point let_go = Steady::now();
    holder.Close();
    waiter.join();
    if (!released) {
      Report(false, name + ": a waiter was not woken by the release within 10 s");
      return;
    }
    latencies.push_back(MsBetween(let_go, woke));
  }
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies[static_cast<size_t>(q * (latencies.size() - 1))];
  };
  char line[240];
  std::snprintf(
      line, sizeof line,
      "%s: %d waiters woken after the release: p50 %.1f ms, p90 %.1f ms, max %.1f ms (bound 50 ms)",
      name.c_str(), rounds, at(0.5), at(0.9), latencies.back());
  Report(latencies.back() < 50.0, line);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: wait_probe DIR_A DIR_B ROUNDS\n");
    return 2;
  }
  const std::string dir_a = argv[1], dir_b = argv[2];
  const int rounds = std::max(1, std::atoi(argv[3]));
  try {
    Direction(dir_a, dir_b, "held on A, waited on B", rounds);
    Direction(dir_b, dir_a, "held on B, waited on A", rounds);
  } catch (const PelError& e) {
    std::printf("FAIL %s\n", e.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
