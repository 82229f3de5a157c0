// pelwatch's own behaviour, with the built pelwatch copied beside a small
// stand-in pellog (a shell script that notes each run and does what files
// beside it say), so that runs can be slow, fail or write on stderr at will;
// and its command line, file-system kinds and line rules.
#include "watcher/watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bbs.h"
#include "tests/support/proc.h"
#include "watcher/file_system.h"
#include "watcher/options.h"

namespace pel::watcher {
namespace {

namespace kit = pel::test;
using std::chrono::milliseconds;

// The stand-in pellog: notes "start NODE TIME FOLDER ARGS" and "end NODE
// TIME" in runs.log beside it; writes the file stderr.NODE on stderr, sleeps
// the seconds in sleep.NODE, appends append.NODE to the node's history, and
// fails (status 2) as many times as fail.NODE says.
constexpr const char* kFakeLogger = R"sh(#!/bin/sh
dir=$(dirname "$0")
node=${2##*/}
echo "start $node $(date +%s.%N) $PWD $*" >> "$dir/runs.log"
[ -f "$dir/stderr.$node" ] && cat "$dir/stderr.$node" >&2
[ -f "$dir/sleep.$node" ] && sleep "$(cat "$dir/sleep.$node")"
[ -f "$dir/append.$node" ] && cat "$dir/append.$node" >> "work/peltemp.$node"
status=0
if [ -f "$dir/fail.$node" ] && [ "$(cat "$dir/fail.$node")" -gt 0 ]; then
  echo $(( $(cat "$dir/fail.$node") - 1 )) > "$dir/fail.$node"
  status=2
fi
echo "end $node $(date +%s.%N)" >> "$dir/runs.log"
exit $status
)sh";

// One logger run as read back from runs.log. end stays 0 until the matching end line is found,
// which is how the tests recognise a run that is still going or was killed.
struct RunNote {
  std::string node;
  double start = 0, end = 0;
  // args is the rest of the start line after the folder, so it keeps its leading space and
  // comparisons must include it.
  std::string folder, args;
};

// Seconds since the epoch by the system clock, the same scale as the script's date +%s.%N, so the
// two can be subtracted.
double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A BBS of nodes 1 and 2 and a bin folder with pelwatch and the stand-in.
class Fake {
 public:
  // bbs_ receives its path before the folder exists, so the folders are made here ahead of the
  // files that go into them.
  Fake() : bbs_(dir_ / "bbs", kit::ConfigItems{}) {
    kit::MakeDir(dir_ / "bbs");
    kit::MakeDir(bin());
    bbs_.WriteNode("1");
    bbs_.WriteNode("2");
    std::filesystem::copy_file(kit::BinaryPath("pelwatch"), bin() + "/pelwatch");
    kit::WriteFile(bin() + "/pellog", kFakeLogger);
    ::chmod((bin() + "/pellog").c_str(), 0755);
  }
  std::string bin() const { return dir_ / "bin"; }
  const kit::Bbs& bbs() const { return bbs_; }
  std::string log() const { return dir_ / "pelwatch.log"; }
  // Writes one of the files that steer the script, such as sleep.1. The script looks at them anew
  // in each run, so a change made while pelwatch is running applies from the next run on.
  void Set(const std::string& name, const std::string& value) const {
    kit::WriteFile(bin() + "/" + name, value);
  }

