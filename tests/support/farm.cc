/*
 * Puts a BBS folder under load from many programs at once, then checks the histories left behind
 * against the calls it made. Run lays out the folder, starts one thread per node beside the helper
 * threads, and ends them in stages: nodes first, then the disturbing helpers, then the closing
 * runs, and the sampler last. Threads report through atomic counters and through Problem. The
 * tables of known records are filled before the first thread starts and stay unchanged afterwards,
 * so they are read without a lock. Count comes last, when no thread is left to change the files.
 */
#include "tests/support/farm.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/bbs.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

constexpr std::string_view kBulletinStart = "@X00@CLS@";
constexpr std::string_view kBulletinEnd = "@XFF\r\n";
constexpr size_t kMostProblemsKept = 20;

// Keeps the last two digits: 7 gives "07", 107 also gives "07".
std::string TwoDigits(int n) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

// Depends on node and seq alone, so Layout can work out beforehand the record that a logger should
// write later. The name carries both numbers and keeps calls apart even where times repeat: node
// 3, seq 75 gives "N3 C75", on at 01:15 for 76 minutes.
Call CallFor(int node, int seq) {
  Call call;
  call.node = std::to_string(node);
  call.name = "N" + std::to_string(node) + " C" + std::to_string(seq);
  call.time_on = TwoDigits(seq / 60 % 24) + ":" + TwoDigits(seq % 60);
  call.minutes = 1 + seq % 90;
  call.date = "03-12-26";
  call.city = "CITY " + std::to_string(node);
  return call;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The accounts of FarmOptions::accounts: a group every one is a member of,
// one account per node and one for the operator's packs.
constexpr gid_t kFarmGroup = 28000;
// Node 3 gets user and group 28003 and reaches the shared files through kFarmGroup. Node numbers
// must stay below 100 to keep clear of the operator's 28100.
Account NodeAccount(int node) {
  return {
      static_cast<uid_t>(kFarmGroup + node), static_cast<gid_t>(kFarmGroup + node), {kFarmGroup}};
}
const Account kFarmOperator{28100, 28100, {kFarmGroup}};

// Shared state of one run of the farm.
class Farm {
 public:
  Farm(const std::string& dir, const FarmOptions& o) : o_(o), bbs_(dir, Items(o)) {}

  FarmResult Run() {
    Layout();
    std::vector<std::thread> helpers;
    // The sampler must be the first helper: the joins below skip index 0 and end it separately.
    helpers.emplace_back([this] { Sampler(); });
    if (o_.pack_pause_ms > 0) helpers.emplace_back([this] { Packer(); });
    if (o_.merge_kill_pause_ms > 0) helpers.emplace_back([this] { MergeKiller(); });
    if (o_.hold_pause_ms > 0) helpers.emplace_back([this] { Holder(); });
    std::vector<std::thread> nodes;
    for (int n = 1; n <= o_.nodes; ++n) nodes.emplace_back([this, n] { Node(n); });
    for (std::thread& t : nodes) t.join();
    // Helpers loop until this flag is set, so joining them before it would wait forever.
    nodes_done_ = true;
    // The sampler goes on through the closing runs.
    for (size_t i = 1; i < helpers.size(); ++i) helpers[i].join();
    // Each node logs its last call once more, now with no kills, packs or holds around it. That
    // call is normally in the histories already, so a logger that fails to recognise it shows up
    // in the doubled count.
    for (int n = 1; n <= o_.nodes; ++n) LogUntilDone(n, o_.calls - 1, /*kills=*/false);
    sampler_done_ = true;
    helpers[0].join();
    Count();
    result_.logger_runs = logger_runs_;
    result_.logger_kills = logger_kills_;
    result_.logger_failures = logger_failures_;
    result_.double_fires = double_fires_;
    result_.packs = packs_;
    result_.pack_kills = pack_kills_;
    result_.merge_kills = merge_kills_;
    result_.holds = holds_;
    return result_;
  }

 private:
  static ConfigItems Items(const FarmOptions& o) {
    ConfigItems items;
    items.how_many_daily = std::to_string(o.how_many_daily);
    return items;
  }

  void Layout() {
    // A trim that could reach a farm call would make it look lost, so such options are refused
    // before any file is written. The defaults need 8 * 25 = 200 and have 250.
    if (o_.how_many_daily < o_.nodes * o_.calls) {
      throw std::runtime_error("HowManyDaily below the number of calls: trims would drop calls");
    }
    for (int n = 1; n <= o_.nodes; ++n) bbs_.WriteNode(std::to_string(n));
    std::string history;
    for (int f = 1; f <= o_.fillers; ++f) {
      const std::string record = FillerRecord(f, f % 10 == 0);
      fillers_.insert(record);
      history += record;
    }
    WriteFile(bbs_.AllHistory(), history);
    if (o_.accounts) {
      // The set-group-ID bit in 02775 makes files created in these folders take kFarmGroup instead
      // of the creator's own group, so nodes under different accounts share a group on them.
      for (const std::string& path : {bbs_.dir(), bbs_.Work("")}) {
        if (::chown(path.c_str(), 0, kFarmGroup) != 0 || ::chmod(path.c_str(), 02775) != 0) {
          throw std::runtime_error("cannot give " + path + " to the farm's group (needs root)");
        }
      }
      if (::chown(bbs_.AllHistory().c_str(), 0, kFarmGroup) != 0 ||
          ::chmod(bbs_.AllHistory().c_str(), 0664) != 0) {
        throw std::runtime_error("cannot give peltemp.all to the farm's group");
      }
    }
    for (int n = 1; n <= o_.nodes; ++n) {
      // Keyed by the exact record bytes: one changed byte makes a record unknown, and Count then
      // books it as torn instead of as a call.
      for (int seq = 0; seq < o_.calls; ++seq) calls_[CallRecord(CallFor(n, seq))] = {n, seq};
    }
  }

  // Called from node threads and the sampler alike, hence the lock. Texts beyond the first
  // kMostProblemsKept are dropped, so a constant fault cannot flood the result.
  void Problem(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (result_.problems.size() < kMostProblemsKept) result_.problems.push_back(text);
  }

  // Without the accounts option the launch passes through unchanged and the program keeps the
  // account of the test itself.
  Launch As(Launch launch, const Account& account) const {
    if (o_.accounts) {
      launch.account = account;
      launch.umask = 022;
    }
    return launch;
  }

  Launch Logger(int node) const {
    Launch launch = ProgramLaunch("pellog", {Bbs::NodeArgument(std::to_string(node))}, bbs_.dir());
    launch.env["PEL_WAIT_MS"] = std::to_string(o_.wait_ms);
    return As(launch, NodeAccount(node));
  }

  // Runs the node's logger for call `seq` until a run ends normally.
  void LogUntilDone(int node, int seq, bool kills) {
    // Seeding from the options, the node and the call makes the random choices repeatable for each
    // call, however the threads are scheduled. Seed 1, node 2, seq 3 gives 7919 + 262 + 3 = 8184.
    std::mt19937 random(o_.seed * 7919u + static_cast<unsigned>(node * 131 + seq));
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> moment(0, o_.kill_window_ms);
    std::uniform_int_distribution<int> stagger(0, 10);
    // Written once, before the tries, so every retry and every twin finds the same call to log.
    bbs_.WriteCallerLog(std::to_string(node), {CallFor(node, seq)});
    for (int attempt = 0; attempt < 200; ++attempt) {
      Background run(Logger(node));
      run.CloseInput();
      // The event fired twice: a second run for the same call.
      std::optional<Background> twin;
      // The test of kills comes first, so the closing runs start no twin and send no signal.
      if (kills && chance(random) < o_.double_fire) {
        SleepMs(stagger(random));
        twin.emplace(Logger(node));
        twin->CloseInput();
        ++double_fires_;
      }
      // Just the first run is killed. A twin is left to finish, and its normal end is enough to
      // complete the call.
      if (kills && chance(random) < o_.kill_logger) {
        SleepMs(moment(random));
        run.Signal(SIGKILL);
      }
      bool done = false;
      // Both runs are waited for even if the first ended well, so none is still at work when the
      // next call replaces the caller log.
      for (Background* b : {&run, twin ? &*twin : nullptr}) {
        if (b == nullptr) continue;
        const int status = b->Wait();
        ++logger_runs_;
        if (status == 0) {
          done = true;
        } else {
          // A status of 128 + 9 = 137 means the kill struck in time; other nonzero endings count
          // as failures. A signal that came too late leaves status 0, and the call is done.
          ++(status == 128 + SIGKILL ? logger_kills_ : logger_failures_);
        }
      }
      if (done) return;
    }
    Problem("node " + std::to_string(node) + " call " + std::to_string(seq) +
            ": no logger run ended normally in 200 tries");
  }

  // Calls of one node go strictly one after another, since they share its caller log; the overlap
  // comes from the other nodes, twins and helpers.
  void Node(int node) {
    for (int seq = 0; seq < o_.calls; ++seq) {
      LogUntilDone(node, seq, true);
      if (o_.verbose && node == 1 && seq % 50 == 0) {
        std::fprintf(stderr, "node 1: call %d of %d\n", seq, o_.calls);
      }
    }
  }

  void Packer() {
    std::mt19937 random(o_.seed + 17);
    // Pauses vary by half around the option: 40 gives 20 to 60 ms.
    std::uniform_int_distribution<int> pause(o_.pack_pause_ms / 2, o_.pack_pause_ms * 3 / 2);
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> moment(0, o_.kill_window_ms);
    while (!nodes_done_) {
      SleepMs(pause(random));
      Background pack(As(ProgramLaunch("pelmend", {"STATS"}, bbs_.Work("")), kFarmOperator));
      pack.CloseInput();
      if (chance(random) < o_.kill_pack) {
        SleepMs(moment(random));
        pack.Signal(SIGKILL);
      }
      const int status = pack.Wait();
      ++packs_;
      // Counted by how the pack ended, not by whether a signal was sent, because a fast pack may
      // finish first.
      if (status == 128 + SIGKILL) ++pack_kills_;
    }
  }

  void MergeKiller() {
    std::mt19937 random(o_.seed + 29);
    std::uniform_int_distribution<int> pause(o_.merge_kill_pause_ms / 2,
                                             o_.merge_kill_pause_ms * 3 / 2);
    std::uniform_int_distribution<int> moment(0, o_.kill_window_ms);
    // The flag is looked at once per round, so one more run may start after the nodes finish. Run
    // joins this thread before the closing runs, which therefore stay undisturbed.
    while (!nodes_done_) {
      SleepMs(pause(random));
      Launch launch = ProgramLaunch("pelmerge", {Bbs::NodeArgument("1")}, bbs_.dir());
      launch.env["PEL_WAIT_MS"] = std::to_string(o_.wait_ms);
      // Runs as node 1 beside that node's own loggers, so it can meet a bulletin run they started.
      Background merge(As(launch, NodeAccount(1)));
      merge.CloseInput();
      SleepMs(moment(random));
      merge.Signal(SIGKILL);
      if (merge.Wait() == 128 + SIGKILL) ++merge_kills_;
    }
  }

  void Holder() {
    std::mt19937 random(o_.seed + 41);
    std::uniform_int_distribution<int> pause(o_.hold_pause_ms / 2, o_.hold_pause_ms * 3 / 2);
    std::uniform_int_distribution<int> length(o_.hold_ms / 2, o_.hold_ms * 3 / 2);
    while (!nodes_done_) {
      SleepMs(pause(random));
      try {
        EditorHold hold(bbs_.Work(""));
        SleepMs(length(random));
        // Released before it is counted, so a hold that throws on the way is left out of holds.
        hold.Release();
        ++holds_;
      } catch (const std::runtime_error&) {
        // Another program held the history: the editor gave up; next time.
      }
    }
  }

  // peltemp.all is never missing and never torn for long; the bulletin, once
  // there, is always there and always whole.
  void Sampler() {
    const std::string history = bbs_.AllHistory();
    const std::string bulletin = bbs_.Bulletin();
    bool bulletin_seen = false;
    int torn_history = 0, missing_history = 0, torn_bulletin = 0, missing_bulletin = 0;
    // A length that is no multiple of kRecord means a partial record. A missing file is reported
    // through the pointer and does not count as torn.
    auto history_torn = [&history](bool* missing) {
      struct stat st;
      *missing = ::stat(history.c_str(), &st) != 0;
      return !*missing && st.st_size % static_cast<off_t>(kRecord) != 0;
    };
    while (!sampler_done_) {
      bool missing = false;
      // An append the kernel is copying may show for a moment; a length
      // that stays broken over three looks 10 ms apart is a torn record.
      bool torn = history_torn(&missing);
      for (int look = 0; torn && look < 3; ++look) {
        SleepMs(10);
        torn = history_torn(&missing);
      }
      // The first sighting is reported at once, later ones are just counted; the totals follow
      // after the loop. This keeps a lasting fault from using up the places in the problem list.
      if (torn && torn_history++ == 0) Problem("peltemp.all held a torn record");
      if (missing && missing_history++ == 0) Problem("peltemp.all was missing");
      const std::optional<std::string> text = ReadIfAny(bulletin);
      if (text) {
        bulletin_seen = true;
        // The size test comes first: it keeps the subtraction below from wrapping round on a short
        // file and stops start and end from overlapping. The least whole bulletin is 9 + 6 = 15
        // bytes.
        const bool whole = text->size() >= kBulletinStart.size() + kBulletinEnd.size() &&
                           text->compare(0, kBulletinStart.size(), kBulletinStart) == 0 &&
                           text->compare(text->size() - kBulletinEnd.size(), kBulletinEnd.size(),
                                         kBulletinEnd) == 0;
        if (!whole && torn_bulletin++ == 0) {
          Problem("the bulletin was seen torn (" + std::to_string(text->size()) + " bytes)");
        }
      } else if (bulletin_seen && missing_bulletin++ == 0) {
        // Absence counts only after a first sighting, because the folder starts without a
        // bulletin.
        Problem("the bulletin was missing");
      }
      SleepMs(1);
    }
    auto times = [this](int n, const char* what) {
      // A single sighting already has its own message, so a total is added from two upwards.
      if (n > 1) Problem(std::string(what) + " " + std::to_string(n) + " times");
    };
    times(torn_history, "peltemp.all torn");
    times(missing_history, "peltemp.all missing");
    times(torn_bulletin, "bulletin torn");
    times(missing_bulletin, "bulletin missing");
  }

  void Count() {
    struct Seen {
      int node = 0, all = 0;
    };
    std::map<std::pair<int, int>, Seen> seen;
    for (int n = 1; n <= o_.nodes; ++n) {
      const std::string history = ReadFile(bbs_.NodeHistory(std::to_string(n)));
      for (const std::string& record : SplitRecords(history)) {
        auto call = calls_.find(record);
        // A genuine call in another node's history is also booked as torn: it does not belong
        // there.
        if (call == calls_.end() || call->second.first != n) {
          ++result_.torn;
          continue;
        }
        ++seen[call->second].node;
      }
    }
    std::map<std::string, int> filler_counts;
    for (const std::string& record : SplitRecords(ReadFile(bbs_.AllHistory()))) {
      auto call = calls_.find(record);
      if (call != calls_.end()) {
        ++seen[call->second].all;
      } else if (fillers_.count(record)) {
        // Comparing with exactly 2 reports each repeated filler once, however many copies follow.
        // A filler that is gone is no finding, as trims may take it.
        if (++filler_counts[record] == 2) Problem("an earlier record is twice in peltemp.all");
      } else {
        ++result_.torn;
      }
    }
    for (const auto& [record, key] : calls_) {
      // A call found nowhere gets a fresh entry of zeros here and so counts as lost. Lost and
      // doubled can both apply: twice in the node's history and absent from peltemp.all adds to
      // each.
      const Seen s = seen[key];
      ++result_.calls;
      if (s.node == 0 || s.all == 0) ++result_.lost;
      if (s.node > 1 || s.all > 1) ++result_.doubled;
      if (s.node == 1 && s.all == 1) ++result_.found;
    }
  }

  const FarmOptions o_;
  const Bbs bbs_;
  std::map<std::string, std::pair<int, int>> calls_;  // record -> (node, seq)
  std::set<std::string> fillers_;
  std::atomic<bool> nodes_done_{false}, sampler_done_{false};
  std::atomic<int> logger_runs_{0}, logger_kills_{0}, logger_failures_{0}, double_fires_{0};
  std::atomic<int> packs_{0}, pack_kills_{0}, merge_kills_{0}, holds_{0};
  // Guards the problem list alone; the other fields of result_ are written after the threads are
  // joined.
  std::mutex mutex_;
  FarmResult result_;
};

}  // namespace

FarmResult RunFarm(const std::string& dir, const FarmOptions& options) {
  Farm farm(dir, options);
  return farm.Run();
}

}  // namespace pel::test
