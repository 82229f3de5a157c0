// Every manual page under docs/man formats without a single groff warning.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;

// Runs groff's man formatter with all warnings on, output discarded; the
// status and the warnings it wrote.
RunResult Groff(const std::string& page) {
  ScratchDir dir;
  const std::string err = dir / "err.txt";
  const std::string command = "groff -man -ww -z '" + page + "' 2>'" + err + "'";
  RunResult result;
  const int status = std::system(command.c_str());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = ReadFile(err);
  return result;
}

TEST(ManPagesTest, EveryPageFormatsWithoutWarnings) {
  ASSERT_EQ(std::system("command -v groff >/dev/null"), 0)
      << "groff is needed for this test (Debian package groff-base)";
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(std::string(PEL_SOURCE_DIR) + "/docs/man")) {
    const std::string ext = entry.path().extension();
    if (ext == ".1" || ext == ".5") pages.push_back(entry.path());
  }
  ASSERT_FALSE(pages.empty()) << "no manual page found";
  for (const std::string& page : pages) {
    const RunResult r = Groff(page);
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
}

// The check itself: a page with a mistake is caught.
TEST(ManPagesTest, AWarningIsCaught) {
  ScratchDir dir;
  WriteFile(dir / "bad.1", ".TH BAD 1\n.SH NAME\nbad \\- a page\n.XY unknown request\n");
  const RunResult r = Groff(dir / "bad.1");
  EXPECT_NE(r.err, "");
}

}  // namespace
}  // namespace pel::test