  // Starts in the BBS folder, because the tests name configurations relative to it and the script
  // appends to work/peltemp.NODE below its current folder.
  kit::Launch Watch(std::vector<std::string> args) const {
    kit::Launch launch;
    launch.argv = {bin() + "/pelwatch"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = bbs_.dir();
    launch.error_file = log();
    return launch;
  }

  // Rebuilds the list from the whole of runs.log on each call, in the order the runs started.
  std::vector<RunNote> Runs() const {
    std::vector<RunNote> runs;
    std::istringstream in(kit::ReadFile(bin() + "/runs.log"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string kind, node;
      double time = 0;
      words >> kind >> node >> time;
      if (kind == "start") {
        RunNote note{node, time, 0, "", ""};
        words >> note.folder;
        std::getline(words, note.args);
        runs.push_back(note);
      } else {
        // An end line closes the latest run of its node that is still open. Searching from the
        // back and skipping closed runs keeps an earlier run of that node from taking the wrong
        // time.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
          if (it->node == node && it->end == 0) {
            it->end = time;
            break;
          }
        }
      }
    }
    return runs;
  }

  // Waits until `count` runs have ended; false after `seconds`.
  bool WaitForRuns(size_t count, int seconds = 20) const {
    // Fifty looks a second, so the default of 20 seconds gives 1000 looks. The count is the total
    // since runs.log began, not the number of new runs, and a run that has only started does not
    // count.
    for (int i = 0; i < seconds * 50; ++i) {
      size_t ended = 0;
      for (const RunNote& r : Runs()) ended += r.end > 0;
      if (ended >= count) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }

  // Appends a line to node 1's caller log, the way the BBS writes.
  void Write(const std::string& node = "1") const {
    kit::AppendToLog(bbs_.CallerLog(node), kit::DuringLine("Read Bulletins"));
  }

 private:
  // Declared before bbs_, whose path is derived from it: members are constructed in this order and
  // destroyed in reverse.
  kit::ScratchDir dir_{"watcher"};
  kit::Bbs bbs_;
};

// Counts overlapping matches too, since the search resumes one character after each hit. Tests
// compare with an exact number so that a message repeated by mistake fails as well as a missing
// one.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Rows with an empty error must parse without any message; the others need only contain the given
// part, so the full wording may change.
TEST(WatcherOptions, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // a part of it; empty: accepted
  };
  // An option that needs a value takes the next word whatever it is, so --settle a/1 complains
  // about seconds and not about a missing node. After a bare -- a word with leading dashes is a
  // node. A poll time of 0 is refused, whereas a settle time of 0 is allowed and used further
  // down.
  const Case cases[] = {
      // clang-format off
      {{"pelcfg.1/1"}, ""},
      {{"--settle", "0.5", "--poll=2", "--retry", "1", "--once", "a/1", "b/2"}, ""},
      {{"--then", "pelview --html x", "--then-shell", "a/1"}, ""},
      {{"--", "--odd/1"}, ""},
      {{}, "no CONFIGFILE/NODE"},
      {{"pelcfg.1"}, "is not CONFIGFILE/NODE"},
      {{"pelcfg.1/"}, "is not CONFIGFILE/NODE"},
      {{"pelcfg.1/1 debug"}, "DEBUG"},
      {{"--settle", "a/1"}, "needs seconds"},
      {{"--settle", "-1", "a/1"}, "needs seconds"},
      {{"--settle", "3601", "a/1"}, "needs seconds"},
      {{"--poll", "0", "a/1"}, "needs seconds"},
      {{"--settle"}, "needs a value"},
      {{"--once=1", "a/1"}, "takes no value"},
      {{"--then", " ", "a/1"}, "needs a command"},
      {{"--then-shell", "a/1"}, "without --then"},
      {{"--bogus", "a/1"}, "unknown option --bogus"},
      // clang-format on
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.args);
    if (c.error.empty()) {
      EXPECT_EQ(parsed.error, "") << testing::PrintToString(c.args);
    } else {
      EXPECT_NE(parsed.error.find(c.error), std::string::npos)
          << testing::PrintToString(c.args) << ": " << parsed.error;
    }
  }
  // Fractions of a second become whole milliseconds, 0.25 giving 250. --retry is left out here, so
  // its 5000 is the default.
  const WatchOptions o =
      ParseOptions({"--settle", "0.25", "--poll=2", "--then", "x y", "a/1", "b/2"}).options;
  EXPECT_EQ(o.settle, milliseconds(250));
  EXPECT_EQ(o.poll, milliseconds(2000));
  EXPECT_EQ(o.retry, milliseconds(5000));
  EXPECT_EQ(o.nodes, (std::vector<std::string>{"a/1", "b/2"}));
  EXPECT_EQ(ParseOptions({"a/1"}).options.settle, milliseconds(2000));
}

TEST(WatcherRules, FileSystemsRetriesLinesAndCommands) {
  // Each pair is a file system type and whether it must count as remote. A type wrongly taken as
  // local would fail here just as one wrongly taken as remote.
  for (const auto& [type, remote] :
       std::vector<std::pair<unsigned long, bool>>{{0xEF53, false},
                                                   {0x01021994, false},
                                                   {0x58465342, false},
                                                   {0x6969, true},
                                                   {0xFF534D42, true},
                                                   {0xFE534D42, true},
                                                   {0x65735546, true},
                                                   {0x12345678, false}}) {
    EXPECT_EQ(KindOfType(type).remote, remote) << std::hex << type;
  }
  EXPECT_EQ(KindOfType(0x65735546).name, "fuse");
  // The upper 32 bits are set here and must not keep the type from being recognised.
  EXPECT_EQ(KindOfType(0xFFFFFFFF65735546ul).name, "fuse");  // a signed f_type

  // The wait doubles with each failure: 5 s, 10 s, then 20 s for the third. The ninth would be
  // 1280 s and is held at 600 s. A count of 1000 shows that the doubling cannot overflow past that
  // ceiling.
  const milliseconds first(5000);
  EXPECT_EQ(RetryWait(first, 1), milliseconds(5000));
  EXPECT_EQ(RetryWait(first, 3), milliseconds(20000));
  EXPECT_EQ(RetryWait(first, 9), milliseconds(600000));
  EXPECT_EQ(RetryWait(first, 1000), milliseconds(600000));

  // A line that already names its program and this node is passed on unchanged, apart from gaining
  // its newline.
  EXPECT_EQ(PassedOnLine("1", "pellog: node 1: 53 File NOT Found: x"),
            "pellog: node 1: 53 File NOT Found: x\n");
  // The carriage return at the end is dropped, not shown as a replacement character.
  EXPECT_EQ(PassedOnLine("1", "pelmerge: node 1: warning\r"), "pelmerge: node 1: warning\n");
  // Node 12 begins with the digits of node 1, so the comparison has to cover the whole number;
  // this line gets the watcher's own prefix.
  EXPECT_EQ(PassedOnLine("1", "pellog: node 12: other"),
            "pelwatch: node 1: pellog: node 12: other\n");
  // The escape byte becomes a question mark, so a logger's output cannot steer the terminal on
  // which the log is read.
  EXPECT_EQ(PassedOnLine("1", "odd \x1b[2J"), "pelwatch: node 1: odd ?[2J\n");

  // Without a shell the text is only split at blanks and tabs; the semicolon and the dollar sign
  // reach the command as ordinary characters.
  EXPECT_EQ(ThenWords("  pelview\t--html  a;b $X ", false),
            (std::vector<std::string>{"pelview", "--html", "a;b", "$X"}));
  EXPECT_EQ(ThenWords("a | b", true), (std::vector<std::string>{"/bin/sh", "-c", "a | b"}));
}

// The start runs every node at once, in the folder pelwatch runs in, with
// --catch-up and the argument as given; then a run only once the log has
// been quiet for the settle time, whatever the writes before.
TEST(Watcher, RunsAtStartThenOnceTheLogStaysQuiet) {
  Fake fake;
  // Set before the watcher starts, so that the run at start adds one call to node 1's history,
  // which the summary line checked at the end must then report.
  fake.Set("append.1", kit::CallRecord({}));
  kit::Background watcher(fake.Watch({"--settle", "0.5", "pelcfg.1/1", "pelcfg.2/2"}));
  ASSERT_TRUE(fake.WaitForRuns(2)) << kit::ReadFile(fake.log());
  std::vector<RunNote> runs = fake.Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const RunNote& r : runs) {
    EXPECT_EQ(r.folder, fake.bbs().dir());
    EXPECT_EQ(r.args, " --catch-up pelcfg." + r.node + "/" + r.node);
  }
  // Later runs must add nothing, or the run after the change could not be reported as nothing new.
  std::remove((fake.bin() + "/append.1").c_str());

