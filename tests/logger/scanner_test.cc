#include "logger/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/datetime.h"
#include "common/number_text.h"
#include "common/strings.h"
#include "tests/support/support.h"

namespace pel::logger {
namespace {

// A caller log of 64-byte records: each line padded to 62 bytes and CR LF.
std::string Log(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    std::string padded = line.substr(0, kLogLineLength);
    padded.resize(kLogLineLength, ' ');
    bytes += padded + "\r\n";
  }
  return bytes;
}

std::optional<CallSummary> Scan(const std::string& bytes, const ScanSettings& settings) {
  auto reader = [&](int64_t record) {
    std::string line(kLogLineLength, ' ');
    const size_t offset = static_cast<size_t>(record - 1) * kLogRecordSize;
    if (offset < bytes.size()) {
      const std::string part = bytes.substr(offset, kLogLineLength);
      line.replace(0, part.size(), part);
    }
    return line;
  };
  return FindAcceptedCall(bytes.size(), reader, settings);
}

ScanSettings Node1(std::array<std::string, 5> excludes = {"SYSOP", "GUEST", "TEST", "NEW", "X1"}) {
  ScanSettings s;
  s.excludes = excludes;
  s.node_zero = false;
  s.name_start = 22;
  return s;
}

const std::string kSep(62, '*');
std::string Open(const std::string& name, const std::string& time = "08:15",
                 const std::string& speed = "(9600E)") {
  return "03-12-26 (" + time + ") (1) " + name + " " + speed + " (G) AKRON, OH";
}
std::string Close(const std::string& name, const std::string& how = "Normally") {
  return "03-12-26 (08:52) (1) " + name + " Off " + how;
}
std::string Event(const std::string& text) { return "      " + text; }

TEST(ScanStepsTest, CounterRoundedOnceThenWholeSteps) {
  struct Case {
    uint64_t length;
    int64_t first, passes;
  };
  const Case cases[] = {
      {0, 0, 0},        {64, 0, 0},        {65, 1, 1},       {64 * 3, 3, 2},
      {64 * 3 + 1, 3, 3}, {64 * 3 + 31, 3, 3}, {64 * 3 + 33, 4, 3},
      // An exact half: the even neighbour first, then no record twice.
      {64 * 3 + 32, 4, 3}, {64 * 4 + 32, 4, 4},
      {uint64_t{1} << 30, int64_t{1} << 24, (int64_t{1} << 24) - 1},
  };
  for (const Case& c : cases) {
    const LogSteps steps = ScanSteps(c.length);
    EXPECT_EQ(steps.first, c.first) << c.length;
    EXPECT_EQ(steps.passes, c.passes) << c.length;
  }
}

TEST(ScannerTest, ExcludedCallShiftsOntoClosingLineWhichHasNoMinutes) {
  const std::string log = Log({kSep, Open("CAROL WHITE"), Event("Minutes Used:  37"),
                               Event("Message Left To ALL"), Close("CAROL WHITE"), kSep,
                               Open("SYSOP", "09:05"), Event("Minutes Used:   6"),
                               Close("SYSOP", "Abnormally"), kSep});
  const auto call = Scan(log, Node1());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->raw_name, "CAROL WHITE ");
  EXPECT_EQ(call->minutes, 37);
  EXPECT_EQ(call->message_count, 1);
  // Set by the excluded call's closing line, cleared with its summary.
  EXPECT_FALSE(call->abnormal_exit);
}

TEST(ScannerTest, SummaryHoldsOnlyLinesBetweenOpeningAndSeparator) {
  const std::string log = Log({Open("ANN LEE"), Event("Minutes Used:  10"),
                               Event("Message Left To ALL"), kSep, Event("Message Left To X"),
                               Event("Comment Left To SYSOP"), Close("ANN LEE")});
  const auto call = Scan(log + "\x1a", Node1());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->message_count, 1);
  EXPECT_EQ(call->minutes, 10);
}

