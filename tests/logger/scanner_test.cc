/*
 * Feeds caller logs, most of them built in memory, to the scanner and checks which call it accepts
 * and what it reads from the lines. A log is a row of 64-byte records, and the scan goes from the
 * end towards the start: event lines gather in a summary, a separator clears it, and an opening
 * line decides whether the call is accepted. Open, Close, Event and kSep make the lines, LogLines
 * joins them and Scan runs the result. Tables cover single rules, random logs check invariants and
 * resumed walks, and the last tests use real files.
 */
#include "logger/scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/strings.h"
#include "node/config.h"
#include "tests/support/caller_log.h"
#include "tests/support/support.h"
#include "text/datetime.h"
#include "text/number_text.h"

namespace pel::logger {
namespace {

using test::LogLines;

// The length is passed apart from the reader because it alone decides where the scan starts and
// how many records it reads.
std::optional<CallSummary> Scan(const std::string& bytes, const ScanSettings& settings) {
  return FindAcceptedCall(bytes.size(), test::LogLineReader(bytes), settings);
}

// Every exclusion entry is filled on purpose: an empty one is a prefix of any name and would
// reject all calls. Column 22 is where the name starts after "03-12-26 (08:15) (1) ".
ScanSettings Node1(std::array<std::string, 5> excludes = {"SYSOP", "GUEST", "TEST", "NEW", "X1"}) {
  ScanSettings s;
  s.excludes = excludes;
  s.node_zero = false;
  s.name_start = 22;
  return s;
}

// A line has 62 columns, and its line end brings the record to 64 bytes.
const std::string kSep(62, '*');
// Columns count from 1: the date is in 1 to 8, the "(" that marks an opening line in 10, the time
// in 11 to 15 and the name from 22.
std::string Open(const std::string& name, const std::string& time = "08:15",
                 const std::string& speed = "(9600E)") {
  return "03-12-26 (" + time + ") (1) " + name + " " + speed + " (G) AKRON, OH";
}
std::string Close(const std::string& name, const std::string& how = "Normally") {
  return "03-12-26 (08:52) (1) " + name + " Off " + how;
}
// With six blanks in front, "Minutes Used:" fills columns 7 to 19, so the minutes start in column
// 20.
std::string Event(const std::string& text) { return "      " + text; }

// The length divided by 64 is rounded to give the first record, and the passes are that quotient
// rounded up, less one. For 225 bytes, 3.52 gives first 4 and 3 passes, so records 4, 3 and 2 are
// read. For 193 bytes, 3.02 gives 3 and 3, which reaches record 1, while 192 bytes stop at record
// 2.
TEST(ScanStepsTest, CounterRoundedOnceThenWholeSteps) {
  struct Case {
    uint64_t length;
    int64_t first, passes;
  };
  const Case cases[] = {
      {0, 0, 0},
      {64, 0, 0},
      {65, 1, 1},
      {64 * 3, 3, 2},
      {64 * 3 + 1, 3, 3},
      {64 * 3 + 31, 3, 3},
      {64 * 3 + 33, 4, 3},
      // An exact half: the even neighbour first, then no record twice.
      {64 * 3 + 32, 4, 3},
      {64 * 4 + 32, 4, 4},
      {uint64_t{1} << 30, int64_t{1} << 24, (int64_t{1} << 24) - 1},
  };
  for (const Case& c : cases) {
    const LogSteps steps = ScanSteps(c.length);
    EXPECT_EQ(steps.first, c.first) << c.length;
    EXPECT_EQ(steps.passes, c.passes) << c.length;
  }
}

// SYSOP's call is the later one and so is read first, then thrown away with its 6 minutes. The
// separator at the top is record 1, which a log of whole records leaves unread; without it Carol's
// opening line would be missed.
TEST(ScannerTest, ExcludedCallShiftsOntoClosingLineWhichHasNoMinutes) {
  const std::string log =
      LogLines({kSep, Open("CAROL WHITE"), Event("Minutes Used:  37"), Event("Message Left To ALL"),
                Close("CAROL WHITE"), kSep, Open("SYSOP", "09:05"), Event("Minutes Used:   6"),
                Close("SYSOP", "Abnormally"), kSep});
  const auto call = Scan(log, Node1());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->raw_name, "CAROL WHITE ");
  EXPECT_EQ(call->minutes, 37);
  EXPECT_EQ(call->message_count, 1);
  // Set by the excluded call's closing line, cleared with its summary.
  EXPECT_FALSE(call->abnormal_exit);
}

// Comments count as messages too, so keeping the lines after the separator would give 3 instead of
// 1.
TEST(ScannerTest, SummaryHoldsOnlyLinesBetweenOpeningAndSeparator) {
  const std::string log =
      LogLines({Open("ANN LEE"), Event("Minutes Used:  10"), Event("Message Left To ALL"), kSep,
                Event("Message Left To X"), Event("Comment Left To SYSOP"), Close("ANN LEE")});
  // The extra byte makes the scan reach record 1, which holds the opening line here.
  const auto call = Scan(log + "\x1a", Node1());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->message_count, 1);
  EXPECT_EQ(call->minutes, 10);
}

