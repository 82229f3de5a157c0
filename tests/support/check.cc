/*
 * Turns test outcomes into messages a person can read: byte histories become lists of record
 * names, and failed cases become a sorted report. SameRecords builds its text only when the bytes
 * differ. ReportCases sorts its own copy of the failures once, and the report file and the test
 * message both follow that order. The full list goes to the file before the shortened one goes to
 * the test, so the file also holds what the message leaves out.
 */
#include "tests/support/check.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include "tests/support/bbs.h"

namespace pel::test {
namespace {

// Labels in reading order: numbers inside them compared by value, so that
// "close#9" comes before "close#10".
bool ReadingOrder(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      // The whole run of digits becomes one number, so 9 < 10 decides "close#9" against
      // "close#10". std::stoull throws std::out_of_range for a number beyond 64 bits, so labels
      // must stay below that.
      const unsigned long long x = std::stoull(a.substr(i, ie - i));
      const unsigned long long y = std::stoull(b.substr(j, je - j));
      if (x != y) return x < y;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One label has run out: the one with less left comes first, so "close" precedes "close#1". Two
  // equal labels give false, as std::sort demands of its comparison.
  return a.size() - i < b.size() - j;
}

// "[Earlier Caller 1, <blank>, Carol Newest] + 12 bytes"
std::string RecordList(std::string_view bytes) {
  std::string names, rest;
  bool first = true;
  for (const std::string& record : SplitRecords(bytes)) {
    // A piece shorter than kRecord is a broken tail: it has no name to show, so its length is
    // given and the list ends.
    if (record.size() < kRecord) {
      rest = " + " + std::to_string(record.size()) + " bytes";
      break;
    }
    const std::string name = NameOf(record);
    names += (first ? "" : ", ") + (name.empty() ? std::string("<blank>") : name);
    first = false;
  }
  return "[" + names + "]" + rest;
}

}  // namespace

::testing::AssertionResult SameRecords(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the history holds " << actual.size() << " bytes " << RecordList(actual) << ", not the "
         << expected.size() << " bytes " << RecordList(expected)
         << (actual.size() == expected.size() ? " (same names, other bytes)" : "");
}

void ReportCases(const std::string& kind, const std::string& title, size_t cases,
                 std::vector<CaseFailure> failures) {
  std::sort(failures.begin(), failures.end(), [](const CaseFailure& a, const CaseFailure& b) {
    return ReadingOrder(a.label, b.label);
  });
  std::map<std::string, int> groups;
  // The map keeps groups in alphabetical order, so the summary line reads the same whatever order
  // the failures arrived in.
  for (const CaseFailure& f : failures) groups[f.group]++;
  std::ostringstream summary;
  summary << "[" << kind << "] " << title << ": " << cases << " cases, " << failures.size()
          << " failures";
  for (const auto& [group, n] : groups) summary << "; " << group << " x" << n;
  std::cout << summary.str() << std::endl;
  ::testing::Test::RecordProperty("cases", static_cast<int>(cases));
  ::testing::Test::RecordProperty("failures", static_cast<int>(failures.size()));

  if (const char* path = std::getenv("PEL_FAULT_REPORT"); path != nullptr && *path != '\0') {
    // One mutex for all calls in this process keeps the lines of two reports from mixing; append
    // mode keeps what earlier reports wrote.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::ofstream out(path, std::ios::app);
    for (const CaseFailure& f : failures) {
      out << kind << " " << title << ": " << f.label << "\n";
      for (const std::string& p : f.problems) out << "    " << p << "\n";
    }
  }

  std::ostringstream details;
  const size_t shown = std::min<size_t>(failures.size(), 25);
  for (size_t i = 0; i < shown; ++i) {
    details << "  " << failures[i].label << "\n";
    for (const std::string& p : failures[i].problems) details << "      " << p << "\n";
  }
  if (failures.size() > shown) details << "  ... and " << failures.size() - shown << " more\n";
  // EXPECT_TRUE marks the test failed but lets it go on, so a test may report several scenarios in
  // turn.
  EXPECT_TRUE(failures.empty()) << details.str();
}

}  // namespace pel::test