  std::vector<double> writes;
  // Ten writes 100 ms apart, each well within the 0.5 s settle time of the one before, so together
  // they may cause only one run.
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(milliseconds(100));
    fake.Write();
    writes.push_back(Now());
  }
  ASSERT_TRUE(fake.WaitForRuns(3)) << kit::ReadFile(fake.log());
  // Longer than the settle time, so that a surplus fourth run would have started by now and be
  // counted.
  std::this_thread::sleep_for(milliseconds(800));
  runs = fake.Runs();
  ASSERT_EQ(runs.size(), 3u) << kit::ReadFile(fake.log());
  EXPECT_EQ(runs[2].node, "1");
  // No write in the settle time before the run (50 ms either side for the
  // instants each side takes).
  for (const double w : writes) {
    // For a run at 10.00 s the forbidden span is 9.55 to 9.95 s: a write at 9.70 fails, one at
    // 9.52 is allowed for timing error.
    EXPECT_FALSE(w > runs[2].start - 0.5 + 0.05 && w < runs[2].start - 0.05)
        << "a write " << runs[2].start - w << " s before the run";
  }
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Wait(), 0);
  const std::string log = kit::ReadFile(fake.log());
  EXPECT_EQ(Count(log,
                  "pelwatch: node 1: at start: recorded 1 call (Ann Caller 03-12-26 09:10); "
                  "status 0; "),
            1)
      << log;
  EXPECT_EQ(Count(log, "pelwatch: node 2: at start: nothing new; status 0; "), 1) << log;
  EXPECT_EQ(Count(log, "pelwatch: node 1: after a change: nothing new; status 0; "), 1) << log;
}