// A CPS= value is added to the sum even for an aborted transfer, but only a completed one is
// counted: 1234 + 56 = 1290 with one download. Since lines are read from the end, the value
// nearest the opening line is the last one set, which is why cps_text is "1234" and the minutes
// are 3, not 9. "Message Left" must match in case, while password failures match in any case.
TEST(ScannerTest, LineKindsAndTransferRule) {
  struct Case {
    std::string name;
    std::vector<std::string> events;
    float cps_sum, downloads, uploads, messages, failures, minutes;
    std::string cps_text;
    bool abnormal;
  };
  const Case cases[] = {
      // clang-format off
      {"cps example",
       {Event("(D) A.ZIP  Completed  CPS=1234"), Event("(U) B.ZIP  Aborted  CPS=  56"),
        Event("Minutes Used:   7")},
       1290, 1, 0, 0, 0, 7, "1234", false},
      {"five-digit rate keeps four digits, first CPS= only",
       {Event("(D) A.ZIP CPS=12345 Completed CPS=99"), Event("Minutes Used:  12")},
       1234, 1, 0, 0, 0, 12, "1234", false},
      {"CPS= at the line end",
       {Event("(U) X.ZIP Completed" + std::string(33, ' ') + "CPS="), Event("Minutes Used:   1")},
       0, 0, 1, 0, 0, 1, "", false},
      {"messages comments and password failures",
       {Event("Message Left To ALL"), Event("Comment Left To SYSOP"),
        Event("PASSWORD FAILURE (1)"), Event("password failure (2)"),
        Event("Password Failure (3)"), Event("Message left lower case"),
        Event("Minutes Used:   4")},
       0, 0, 0, 2, 3, 4, "", false},
      {"nearest minutes line to the opening wins",
       {Event("Minutes Used:   3"), Event("Minutes Used:   9")}, 0, 0, 0, 0, 0, 3, "", false},
      // clang-format on
  };
  for (const Case& c : cases) {
    // The separator in front takes up the unread record 1, so that the opening line is record 2.
    std::vector<std::string> lines = {kSep, Open("ANN LEE")};
    lines.insert(lines.end(), c.events.begin(), c.events.end());
    lines.push_back(Close("ANN LEE", c.abnormal ? "Abnormally" : "Normally"));
    lines.push_back(kSep);
    const auto call = Scan(LogLines(lines), Node1());
    // An ASSERT is needed here, because the checks below dereference the optional.
    ASSERT_TRUE(call) << c.name;
    EXPECT_EQ(call->cps_sum, c.cps_sum) << c.name;
    EXPECT_EQ(call->download_count, c.downloads) << c.name;
    EXPECT_EQ(call->upload_count, c.uploads) << c.name;
    EXPECT_EQ(call->message_count, c.messages) << c.name;
    EXPECT_EQ(call->password_failures, c.failures) << c.name;
    EXPECT_EQ(call->minutes, c.minutes) << c.name;
    EXPECT_EQ(call->cps_text, c.cps_text) << c.name;
  }
}

// From the end, the separator comes before the closing line, so the abnormal flag is set after the
// clearing and lasts until the opening line.
TEST(ScannerTest, AbnormalEndOfTheAcceptedCallIsKept) {
  const auto call = Scan(LogLines({kSep, Open("BOB JONES"), Event("Minutes Used:   7"),
                                   Close("BOB JONES", "Abnormally"), kSep}),
                         Node1());
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->abnormal_exit);
}

