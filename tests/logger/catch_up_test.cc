// The calls a catch-up finds in a caller log: those after the node's last
// record, oldest first, or the newest alone when that record is not there;
// and the block reader that walks a long log.
#include "logger/catch_up.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/shared_file.h"
#include "tests/support/caller_log.h"
#include "tests/support/support.h"

namespace pel::logger {
namespace {

const std::string kSeparator = test::LogLine(std::string(40, '*'));

// One call of the log: opening line, events, minutes and log-off lines.
struct LogCall {
  std::string name;
  std::string date = "03-12-26";
  int minutes = 5;
  std::vector<std::string> events = {};
  bool finished = true;  // false: still in progress (no minutes, no log-off)
};

std::string Lines(const LogCall& c) {
  std::string lines = test::LogLine(c.date + " (10:00) (1) " + c.name + " (9600) (G) TOWN");
  for (const std::string& event : c.events) lines += test::LogLine("      " + event);
  if (!c.finished) return lines;
  std::string minutes = std::to_string(c.minutes);
  minutes.insert(0, 4 - minutes.size(), ' ');
  return lines + test::LogLine("      Minutes Used:" + minutes) +
         test::LogLine(c.date + " (10:30) (1) " + c.name + " Off Normally");
}

std::string LogOf(const std::vector<LogCall>& calls) {
  std::string log = kSeparator;
  for (const LogCall& c : calls) log += Lines(c);
  return log;
}

ScanSettings Node1() {
  ScanSettings s;
  s.excludes = {"SYSOP", "GUEST", "ZZ1", "ZZ2", "ZZ3"};
  return s;
}

struct Planned {
  bool found = false;
  std::vector<std::string> calls;  // "NAME date", oldest first
};

// The plan for `log` when the node's last record is the call `last` made on
// `last_date` (empty: no last record).
Planned PlanFor(const std::string& log, const std::string& last,
                const std::string& last_date = "03-12-26") {
  CatchUpScan scan(log.size(), test::LogLineReader(log), Node1());
  scan.Plan([&](const CallSummary& call) {
    return !last.empty() && call.raw_name == last + " " && call.date_text == last_date;
  });
  Planned planned;
  planned.found = scan.found_last();
  for (size_t i = 0; i < scan.size(); ++i) {
    const std::optional<CallSummary> call = scan.Call(i);
    EXPECT_TRUE(call) << i;
    if (call) planned.calls.push_back(call->raw_name + call->date_text);
  }
  return planned;
}

TEST(CatchUpScanTest, CallsAfterTheLastRecordOldestFirst) {
  const LogCall ann{"ANN"}, bob{"BOB", "03-12-26", 7, {"Message Left To ALL"}}, cy{"CY"},
      dee{"DEE"};
  struct Case {
    std::string what;
    std::vector<LogCall> log;
    std::string last, last_date;
    bool found;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      // clang-format off
      {"the last record two calls back",
       {ann, bob, cy, dee},
       "BOB",
       "03-12-26",
       true,
       {"CY 03-12-26", "DEE 03-12-26"}},
      {"the last record at the start",
       {ann, bob, cy},
       "ANN",
       "03-12-26",
       true,
       {"BOB 03-12-26", "CY 03-12-26"}},
      {"the newest is the last record", {ann, bob}, "BOB", "03-12-26", true, {}},
      {"not in the log: the newest alone",
       {ann, bob, cy},
       "ZED",
       "03-12-26",
       false,
       {"CY 03-12-26"}},
      {"no last record: the newest alone", {ann, bob}, "", "", false, {"BOB 03-12-26"}},
      {"an empty log", {}, "ANN", "03-12-26", false, {}},
      {"excluded and 0-minute calls are no calls",
       {ann, {"SYSOP"}, {"EVE", "03-12-26", 0}, cy},
       "ANN",
       "03-12-26",
       true,
       {"CY 03-12-26"}},
      {"a call in progress is not recorded",
       {ann, bob, {"FAY", "03-12-26", 5, {}, false}},
       "ANN",
       "03-12-26",
       true,
       {"BOB 03-12-26"}},
      {"a call in progress with events is not recorded either",
       {ann, bob, {"FAY", "03-12-26", 5, {"Message Left To ALL", "(D) A.ZIP CPS=100"}, false}},
       "ANN",
       "03-12-26",
       true,
       {"BOB 03-12-26"}},
      {"the same caller on another day is another call",
       {ann, {"ANN", "03-13-26"}, bob},
       "ANN",
       "03-12-26",
       true,
       {"ANN 03-13-26", "BOB 03-12-26"}},
      {"the newest copy of the last record counts",
       {ann, bob, ann, cy},
       "ANN",
       "03-12-26",
       true,
       {"CY 03-12-26"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    const Planned planned = PlanFor(LogOf(c.log), c.last, c.last_date);
    EXPECT_EQ(planned.found, c.found) << c.what;
    EXPECT_EQ(planned.calls, c.calls) << c.what;
  }
}

// A log far longer than a block, read from a file: every call after the
// last record comes back, in order, and each as the whole walk saw it.
TEST(CatchUpScanTest, LongLogReadInBlocks) {
  test::ScratchDir dir;
  std::vector<LogCall> calls;
  for (int i = 0; i < 700; ++i) {
    LogCall c{"CALLER " + std::to_string(i)};
    c.minutes = 1 + i % 60;
    for (int e = 0; e < i % 5; ++e) c.events.push_back("Message Left To ALL");
    calls.push_back(c);
  }
  const std::string log = LogOf(calls);
  ASSERT_GT(log.size(), 3 * 1024 * kLogRecordSize);  // several blocks
  test::WriteFile(dir / "CALLER1", log);
  OpenOptions options;
  options.access = Access::kRead;
  options.create = false;
  const SharedFile file = SharedFile::Open(dir / "CALLER1", options);
  LogBlockReader reader(file, file.Size());
  CatchUpScan scan(
      file.Size(), [&](int64_t record) { return reader.Line(record); }, Node1());
  scan.Plan([](const CallSummary& call) { return call.raw_name == "CALLER 9 "; });
  ASSERT_TRUE(scan.found_last());
  ASSERT_EQ(scan.size(), 690u);
  for (size_t i = 0; i < scan.size(); ++i) {
    const std::optional<CallSummary> call = scan.Call(i);
    ASSERT_TRUE(call) << i;
    const int n = static_cast<int>(i) + 10;
    EXPECT_EQ(call->raw_name, "CALLER " + std::to_string(n) + " ");
    EXPECT_EQ(call->minutes, 1 + n % 60);
    EXPECT_EQ(call->message_count, n % 5);
  }
}

// A log cut short after the plan was made: the calls it no longer holds are
// not made up.
TEST(CatchUpScanTest, ALogThatChangedUnderThePlanGivesNoCall) {
  std::string log = LogOf({{"ANN"}, {"BOB"}, {"CY"}});
  CatchUpScan scan(log.size(), test::LogLineReader(log), Node1());
  scan.Plan([](const CallSummary& call) { return call.raw_name == "ANN "; });
  ASSERT_EQ(scan.size(), 2u);
  log = LogOf({{"ANN"}});  // the BBS started the log afresh
  EXPECT_FALSE(scan.Call(0));
}

}  // namespace
}  // namespace pel::logger
