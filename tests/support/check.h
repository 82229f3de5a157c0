// Checks and reports of the reliability tests.
//
// SameRecords compares a history with the bytes it must hold and, when they
// differ, shows both as lists of record names.
//
// ReportCases reports a test that runs many cases: one summary line on
// stdout per scenario ("[fault] pellog: 783 cases, 12 failures; KILL close
// x3; ..."), every failing case appended to the file named by
// PEL_FAULT_REPORT when it is set, and a test failure showing the first 25.
#ifndef PEL_TESTS_SUPPORT_CHECK_H_
#define PEL_TESTS_SUPPORT_CHECK_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pel::test {

::testing::AssertionResult SameRecords(std::string_view actual, std::string_view expected);

struct CaseFailure {
  std::string label;  // "close#12 EIO"
  std::string group;  // counted in the summary: "EIO close"
  std::vector<std::string> problems;
};

void ReportCases(const std::string& kind, const std::string& title, size_t cases,
                 std::vector<CaseFailure> failures);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_CHECK_H_