// Two things reject a call: minutes that come out as 0, and a name that begins with an exclusion
// entry. The entry "ANN" shuts out "ANN LEE", but "Ann" does not.
TEST(ScannerTest, RejectedCalls) {
  struct Case {
    std::string name;
    std::string minutes_field;  // columns 20-23 of the minutes line
    std::array<std::string, 5> excludes;
    bool accepted;
    float minutes;
  };
  const std::array<std::string, 5> normal = {"SYSOP", "GUEST", "TEST", "NEW", "X1"};
  const Case cases[] = {
      // clang-format off
      {"blanks then 7", "   7", normal, true, 7},
      {"0 then blanks", "0   ", normal, false, 0},
      {"excluded by prefix", "  12", {"SYSOP", "GUEST", "ANN", "NEW", "X1"}, false, 0},
      {"prefix is case-sensitive", "  12", {"SYSOP", "GUEST", "Ann", "NEW", "X1"}, true, 12},
      {"empty entry rejects all", "  12", {"SYSOP", "", "TEST", "NEW", "X1"}, false, 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    const std::string log = LogLines(
        {kSep, Open("ANN LEE"), Event("Minutes Used:" + c.minutes_field), Close("ANN LEE"), kSep});
    const auto call = Scan(log, Node1(c.excludes));
    EXPECT_EQ(call.has_value(), c.accepted) << c.name;
    if (call) {
      EXPECT_EQ(call->minutes, c.minutes) << c.name;
    }
  }
  // A call without a minutes line has 0 minutes.
  EXPECT_FALSE(Scan(LogLines({kSep, Open("ANN LEE"), Close("ANN LEE"), kSep}), Node1()));
}

// The name ends just before the "(" of the speed and keeps its blank. In each row the city starts
// 11 columns after the speed: 34 and 45, 33 and 44, 30 and 41, 1 and 12. Without a graphics letter
// the speed is therefore cut one column early, and the city loses its first letters, "RON, OH".
TEST(ScannerTest, OpeningLineColumns) {
  struct Case {
    std::string name;
    std::string opening;
    bool node_zero;
    std::string raw_name, raw_speed, raw_city, date, time;
  };
  const Case cases[] = {
      // clang-format off
      {"node 1, graphics letter is a fourth (",
       "03-12-26 (08:15) (1) CAROL WHITE (9600E) (G) AKRON, OH", false, "CAROL WHITE ",
       "(9600E) ", " AKRON, OH", "03-12-26", "08:15"},
      {"node 1, no fourth (", "03-12-26 (08:15) (1) CAROL WHITE (9600E) AKRON, OH", false,
       "CAROL WHITE ", " (9600E)", "RON, OH", "03-12-26", "08:15"},
      {"node 0 name at 19, speed at the second (",
       "03-12-26 (08:15)  CAROL WHITE (2400) AKRON, OH", true, "CAROL WHITE ", " (2400) ",
       "ON, OH", "03-12-26", "08:15"},
      {"no ( after the name: name to column 49; the count 2 is taken as a position",
       "03-12-26 (08:15) (1) A VERY LONG NAME WITHOUT ANY SPEED AT ALL", false,
       "A VERY LONG NAME WITHOUT ANY", "03-12-26", "8:15) (1) A VERY LONG NAME WIT", "03-12-26",
       "08:15"},
      // clang-format on
  };
  for (const Case& c : cases) {
    ScanSettings settings = Node1();
    settings.node_zero = c.node_zero;
    settings.name_start = c.node_zero ? 19 : 22;
    // The closing line names somebody else, which shows that the name is taken from the opening
    // line.
    const auto call = Scan(LogLines({kSep, c.opening, Event("Minutes Used:   5"),
                                     "03-12-26 (08:52) (1) X Off Normally", kSep}),
                           settings);
    ASSERT_TRUE(call) << c.name;
    EXPECT_EQ(call->raw_name, c.raw_name) << c.name;
    EXPECT_EQ(call->raw_speed, c.raw_speed) << c.name;
    // The city is cut from a line padded with blanks, so the blanks at its right are dropped
    // before the comparison.
    EXPECT_EQ(TrimBlanksRight(call->raw_city), c.raw_city) << c.name;
    EXPECT_EQ(call->date_text, c.date) << c.name;
    EXPECT_EQ(call->time_on_text, c.time) << c.name;
  }
}

TEST(ScannerTest, RecordOneOnlyWithBytesBeyondWholeRecords) {
  // The opening line is record 1.
  const std::string log = LogLines({Open("ANN LEE"), Event("Minutes Used:   5"), Close("ANN LEE")});
  EXPECT_FALSE(Scan(log, Node1()));
  // One byte more turns 192 into 193, and the passes go from records 3 and 2 to records 3, 2 and
  // 1.
  EXPECT_TRUE(Scan(log + "\x1a", Node1()));
  EXPECT_FALSE(Scan(LogLines({Open("ANN LEE")}), Node1()));  // 64 bytes: not scanned
}

// What every accepted call satisfies, whatever the log held: minutes not 0,
// a name no exclusion entry begins, each text within the columns it is cut
// from, whole counts, and an opening line in the log (a "(" in column 10)
// that holds its date and time.
void ExpectAcceptedCallInvariants(const std::string& log, const CallSummary& call,
                                  const ScanSettings& settings) {
  EXPECT_NE(call.minutes, 0);
  for (const std::string& entry : settings.excludes) {
    EXPECT_NE(call.raw_name.substr(0, entry.size()), entry) << "excluded by '" << entry << "'";
  }
  EXPECT_EQ(call.date_text.size(), 8u);
  EXPECT_EQ(call.time_on_text.size(), 5u);
  // A name ends at column 49 at the latest, which leaves 28 characters from column 22 and 31 from
  // column 19.
  EXPECT_LE(call.raw_name.size(), static_cast<size_t>(50 - settings.name_start));
  EXPECT_LE(call.raw_speed.size(), 8u);
  EXPECT_LE(call.raw_city.size(), 30u);
  EXPECT_LE(call.cps_text.size(), 4u);
  for (float count :
       {call.message_count, call.upload_count, call.download_count, call.password_failures}) {
    EXPECT_GE(count, 0);
    // The cast drops a fraction, so the two sides are equal only for a whole number.
    EXPECT_EQ(count, static_cast<float>(static_cast<int64_t>(count)));
  }
  bool opening_found = false;
  for (size_t at = 0; at < log.size() && !opening_found; at += kLogRecordSize) {
    std::string line = log.substr(at, kLogLineLength);
    // The last record may be cut short; it is filled with blanks, as the scanner reads it, and
    // this also keeps line[9] within the string.
    line.resize(kLogLineLength, ' ');
    opening_found = line[9] == '(' && line.substr(0, 8) == call.date_text &&
                    line.substr(10, 5) == call.time_on_text;
  }
  EXPECT_TRUE(opening_found) << call.date_text << " " << call.time_on_text;
}

// A log made of the lines the scanner tells apart, in random order and with
// random texts, mixed with lines of random bytes, cut anywhere.
std::string RandomLog(std::mt19937& random) {
  // Gives 0 to n - 1. n must not be 0, since that would be a remainder by zero.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto bytes = [&](size_t n) {
    std::string out(n, ' ');
    for (char& c : out) c = static_cast<char>(random() & 0xff);
    return out;
  };
  // "SYSOPX" and "GUESTS" begin with an entry of Node1 and "X1" and "NEW" equal one, while "X" is
  // only the start of an entry and is not excluded. The "(" adds a paren where the columns are
  // worked out.
  const std::string names[] = {"ANN LEE", "SYSOP", "SYSOPX", "GUESTS", "X1", "X", "", "(", "NEW"};
  // Blanks, a sign, an exponent and a letter stand beside plain numbers, so that the reading of
  // the minutes meets odd text too.
  const std::string minutes[] = {"   7", "0   ", "  12", "    ", "-3  ", "1E3 ", "x", "9999"};
  std::vector<std::string> lines;
  const int count = pick(24);
  for (int i = 0; i < count; ++i) {
    switch (pick(9)) {
      case 0: lines.push_back(kSep); break;
      case 1:
        lines.push_back(
            Open(names[pick(9)], "0" + std::to_string(pick(10)) + ":1" + std::to_string(pick(10))));
        break;
      case 2: lines.push_back(Close(names[pick(9)], pick(2) ? "Abnormally" : "Normally")); break;
      case 3: lines.push_back(Event("Minutes Used:" + minutes[pick(8)])); break;
      case 4: lines.push_back(Event("(D) A.ZIP CPS=" + bytes(4) + " Completed")); break;
      case 5: lines.push_back(Event("(U) B.ZIP Aborted CPS=" + std::to_string(pick(99999)))); break;
      case 6: lines.push_back(Event(pick(2) ? "Message Left To ALL" : "PASSWORD FAILURE")); break;
      case 7: lines.push_back(bytes(static_cast<size_t>(pick(62)))); break;
      // Reached for 8 only: random bytes with a "(" in column 10, which makes the scanner take the
      // line for an opening.
      default: {
        std::string line = bytes(62);
        line[9] = '(';
        lines.push_back(line);
      }
    }
  }
  std::string log = LogLines(lines);
  // About a third of the logs are cut at a random byte, often inside a record. The test for empty
  // comes first because pick cannot take 0.
  if (pick(3) == 0 && !log.empty())
    log.resize(static_cast<size_t>(pick(static_cast<int>(log.size()))));
  // Up to 69 bytes are added, which can be more than a whole record, so the rounding of the length
  // is tried on both sides.
  if (pick(3) == 0) log += bytes(static_cast<size_t>(pick(70)));
  return log;
}