// Two arguments for one node run one after the other; another node runs
// beside them.
TEST(Watcher, RunsOfOneNodeNeverOverlapOtherNodesDo) {
  Fake fake;
  // Long runs make an overlap visible, and let the writes below arrive while a run is still busy.
  fake.Set("sleep.1", "0.4");
  fake.Set("sleep.2", "0.4");
  // The first two arguments differ only in the configuration's name and both mean node 1, so three
  // runs are due at start. With a settle time of 0 a write is due for a run at once.
  kit::Background watcher(fake.Watch({"--settle", "0", "pelcfg.1/1", "PELCFG.1/1", "pelcfg.2/2"}));
  ASSERT_TRUE(fake.WaitForRuns(3)) << kit::ReadFile(fake.log());
  for (int i = 0; i < 5; ++i) {
    fake.Write();
    std::this_thread::sleep_for(milliseconds(150));
  }
  // Time for the runs still due to finish before the signal, as every run is checked for an end
  // below.
  std::this_thread::sleep_for(milliseconds(1500));
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Wait(), 0);
  const std::vector<RunNote> runs = fake.Runs();
  std::vector<RunNote> node1;
  for (const RunNote& r : runs) {
    EXPECT_GT(r.end, 0) << "a run that never ended";
    if (r.node == "1") node1.push_back(r);
  }
  // Two runs at start and at least one for the writes. The exact number is left open, since it
  // depends on how many writes fall within one run.
  ASSERT_GE(node1.size(), 3u);
  for (size_t i = 1; i < node1.size(); ++i) EXPECT_GE(node1[i].start, node1[i - 1].end);
  // Node 2's start ran while node 1's first run did.
  const auto node2 =
      std::find_if(runs.begin(), runs.end(), [](const RunNote& r) { return r.node == "2"; });
  ASSERT_NE(node2, runs.end());
  // Had the nodes been run in turn, node 2 would have started only after node 1's 0.4 s were over.
  EXPECT_LT(node2->start, node1[0].end);
}

TEST(Watcher, AFailingNodeIsRetriedWithBackOffWhileTheOthersGoOn) {
  Fake fake;
  // The script counts this down, so node 1 fails twice and succeeds at the third try. That makes
  // three runs, and node 2's one brings the total waited for to four.
  fake.Set("fail.1", "2");
  fake.Set("stderr.1", "pellog: node 1: 61 Disk Full: /x/peltemp.1\nsomething else\n");
  kit::Background watcher(fake.Watch({"--retry", "0.2", "pelcfg.1/1", "pelcfg.2/2"}));
  ASSERT_TRUE(fake.WaitForRuns(4)) << kit::ReadFile(fake.log());
  // The script notes its end before it exits, so the watcher's own line about the last run can
  // come a little later than WaitForRuns returns.
  std::this_thread::sleep_for(milliseconds(300));
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Wait(), 0);
  const std::string log = kit::ReadFile(fake.log());
  EXPECT_EQ(Count(log, "pelwatch: node 1: at start: nothing new; status 2 (failed); "), 1) << log;
  EXPECT_EQ(Count(log, "; next try in 0.2 s\n"), 1) << log;
  EXPECT_EQ(Count(log, "pelwatch: node 1: retry: nothing new; status 2 (failed); "), 1) << log;
  EXPECT_EQ(Count(log, "; next try in 0.4 s\n"), 1) << log;
  EXPECT_EQ(Count(log, "pelwatch: node 1: retry: nothing new; status 0; "), 1) << log;
  EXPECT_EQ(Count(log, "pelwatch: node 2: at start: nothing new; status 0; "), 1) << log;
  // The logger's lines, passed on with the node named once.
  EXPECT_EQ(Count(log, "\npellog: node 1: 61 Disk Full: /x/peltemp.1\n"), 3) << log;
  EXPECT_EQ(Count(log, "\npelwatch: node 1: something else\n"), 3) << log;
  std::vector<RunNote> node1;
  for (const RunNote& r : fake.Runs()) {
    if (r.node == "1") node1.push_back(r);
  }
  ASSERT_EQ(node1.size(), 3u);
  // The wait is measured from the end of the failed run to the next start and doubles from 0.2 to
  // 0.4 s; 10 ms are allowed for timing error.
  EXPECT_GE(node1[1].start - node1[0].end, 0.2 - 0.01);
  EXPECT_GE(node1[2].start - node1[1].end, 0.4 - 0.01);
}

