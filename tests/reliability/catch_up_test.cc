// `pellog --catch-up`: every finished call newer than the node's last record
// reaches both histories once and in order, also past the size of one
// settle of peltemp.all, after a run that gave up waiting for peltemp.all,
// and, where the last record is not in the log, the newest call alone; a
// second run finds nothing to do; the hand-over does not pass the option on;
// plain runs of the node (the BBS's event, fired once or twice) and a second
// catch-up racing a catch-up leave every call once, in order.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

Call CallNumbered(int n) {
  Call c;
  c.name = "CALLER " + std::to_string(n);
  c.time_on = (n % 24 < 10 ? "0" : "") + std::to_string(n % 24) + ":" + (n % 60 < 10 ? "0" : "") +
              std::to_string(n % 60);
  c.minutes = 1 + n % 50;
  c.city = "TOWN " + std::to_string(n);
  return c;
}

std::vector<Call> CallsNumbered(int first, int last) {
  std::vector<Call> calls;
  for (int n = first; n <= last; ++n) calls.push_back(CallNumbered(n));
  return calls;
}

std::string Records(const std::vector<Call>& calls) {
  std::string bytes;
  for (const Call& c : calls) bytes += CallRecord(c);
  return bytes;
}

Outcome CatchUp(const Bbs& bbs, std::map<std::string, std::string> env = {}) {
  Launch launch = ProgramLaunch("pellog", {"--catch-up", Bbs::NodeArgument("1")}, bbs.dir());
  for (auto& [name, value] : env) launch.env[name] = value;
  return Execute(launch);
}

// The node's history holds `node` and peltemp.all two earlier calls and
// `all`, every call once; no journal is left.
void ExpectHistories(const Bbs& bbs, const std::vector<Call>& node, const std::vector<Call>& all) {
  EXPECT_TRUE(SameRecords(ReadFile(bbs.NodeHistory("1")), Records(node)));
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(1, 2) + Records(all)));
  EXPECT_FALSE(Exists(bbs.Pending("1")));
}

// Node 1 with calls 1 and 2 recorded, and two earlier calls in peltemp.all.
Bbs NodeFolder(const std::string& dir) {
  Bbs bbs(dir, ConfigItems{});
  bbs.WriteNode("1");
  WriteFile(bbs.NodeHistory("1"), Records(CallsNumbered(1, 2)));
  WriteFile(bbs.AllHistory(), Fillers(1, 2));
  return bbs;
}

// A few calls, and more than one settle of peltemp.all takes.
TEST(CatchUp, RecordsEveryNewCallOnceThenFindsNothingToDo) {
  for (const int newest : {5, 150}) {
    SCOPED_TRACE(std::to_string(newest) + " calls");
    ScratchDir dir("catch-up");
    Bbs bbs = NodeFolder(dir.path());
    bbs.WriteCallerLog("1", CallsNumbered(1, newest));
    const Outcome first = CatchUp(bbs);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Normal Termination"), std::string::npos) << first.out;
    ExpectHistories(bbs, CallsNumbered(1, newest), CallsNumbered(3, newest));
    // The bulletin builder ran with the node's own arguments.
    EXPECT_NE(ReadFile(bbs.Bulletin()).find("Caller " + std::to_string(newest)), std::string::npos);

    for (const bool catch_up : {true, false}) {
      const Outcome again =
          catch_up ? CatchUp(bbs)
                   : Execute(ProgramLaunch("pellog", {Bbs::NodeArgument("1")}, bbs.dir()));
      ASSERT_EQ(again.status, 0) << again.out;
      EXPECT_NE(again.out.find("Previous Caller = This Caller, No Process Needed!"),
                std::string::npos)
          << again.out;
    }
    ExpectHistories(bbs, CallsNumbered(1, newest), CallsNumbered(3, newest));
  }
}

TEST(CatchUp, WithoutTheLastRecordInTheLogOnlyTheNewestCall) {
  ScratchDir dir("catch-up-rotated");
  Bbs bbs = NodeFolder(dir.path());
  bbs.WriteCallerLog("1", CallsNumbered(7, 9));  // a log begun afresh
  ASSERT_EQ(CatchUp(bbs).status, 0);
  ExpectHistories(bbs, {CallNumbered(1), CallNumbered(2), CallNumbered(9)}, {CallNumbered(9)});
}

// A run that gave up while the editor held peltemp.all leaves its calls in
// the journal; the next one brings them in, then the calls since.
TEST(CatchUp, AfterARunThatGaveUpWaiting) {
  ScratchDir dir("catch-up-held");
  Bbs bbs = NodeFolder(dir.path());
  bbs.WriteCallerLog("1", CallsNumbered(1, 4));
  {
    EditorHold hold(bbs.Work(""));
    const Outcome run = CatchUp(bbs);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Waited Too Long, Aborting!"), std::string::npos) << run.out;
    EXPECT_EQ(hold.Release(), 0);
  }
  EXPECT_TRUE(SameRecords(ReadFile(bbs.NodeHistory("1")), Records(CallsNumbered(1, 4))));
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(1, 2)));
  bbs.WriteCallerLog("1", CallsNumbered(1, 6));
  ASSERT_EQ(CatchUp(bbs).status, 0);
  ExpectHistories(bbs, CallsNumbered(1, 6), CallsNumbered(3, 6));
}

TEST(CatchUp, TheOptionAloneIsAnEmptyCommandLine) {
  ScratchDir dir("catch-up-usage");
  const Outcome run = Execute(ProgramLaunch("pellog", {"--catch-up"}, dir.path()));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("No Node Specified, Aborting!"), std::string::npos) << run.out;
}