TEST(ScannerTest, AnyBytesGiveNoCallOrAWellFormedOne) {
  // Logs where no call can be accepted.
  EXPECT_FALSE(Scan(std::string(64 * 10, '('), Node1()));  // openings only, never minutes
  EXPECT_FALSE(Scan(std::string(64 * 10, '\0'), Node1()));
  EXPECT_FALSE(Scan("", Node1()));

  std::string pattern;
  // As 37 is odd, each run of 256 bytes holds every byte value once.
  for (int i = 0; i < 64 * 40 + 17; ++i) pattern += static_cast<char>((i * 37 + 11) % 256);
  // Puts the mark of an opening line in column 10 of record 6.
  pattern.replace(64 * 5 + 9, 1, "(");
  ScanSettings node_zero = Node1();
  node_zero.node_zero = true;
  node_zero.name_start = 19;
  std::mt19937 random(20260312);
  int accepted = 0, none = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string log = i == 0 ? pattern : RandomLog(random);
    // One branch is a temporary, so the result is one as well, and the reference keeps it alive
    // until the end of the pass.
    const ScanSettings& settings = i % 2 == 0 ? Node1() : node_zero;
    const auto call = Scan(log, settings);
    // The same log scanned again gives the same answer.
    const auto again = Scan(log, settings);
    ASSERT_EQ(call.has_value(), again.has_value());
    if (!call) {
      ++none;
      continue;
    }
    ++accepted;
    EXPECT_EQ(call->raw_name, again->raw_name);
    EXPECT_EQ(call->minutes, again->minutes);
    // The trace gives the number and bytes of the log, so that a failing case can be rebuilt from
    // the output.
    SCOPED_TRACE("log " + std::to_string(i) + ": " + testing::PrintToString(log));
    ExpectAcceptedCallInvariants(log, *call, settings);
    // Stops at the first log that fails, as thousands more could repeat the same message.
    if (HasFailure()) break;
  }
  // Both answers came up often, so the invariants were put to the test.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(none, 100);
}