TEST(Watcher, SigtermLetsTheRunningRunFinishASecondEndsAtOnce) {
  Fake fake;
  fake.Set("sleep.1", "0.6");
  {
    kit::Background watcher(fake.Watch({"pelcfg.1/1"}));
    // Waits up to 5 s for the run to have started, not ended, so that the signal arrives in the
    // middle of it.
    for (int i = 0; i < 250 && fake.Runs().empty(); ++i)
      std::this_thread::sleep_for(milliseconds(20));
    watcher.Signal(SIGTERM);
    EXPECT_EQ(watcher.Wait(), 0);
    const std::vector<RunNote> runs = fake.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GT(runs[0].end, 0) << "the run was not let finish";
  }
  // Starts the record afresh, so that the second half sees only its own run.
  std::remove((fake.bin() + "/runs.log").c_str());
  fake.Set("sleep.1", "2");
  kit::Background watcher(fake.Watch({"pelcfg.1/1"}));
  for (int i = 0; i < 250 && fake.Runs().empty(); ++i)
    std::this_thread::sleep_for(milliseconds(20));
  watcher.Signal(SIGTERM);
  // A second signal of the same kind merges with one still pending, so the first needs time to be
  // taken before the next is sent.
  std::this_thread::sleep_for(milliseconds(100));
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Wait(), 128 + SIGTERM);
  // Longer than the script's sleep of 2 s: a run that had survived would have noted its end by
  // now.
  std::this_thread::sleep_for(milliseconds(2500));
  const std::vector<RunNote> runs = fake.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].end, 0) << "the run outlived pelwatch";
}

TEST(Watcher, SighupReadsTheConfigurationsAgain) {
  Fake fake;
  kit::Background watcher(fake.Watch({"--settle", "0.1", "pelcfg.1/1"}));
  ASSERT_TRUE(fake.WaitForRuns(1));
  // A copy of the settings with only the caller log's name changed, so that node 1's log becomes
  // other1 when the configuration is read again.
  kit::ConfigItems items = fake.bbs().items();
  items.caller_file = "other";
  fake.bbs().WriteNode("1", items);
  watcher.Signal(SIGHUP);
  // The reload itself causes a run, the second one. Waiting for it keeps that run apart from the
  // one the write to other1 must cause.
  ASSERT_TRUE(fake.WaitForRuns(2)) << kit::ReadFile(fake.log());
  kit::WriteFile(fake.bbs() / "other1", kit::DuringLine("Read Bulletins"));
  ASSERT_TRUE(fake.WaitForRuns(3)) << kit::ReadFile(fake.log());
  fake.Write();  // the old log is no longer watched
  // Five times the settle time, enough for a run caused by the old log to show up in the count of
  // three below.
  std::this_thread::sleep_for(milliseconds(500));
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Wait(), 0);
  const std::string log = kit::ReadFile(fake.log());
  EXPECT_EQ(fake.Runs().size(), 3u) << log;
  EXPECT_EQ(Count(log, "pelwatch: node 1: after reload: "), 1) << log;
  EXPECT_EQ(Count(log, "pelwatch: node 1: watching other1 "), 1) << log;
}

