// The README's two commands, ./demo.sh and ./test.sh, and the installer
// under them, run on a copy of the tree against stand-ins for id,
// dpkg-query, apt-get, sudo and make that record what they were asked: as
// root they install what is missing, an account with sudo asks sudo, any
// other account gets the one line to run as root and a non-zero status with
// nothing done; the README's block names exactly these two commands.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;

const std::string kSource = PEL_SOURCE_DIR;

// The stand-ins. Each appends its command line to $LOG; dpkg-query finds a
// package installed when its name is a line of $INSTALLED, apt-get install
// adds the names; sudo runs its command unless $SUDO_REFUSES is set.
const char* const kStubs[][2] = {
    // clang-format off
    {"id", "#!/bin/bash\n[ \"$1\" = -u ] && echo \"$STUB_UID\"\n"},
    {"dpkg-query",
     "#!/bin/bash\nfor a; do p=$a; done\n"
     "grep -qx -- \"$p\" \"$INSTALLED\" && printf 'install ok installed'\nexit 0\n"},
    {"apt-get",
     "#!/bin/bash\necho \"apt-get $*\" >>\"$LOG\"\n"
     "if [ \"$1\" = install ]; then for a; do case $a in -*|install) ;; *) echo \"$a\" >>\"$INSTALLED\" ;; "
     "esac; done; fi\n"},
    {"sudo",
     "#!/bin/bash\necho \"sudo $*\" >>\"$LOG\"\n[ -n \"$SUDO_REFUSES\" ] && exit 1\nexec \"$@\"\n"},
    {"make", "#!/bin/bash\necho \"make $*\" >>\"$LOG\"\n"},
    // clang-format on
};

// The real programs the scripts need besides the stand-ins.
const char* const kRealTools[] = {"bash", "env", "dirname", "awk", "grep", "cat"};

struct Account {
  std::string uid;
  bool sudo = false;
  bool sudo_refuses = false;
};

struct Outcome {
  int status = -1;
  std::string err;
  std::vector<std::string> log;  // the stand-ins' calls, in order
};

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Tree() + "/setup");
    for (const char* file :
         {"demo.sh", "test.sh", "setup/install-packages.sh", "setup/packages.txt"}) {
      fs::copy_file(kSource + "/" + file, Tree() + "/" + file);
    }
    fs::create_directories(Bin());
    for (const char* tool : kRealTools) {
      for (const char* dir : {"/usr/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + tool;
        if (::access(path.c_str(), X_OK) == 0) {
          fs::create_symlink(path, Bin() + "/" + tool);
          break;
        }
      }
      ASSERT_TRUE(fs::exists(Bin() + "/" + tool)) << tool << " not found";
    }
    WriteFile(dir_ / "installed", "");
  }

  std::string Tree() const { return dir_ / "tree"; }
  std::string Bin() const { return dir_ / "bin"; }

  // Runs `command` (say "./demo.sh") in the tree as `account`.
  Outcome Run(const std::string& command, const Account& account) {
    for (const auto& [name, text] : kStubs) {
      const std::string path = Bin() + "/" + name;
      fs::remove(path);
      if (std::string(name) == "sudo" && !account.sudo) continue;
      WriteFile(path, text);
      fs::permissions(path, fs::perms::owner_all);
    }
    fs::remove(dir_ / "log");
    const std::string err = dir_ / "err";
    const std::string line = "cd '" + Tree() + "' && env -i PATH='" + Bin() +
                             "' STUB_UID=" + account.uid + " LOG='" + (dir_ / "log") +
                             "' INSTALLED='" + (dir_ / "installed") + "'" +
                             (account.sudo_refuses ? " SUDO_REFUSES=1" : "") + " " + command +
                             " >/dev/null 2>'" + err + "'";
    const int status = std::system(line.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = ReadFile(err);
    std::istringstream log(ReadFile(dir_ / "log"));
    for (std::string entry; std::getline(log, entry);) outcome.log.push_back(entry);
    return outcome;
  }

  // The packages of `groups` as the installer lists them, blank-separated.
  std::string Packages(const std::string& groups) {
    const std::string out = dir_ / "list";
    const std::string line =
        "bash '" + kSource + "/setup/install-packages.sh' --list " + groups + " >'" + out + "'";
    EXPECT_EQ(std::system(line.c_str()), 0);
    std::string packages = ReadFile(out);
    for (char& c : packages) {
      if (c == '\n') c = ' ';
    }
    while (!packages.empty() && packages.back() == ' ') packages.pop_back();
    return packages;
  }

  ScratchDir dir_;
};