TEST(ScannerTest, LineKindsAndTransferRule) {
  struct Case {
    std::string name;
    std::vector<std::string> events;
    float cps_sum, downloads, uploads, messages, failures, minutes;
    std::string cps_text;
    bool abnormal;
  };
  const Case cases[] = {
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
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {kSep, Open("ANN LEE")};
    lines.insert(lines.end(), c.events.begin(), c.events.end());
    lines.push_back(Close("ANN LEE", c.abnormal ? "Abnormally" : "Normally"));
    lines.push_back(kSep);
    const auto call = Scan(Log(lines), Node1());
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

TEST(ScannerTest, AbnormalEndOfTheAcceptedCallIsKept) {
  const auto call = Scan(Log({kSep, Open("BOB JONES"), Event("Minutes Used:   7"),
                              Close("BOB JONES", "Abnormally"), kSep}),
                         Node1());
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->abnormal_exit);
}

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
      {"blanks then 7", "   7", normal, true, 7},
      {"0 then blanks", "0   ", normal, false, 0},
      {"excluded by prefix", "  12", {"SYSOP", "GUEST", "ANN", "NEW", "X1"}, false, 0},
      {"prefix is case-sensitive", "  12", {"SYSOP", "GUEST", "Ann", "NEW", "X1"}, true, 12},
      {"empty entry rejects all", "  12", {"SYSOP", "", "TEST", "NEW", "X1"}, false, 0},
  };
  for (const Case& c : cases) {
    const std::string log = Log({kSep, Open("ANN LEE"), Event("Minutes Used:" + c.minutes_field),
                                 Close("ANN LEE"), kSep});
    const auto call = Scan(log, Node1(c.excludes));
    EXPECT_EQ(call.has_value(), c.accepted) << c.name;
    if (call) {
      EXPECT_EQ(call->minutes, c.minutes) << c.name;
    }
  }
  // A call without a minutes line has 0 minutes.
  EXPECT_FALSE(Scan(Log({kSep, Open("ANN LEE"), Close("ANN LEE"), kSep}), Node1()));
}

TEST(ScannerTest, OpeningLineColumns) {
  struct Case {
    std::string name;
    std::string opening;
    bool node_zero;
    std::string raw_name, raw_speed, raw_city, date, time;
  };
  const Case cases[] = {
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
  };
  for (const Case& c : cases) {
    ScanSettings settings = Node1();
    settings.node_zero = c.node_zero;
    settings.name_start = c.node_zero ? 19 : 22;
    const auto call = Scan(Log({kSep, c.opening, Event("Minutes Used:   5"),
                                "03-12-26 (08:52) (1) X Off Normally", kSep}),
                           settings);
    ASSERT_TRUE(call) << c.name;
    EXPECT_EQ(call->raw_name, c.raw_name) << c.name;
    EXPECT_EQ(call->raw_speed, c.raw_speed) << c.name;
    EXPECT_EQ(TrimBlanksRight(call->raw_city), c.raw_city) << c.name;
    EXPECT_EQ(call->date_text, c.date) << c.name;
    EXPECT_EQ(call->time_on_text, c.time) << c.name;
  }
}

TEST(ScannerTest, RecordOneOnlyWithBytesBeyondWholeRecords) {
  // The opening line is record 1.
  const std::string log = Log({Open("ANN LEE"), Event("Minutes Used:   5"), Close("ANN LEE")});
  EXPECT_FALSE(Scan(log, Node1()));
  EXPECT_TRUE(Scan(log + "\x1a", Node1()));
  EXPECT_FALSE(Scan(Log({Open("ANN LEE")}), Node1()));  // 64 bytes: not scanned
}

TEST(ScannerTest, ArbitraryBytesNeverCrash) {
  std::string bytes;
  for (int i = 0; i < 64 * 40 + 17; ++i) bytes += static_cast<char>((i * 37 + 11) % 256);
  bytes.replace(64 * 5 + 9, 1, "(");
  Scan(bytes, Node1());
  Scan(std::string(64 * 10, '('), Node1());
  Scan(std::string(64 * 10, '\0'), Node1());
}

TEST(ScannerFileTest, NameMissingLogAndPartialLastRecord) {
  test::ScratchDir dir;
  ConfigValues config;
  config.caller_file = dir / "CALLER";
  config.excludes = {"SYSOP", "GUEST", "TEST", "NEW", "X1"};
  EXPECT_EQ(CallerLogName(config, "1"), dir / "CALLER1");
  EXPECT_EQ(CallerLogName(config, "0"), dir / "CALLER");
  EXPECT_EQ(CallerLogName(config, "00"), dir / "CALLER00");

  EXPECT_FALSE(ScanCallerLog(config, "1"));
  EXPECT_TRUE(test::FileExists(dir / "CALLER1"));
  EXPECT_EQ(test::ReadFile(dir / "CALLER1"), "");

  // The last record is cut after 40 bytes and read first; its missing
  // bytes read as blanks.
  const std::string partial = Event("Minutes Used:   9") + std::string(40 - 23, ' ');
  test::WriteFile(dir / "CALLER1", Log({kSep, Open("ANN LEE"), Close("ANN LEE")}) + partial);
  const auto call = ScanCallerLog(config, "1");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->minutes, 9);
  EXPECT_EQ(call->raw_name, "ANN LEE ");
}

TEST(ScannerFileTest, NameStartColumn) {
  const std::pair<std::string, int> cases[] = {{"0", 19}, {"00", 19}, {"1", 22}, {"12", 22}};
  for (const auto& [node, column] : cases) EXPECT_EQ(NameStartColumn(node), column) << node;
}

}  // namespace
}  // namespace pel::logger