TEST(Watcher, OnceRunsEveryNodeAndEnds) {
  Fake fake;
  kit::Outcome run = kit::Execute(fake.Watch({"--once", "pelcfg.1/1", "pelcfg.2/2"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(fake.Runs().size(), 2u);
  // More failures than there are runs, so node 2 fails in the next call and its status becomes
  // that of pelwatch. The runs add up over both calls: two and two make four.
  fake.Set("fail.2", "5");
  run = kit::Execute(fake.Watch({"--once", "pelcfg.1/1", "pelcfg.2/2"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(fake.Runs().size(), 4u);
  // A configuration that cannot be read, and a command line without nodes.
  run = kit::Execute(fake.Watch({"--once", "pelcfg.1/1", "nothere/3"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("pelwatch: node 3: 53 File NOT Found: "), std::string::npos) << run.err;
  run = kit::Execute(fake.Watch({"--once"}));
  EXPECT_EQ(run.status, 1);
  // Still four: the unreadable configuration kept node 1 from running too, although its own was
  // fine, and the command line without nodes ran nothing.
  EXPECT_EQ(fake.Runs().size(), 4u);
}

TEST(Watcher, ThenRunsAfterEachSuccessfulRunWithoutAShellUnlessAsked) {
  Fake fake;
  // Node 2 fails once, and --once does not try again, so just one of the two nodes gets its
  // command.
  fake.Set("fail.2", "1");
  const std::string log = kit::Execute(fake.Watch({"--once", "--then", "/bin/echo then; $PEL_NODE",
                                                   "pelcfg.1/1", "pelcfg.2/2"}))
                              .err;
  // Here the shell expands the variables and opens then.out, which lands in the BBS folder because
  // the command runs there.
  kit::Execute(fake.Watch({"--once", "--then-shell", "--then",
                           "echo \"$PEL_NODE $PEL_CONFIG\" >> then.out", "pelcfg.1/1"}));
  EXPECT_EQ(Count(log, "pelwatch: node 1: then; $PEL_NODE\n"), 1) << log;
  EXPECT_EQ(Count(log, "then;"), 1) << log;  // node 2 failed: no command after it
  // PEL_CONFIG is the full path, although the argument was relative.
  EXPECT_EQ(kit::ReadFile(fake.bbs() / "then.out"), "1 " + fake.bbs().dir() + "/pelcfg.1\n");
}

// With nothing to do on a local file system the watcher does not wake up:
// its count of voluntary context switches stands still.
TEST(Watcher, IdleItSleepsWithoutWakingUp) {
  Fake fake;
  kit::Background watcher(fake.Watch({"--settle", "0.1", "pelcfg.1/1", "pelcfg.2/2"}));
  ASSERT_TRUE(fake.WaitForRuns(2));
  // Lets the work after the start runs die down, so that it is not counted as waking up.
  std::this_thread::sleep_for(milliseconds(300));
  auto switches = [&] {
    const std::string status = kit::ReadFile("/proc/" + std::to_string(watcher.pid()) + "/status");
    // The first match is the wanted line: the nonvoluntary count, whose name contains the same
    // text, follows it in the file. The 24 added below is the length of the text searched for.
    const size_t at = status.find("voluntary_ctxt_switches:");
    return at == std::string::npos ? -1L : std::atol(status.c_str() + at + 24);
  };
  const long before = switches();
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(switches(), before);
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Wait(), 0);
}

TEST(Watcher, PollingSeesAReplacedLog) {
  Fake fake;
  kit::Background watcher(fake.Watch({"--settle", "0.1", "--poll", "0.1", "pelcfg.1/1"}));
  ASSERT_TRUE(fake.WaitForRuns(1));
  fake.Write();
  ASSERT_TRUE(fake.WaitForRuns(2)) << kit::ReadFile(fake.log());
  const std::string log = fake.bbs().CallerLog("1");
  ::rename(log.c_str(), (log + ".old").c_str());
  // The log's disappearance alone must cause this run. Each step waits for its run, so that two
  // changes cannot be merged into one.
  ASSERT_TRUE(fake.WaitForRuns(3)) << kit::ReadFile(fake.log());
  // Writes to the old path again, which must be noticed although the file there is not the one
  // first watched.
  fake.Write();
  ASSERT_TRUE(fake.WaitForRuns(4)) << kit::ReadFile(fake.log());
  watcher.Signal(SIGTERM);
  EXPECT_EQ(watcher.Wait(), 0);
  EXPECT_NE(kit::ReadFile(fake.log()).find("polled every 0.1 s"), std::string::npos);
}

}  // namespace
}  // namespace pel::watcher
