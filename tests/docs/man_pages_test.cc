// Every manual page under docs/man formats without a single groff warning,
// for print and for a terminal, names itself as its file does, is dated in
// full, and refers only to pages of the suite that exist.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;

// Runs groff's man formatter with all warnings on, output discarded; the
// status and the warnings it wrote. `device` is groff's -T device, empty
// for groff's default (print); a terminal device sets lines of 78
// characters, where a long word cannot be broken as it can on paper.
RunResult Groff(const std::string& page, const std::string& device = "") {
  ScratchDir dir;
  const std::string err = dir / "err.txt";
  const std::string command = "groff -man -ww -z " + (device.empty() ? "" : "-T" + device + " ") +
                              "'" + page + "' 2>'" + err + "'";
  RunResult result;
  const int status = std::system(command.c_str());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = ReadFile(err);
  return result;
}

std::vector<fs::path> Pages() {
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(std::string(PEL_SOURCE_DIR) + "/docs/man")) {
    const std::string ext = entry.path().extension();
    if (ext == ".1" || ext == ".5") pages.push_back(entry.path());
  }
  return pages;
}

TEST(ManPagesTest, EveryPageFormatsWithoutWarnings) {
  if (std::system("command -v groff >/dev/null") != 0) {
    GTEST_SKIP() << "groff is needed (Debian package groff-base)";
  }
  const std::vector<fs::path> pages = Pages();
  ASSERT_FALSE(pages.empty()) << "no manual page found";
  for (const fs::path& page : pages) {
    for (const std::string device : {"", "utf8"}) {
      const RunResult r = Groff(page, device);
      EXPECT_EQ(r.status, 0) << page << " " << device;
      EXPECT_EQ(r.err, "") << page << " " << device;
    }
  }
}

// ".TH PELLOG 1" in pellog.1: the name and section man finds it by.
TEST(ManPagesTest, EveryPageIsTitledAsItsFile) {
  for (const fs::path& page : Pages()) {
    std::string name = page.stem().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string title = ".TH " + name + " " + page.extension().string().substr(1) + " ";
    EXPECT_EQ(ReadFile(page).rfind(title, 0), 0u) << page << " does not begin with " << title;
  }
}

// ".TH PELLOG 1 "2026-12-31" ...": the date in full, as a year, a month
// and a day (man shows it at the foot of the page; a year alone is no date).
TEST(ManPagesTest, EveryPageIsDatedInFull) {
  const std::regex title(R"re(^\.TH [A-Z]+ [15] "(\d{4})-(\d{2})-(\d{2})" )re");
  for (const fs::path& page : Pages()) {
    std::smatch m;
    const std::string text = ReadFile(page);
    ASSERT_TRUE(std::regex_search(text, m, title))
        << page << ": " << text.substr(0, text.find('\n'));
    EXPECT_GE(std::stoi(m[2]), 1) << page;
    EXPECT_LE(std::stoi(m[2]), 12) << page;
    EXPECT_GE(std::stoi(m[3]), 1) << page;
    EXPECT_LE(std::stoi(m[3]), 31) << page;
  }
}

// A reference such as ".BR pelcfg (5)" names a page of docs/man.
TEST(ManPagesTest, ReferencesToTheSuitesPagesResolve) {
  std::set<std::string> present;
  for (const fs::path& page : Pages()) present.insert(page.filename().string());
  const std::regex reference(R"(\b(pel[a-z]+) \(([15])\))");
  for (const fs::path& page : Pages()) {
    const std::string text = ReadFile(page);
    for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
      const std::string target = (*it)[1].str() + "." + (*it)[2].str();
      EXPECT_TRUE(present.count(target)) << page << " refers to " << target;
    }
  }
}

// The check itself: a page with a mistake is caught.
TEST(ManPagesTest, AWarningIsCaught) {
  ScratchDir dir;
  WriteFile(dir / "bad.1", ".TH BAD 1\n.SH NAME\nbad \\- a page\n.XY unknown request\n");
  EXPECT_NE(Groff(dir / "bad.1").err, "");
  // A word too long for a terminal's line, which print can still hold.
  WriteFile(dir / "long.1", ".TH LONG 1\n.SH NAME\nlong \\- a page\n.SH DESCRIPTION\n.B \"" +
                                std::string(90, 'x') + "\"\n");
  EXPECT_NE(Groff(dir / "long.1", "utf8").err, "");
}

}  // namespace
}  // namespace pel::test