// The BBS's writes to a caller log: whole calls appended at its end.
void AppendCalls(const std::string& log, const std::vector<Call>& calls) {
  std::string bytes;
  for (const Call& c : calls) bytes += OpeningLine(c) + LogOffLines(c);
  AppendToLog(log, bytes);
}

uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A board whose events run pellog after each call, watched by pelwatch as
// well. Backlog rounds: the events of 60 calls never ran; a catch-up starts,
// and once it has recorded its first call a new call ends, its event fires
// twice and a second catch-up starts: these must wait for the whole pass, or
// they would record the new call ahead of the backlog, which the catch-up
// then passes over. Single rounds: one new call, its event and a catch-up
// started 0 to 10 ms apart in either order. Two BBS folders at once.
TEST(CatchUp, RacedByPlainRunsOfTheNodeEveryCallOnceInOrder) {
  constexpr int kRounds = 16, kBacklog = 60;
  struct Tally {
    int runs = 0, failed = 0, mid_pass = 0;
    std::vector<std::string> problems;
  };
  auto board = [&](const std::string& dir, unsigned seed, Tally* tally) {
    ConfigItems items;
    items.how_many_daily = "2000";
    Bbs bbs(dir, items);
    bbs.WriteNode("1");
    WriteFile(bbs.AllHistory(), Fillers(1, 2));
    bbs.WriteCallerLog("1", {});
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> stagger(0, 10);
    std::vector<Call> written;
    auto new_calls = [&](int count) {
      std::vector<Call> calls;
      for (int i = 0; i < count; ++i) {
        calls.push_back(CallNumbered(static_cast<int>(written.size()) + 1));
        written.push_back(calls.back());
      }
      AppendCalls(bbs.CallerLog("1"), calls);
    };
    std::vector<std::unique_ptr<Background>> runs;
    auto start = [&](bool catch_up) {
      std::vector<std::string> args = {Bbs::NodeArgument("1")};
      if (catch_up) args.insert(args.begin(), "--catch-up");
      Launch launch = ProgramLaunch("pellog", args, bbs.dir());
      // 50 refusals of 200 ms: ten seconds for a pass, also under the
      // sanitizers on a loaded machine (a wait ends as the holder lets go).
      launch.env["PEL_WAIT_MS"] = "200";
      auto run = std::make_unique<Background>(launch);
      run->CloseInput();
      return run;
    };
    // A first call recorded: a catch-up with no last record would take the
    // newest call alone.
    new_calls(1);
    runs.push_back(start(false));
    ++tally->runs;
    if (runs.back()->Wait() != 0) ++tally->failed;
    runs.clear();
    for (int round = 0; round < kRounds; ++round) {
      if (round % 2 == 0) {
        new_calls(kBacklog);
        const uint64_t before = SizeOf(bbs.NodeHistory("1"));
        runs.push_back(start(true));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SizeOf(bbs.NodeHistory("1")) == before && runs.back()->Running() &&
               std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        new_calls(1);
        runs.push_back(start(false));
        runs.push_back(start(false));
        runs.push_back(start(true));
        // The pass was still going when the later runs had started.
        if (SizeOf(bbs.NodeHistory("1")) < before + kBacklog * kRecord) ++tally->mid_pass;
      } else {
        new_calls(1);
        const bool catch_up_first = random() % 2 == 0;
        runs.push_back(start(catch_up_first));
        std::this_thread::sleep_for(std::chrono::milliseconds(stagger(random)));
        runs.push_back(start(!catch_up_first));
      }
      for (const std::unique_ptr<Background>& run : runs) {
        ++tally->runs;
        if (run->Wait() != 0) ++tally->failed;
      }
      runs.clear();
    }
    const std::string node = ReadFile(bbs.NodeHistory("1"));
    const std::string all = ReadFile(bbs.AllHistory());
    for (const Call& call : written) {
      const std::string record = CallRecord(call);
      const int in_node = CountRecord(node, record), in_all = CountRecord(all, record);
      if (in_node != 1 || in_all != 1) {
        tally->problems.push_back(call.name + ": " + std::to_string(in_node) + " in peltemp.1, " +
                                  std::to_string(in_all) + " in peltemp.all");
      }
    }
    if (node != Records(written)) tally->problems.push_back("peltemp.1 is not every call in order");
    if (all != Fillers(1, 2) + Records(written)) {
      tally->problems.push_back("peltemp.all is not every call in order");
    }
    if (Exists(bbs.Pending("1"))) tally->problems.push_back("a journal was left");
  };
  ScratchDir root("catch-up-race");
  Tally tallies[2];
  std::vector<std::thread> boards;
  for (unsigned b = 0; b < 2; ++b) {
    const std::string dir = root / ("bbs" + std::to_string(b));
    MakeDir(dir);
    boards.emplace_back([&, dir, b] { board(dir, 11 + b, &tallies[b]); });
  }
  for (std::thread& t : boards) t.join();
  for (const Tally& t : tallies) {
    std::cout << "[catch-up race] " << t.runs << " runs, " << t.failed
              << " ended otherwise than normally, " << t.mid_pass << " of " << kRounds / 2
              << " backlogs raced mid-pass, " << t.problems.size() << " problems" << std::endl;
    EXPECT_EQ(t.failed, 0);
    EXPECT_GT(t.mid_pass, 0) << "no run started while a catch-up pass was still recording";
    for (size_t i = 0; i < t.problems.size() && i < 20; ++i) ADD_FAILURE() << t.problems[i];
  }
}

}  // namespace
}  // namespace pel::test