// The walk past accepted calls: its first call is the scan's, and a walk
// resumed after any accepted opening gives exactly the calls the whole walk
// gives after it (what a catch-up relies on to read a call again).
TEST(ScannerTest, WalkResumedAfterAnOpeningGoesOnAsTheWholeWalk) {
  std::mt19937 random(20261101);
  int walks_with_several = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string log;
    for (int part = 0, parts = 1 + static_cast<int>(random() % 4); part < parts; ++part) {
      log += RandomLog(random);
      // Without this cut a part ending inside a record would shift all the lines after it off
      // their 64-byte places, and few openings would be recognised.
      log.resize(log.size() / kLogRecordSize * kLogRecordSize);  // whole lines between parts
    }
    const LineReader reader = test::LogLineReader(log);
    std::vector<AcceptedCall> whole;
    // Returning true asks for the next call, so this walk gathers all of them, the latest in the
    // log first.
    WalkAcceptedCalls(log.size(), reader, Node1(), [&](const AcceptedCall& a) {
      whole.push_back(a);
      return true;
    });
    const auto first = Scan(log, Node1());
    ASSERT_EQ(first.has_value(), !whole.empty());
    if (whole.empty()) continue;
    EXPECT_EQ(first->raw_name, whole[0].call.raw_name);
    if (whole.size() > 1) ++walks_with_several;
    for (size_t k = 0; k < whole.size(); ++k) {
      std::vector<AcceptedCall> rest;
      // Starts again from the opening of call k, which must not be reported a second time: with 3
      // calls, resuming after the first gives 2 and after the last gives 0.
      WalkAcceptedCalls(
          log.size(), reader, Node1(),
          [&](const AcceptedCall& a) {
            rest.push_back(a);
            return true;
          },
          whole[k].opening);
      ASSERT_EQ(rest.size(), whole.size() - k - 1) << "log " << i << " after call " << k;
      for (size_t j = 0; j < rest.size(); ++j) {
        const CallSummary& a = rest[j].call;
        const CallSummary& b = whole[k + 1 + j].call;
        EXPECT_EQ(rest[j].opening, whole[k + 1 + j].opening);
        // Tying the fields compares them in one check; minutes and messages are included because a
        // summary carried over wrongly would show there.
        EXPECT_EQ(std::tie(a.raw_name, a.date_text, a.time_on_text, a.minutes, a.message_count),
                  std::tie(b.raw_name, b.date_text, b.time_on_text, b.minutes, b.message_count));
      }
    }
    if (HasFailure()) break;
  }
  // Guards against an empty test: the comparison of later calls means something only for logs with
  // more than one accepted call.
  EXPECT_GT(walks_with_several, 50);
}