const std::string kInstall = "install -y -q --no-install-recommends ";

TEST_F(Scripts, EachAccountGetsThePackagesThenTheBuild) {
  const std::string demo = Packages("demo");
  const std::string all = Packages("demo test");
  ASSERT_EQ(demo, "g++ cmake make");
  ASSERT_NE(all.find("libgtest-dev"), std::string::npos);
  struct Case {
    const char* name;
    std::string command;
    Account account;
    std::vector<std::string> log;
  } cases[] = {
      // clang-format off
      {"root, demo", "./demo.sh", {"0"},
       {"apt-get update -q", "apt-get " + kInstall + demo, "make demo"}},
      {"root, tests", "./test.sh", {"0"},
       {"apt-get update -q", "apt-get " + kInstall + all, "make test"}},
      {"sudo, demo", "./demo.sh", {"1000", true},
       {"sudo apt-get update -q", "apt-get update -q", "sudo apt-get " + kInstall + demo,
        "apt-get " + kInstall + demo, "make demo"}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "installed", "");
    const Outcome o = Run(c.command, c.account);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.log, c.log) << o.err;
    // Installed now: the next run goes straight to the build.
    const Outcome again = Run(c.command, c.account);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.log, std::vector<std::string>{c.log.back()}) << again.err;
  }
}

// Without sudo, or when sudo refuses: the one line, status 1, nothing run.
TEST_F(Scripts, AnAccountThatCannotInstallGetsTheLineAndNothingRuns) {
  WriteFile(dir_ / "installed", "g++\n");
  for (const Account& account : {Account{"1000"}, Account{"1000", true, true}}) {
    SCOPED_TRACE(account.sudo ? "sudo refuses" : "no sudo");
    const Outcome o = Run("./demo.sh", account);
    EXPECT_EQ(o.status, 1);
    const std::string line =
        "apt-get update && apt-get install -y --no-install-recommends cmake make\n";
    ASSERT_GE(o.err.size(), line.size()) << o.err;
    EXPECT_EQ(o.err.substr(o.err.size() - line.size()), line) << o.err;
    EXPECT_NE(o.err.find("./demo.sh"), std::string::npos) << o.err;
    for (const std::string& call : o.log) {
      EXPECT_EQ(call.rfind("sudo ", 0), 0u) << "ran " << call;
    }
  }
}

// The README's section holds one block of exactly two command lines: the
// two scripts, present and executable at the root of the tree.
TEST(Readme, TheTwoCommandsAreTheTwoScripts) {
  const std::string readme = ReadFile(kSource + "/README.md");
  const size_t section = readme.find("\n## The two commands\n");
  ASSERT_NE(section, std::string::npos);
  const size_t open = readme.find("\n```\n", section);
  const size_t close = readme.find("\n```\n", open + 1);
  ASSERT_NE(close, std::string::npos);
  ASSERT_LT(open, readme.find("\n## ", section + 1));
  std::istringstream block(readme.substr(open + 5, close - open - 4));
  std::vector<std::string> commands;
  for (std::string line; std::getline(block, line);) {
    line = line.substr(0, line.find('#'));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) commands.push_back(line);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"./demo.sh", "./test.sh"}));
  for (const char* script : {"demo.sh", "test.sh"}) {
    EXPECT_EQ(::access((kSource + "/" + script).c_str(), X_OK), 0) << script;
  }
  EXPECT_NE(readme.find("setup/packages.txt"), std::string::npos);
}

}  // namespace
}  // namespace pel::test