// Only the node text "0" itself leaves the log name without a suffix; "00" is appended like any
// other, although NameStartColumn below treats both as node zero.
TEST(ScannerFileTest, NameMissingLogAndPartialLastRecord) {
  test::ScratchDir dir;
  ConfigValues config;
  config.caller_file = dir / "CALLER";
  config.excludes = {"SYSOP", "GUEST", "TEST", "NEW", "X1"};
  EXPECT_EQ(CallerLogName(config, "1"), dir / "CALLER1");
  EXPECT_EQ(CallerLogName(config, "0"), dir / "CALLER");
  EXPECT_EQ(CallerLogName(config, "00"), dir / "CALLER00");

  // Scanning a log that does not exist gives no call and leaves an empty file behind.
  EXPECT_FALSE(ScanCallerLog(config, "1"));
  EXPECT_TRUE(test::FileExists(dir / "CALLER1"));
  EXPECT_EQ(test::ReadFile(dir / "CALLER1"), "");

  // The last record is cut after 40 bytes and read first; its missing
  // bytes read as blanks.
  const std::string partial = Event("Minutes Used:   9") + std::string(40 - 23, ' ');
  // Three records and 40 bytes are 232 bytes, or 3.63 records, so the scan starts at record 4, the
  // cut one, and ends at record 2 with the opening line. A tail of 31 bytes or fewer would be
  // rounded away and its minutes never read.
  test::WriteFile(dir / "CALLER1", LogLines({kSep, Open("ANN LEE"), Close("ANN LEE")}) + partial);
  const auto call = ScanCallerLog(config, "1");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->minutes, 9);
  EXPECT_EQ(call->raw_name, "ANN LEE ");
}

// A node number of zero, however many digits it is written with, means no "(1) " in the line, so
// the name starts three columns earlier.
TEST(ScannerFileTest, NameStartColumn) {
  const std::pair<std::string, int> cases[] = {{"0", 19}, {"00", 19}, {"1", 22}, {"12", 22}};
  for (const auto& [node, column] : cases) EXPECT_EQ(NameStartColumn(node), column) << node;
}

}  // namespace
}  // namespace pel::logger
