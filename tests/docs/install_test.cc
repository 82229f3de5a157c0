// `cmake --install` of the build the tests run from, into a scratch DESTDIR:
// the tree holds the suite's files and nothing else, each where a Linux
// package puts it, and the demo runs from the installed tree.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/support.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "/usr";
const std::string kDocDir = "usr/share/doc/pellomar";

// The build folder: the programs are built in its bin/.
std::string BuildDir() { return fs::path(PEL_BIN_DIR).parent_path().string(); }

// The cmake that configured the build, as its cache records it.
std::string CmakeOfBuild() {
  std::istringstream cache(ReadFile(BuildDir() + "/CMakeCache.txt"));
  const std::string key = "CMAKE_COMMAND:INTERNAL=";
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "cmake";
}

// Runs a shell command; its status, with stdout and stderr in `log`.
int Shell(const ScratchDir& dir, const std::string& command, std::string* log) {
  const std::string out = dir / "shell.log";
  const int status = std::system((command + " >'" + out + "' 2>&1").c_str());
  *log = ReadFile(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsExecutable(const fs::path& path) {
  return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The file names of a source folder ending in `ext` ("" for all).
std::set<std::string> SourceFiles(const std::string& folder, const std::string& ext) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(std::string(PEL_SOURCE_DIR) + "/" + folder)) {
    if (entry.is_regular_file() && (ext.empty() || entry.path().extension() == ext)) {
      names.insert(entry.path().filename().string());
    }
  }
  return names;
}

// What the installation must hold, relative to DESTDIR, mapped to the
// source file each is a copy of (empty for the programs).
std::map<std::string, std::string> ExpectedTree() {
  const std::string src = PEL_SOURCE_DIR;
  std::map<std::string, std::string> tree;
  for (const char* program :
       {"pellog", "pelmerge", "pelmend", "pelview", "pelcheck", "pelwatch"}) {
    tree["usr/bin/" + std::string(program)] = "";
  }
  for (const std::string& page : SourceFiles("docs/man", ".1")) {
    tree["usr/share/man/man1/" + page] = src + "/docs/man/" + page;
  }
  for (const std::string& page : SourceFiles("docs/man", ".5")) {
    tree["usr/share/man/man5/" + page] = src + "/docs/man/" + page;
  }
  tree[kDocDir + "/README.md"] = src + "/README.md";
  tree[kDocDir + "/CHANGELOG.md"] = src + "/CHANGELOG.md";
  tree[kDocDir + "/pelcfg.example"] = src + "/demo/PELCFG.1";
  tree[kDocDir + "/pelwatch.service"] = BuildDir() + "/watcher/installed/pelwatch.service";
  for (const char* kind : {".md", ".json"}) {
    for (const std::string& guide : SourceFiles("docs", kind)) {
      tree[kDocDir + "/docs/" + guide] = src + "/docs/" + guide;
    }
  }
  for (const std::string& file : SourceFiles("demo", "")) {
    tree[kDocDir + "/demo/" + file] = src + "/demo/" + file;
  }
  return tree;
}

class InstallTest : public ::testing::Test {
 protected:
  // One installation for all the cases: it copies the built programs.
  static void SetUpTestSuite() {
    dest_ = new ScratchDir;
    status_ = Shell(*dest_,
                    "DESTDIR='" + dest_->path() + "/root' '" + CmakeOfBuild() + "' --install '" +
                        BuildDir() + "' --prefix " + kPrefix,
                    &log_);
  }
  static void TearDownTestSuite() {
    delete dest_;
    dest_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << log_; }

  static std::string Root() { return dest_->path() + "/root"; }

  static ScratchDir* dest_;
  static int status_;
  static std::string log_;
};

ScratchDir* InstallTest::dest_ = nullptr;
int InstallTest::status_ = -1;
std::string InstallTest::log_;

TEST_F(InstallTest, TheTreeHoldsTheSuitesFilesAndNothingElse) {
  std::set<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(Root())) {
    if (!entry.is_directory()) installed.insert(fs::relative(entry.path(), Root()).string());
  }
  std::set<std::string> expected;
  for (const auto& [path, source] : ExpectedTree()) expected.insert(path);
  EXPECT_EQ(installed, expected);
  // The pages the programs' --help texts name, whatever the folder holds.
  for (const char* page : {"man1/pellog.1", "man1/pelmerge.1", "man1/pelmend.1", "man1/pelview.1",
                           "man1/pelcheck.1", "man1/pelwatch.1", "man5/pelcfg.5"}) {
    EXPECT_TRUE(installed.count("usr/share/man/" + std::string(page))) << page;
  }
}

TEST_F(InstallTest, ProgramsAndTheDemoScriptAreExecutableTheRestIsNot) {
  for (const auto& [path, source] : ExpectedTree()) {
    const bool program = source.empty() || path.ends_with("/run-demo.sh");
    EXPECT_EQ(IsExecutable(Root() + "/" + path), program) << path;
  }
}

TEST_F(InstallTest, DocumentsArePlainCopiesOfTheSources) {
  for (const auto& [path, source] : ExpectedTree()) {
    if (source.empty()) continue;
    const std::string copy = ReadFile(Root() + "/" + path);
    EXPECT_FALSE(copy.empty()) << path;
    EXPECT_EQ(copy, ReadFile(source)) << path;
  }
}

// The installed logger hands over to the bulletin builder installed beside
// it, and the demo folder is complete: the road of one call on a copy, which
// the installed checker finds nothing to say about.
TEST_F(InstallTest, TheDemoRunsFromTheInstalledTree) {
  ScratchDir work;
  std::string log;
  const int status = Shell(work,
                           "bash '" + Root() + "/" + kDocDir + "/demo/run-demo.sh' '" + Root() +
                               kPrefix + "/bin' '" + work.path() + "/bbs'",
                           &log);
  ASSERT_EQ(status, 0) << log;
  EXPECT_NE(log.find("pelcheck: 1 node checked: no errors, no warnings\n"
                     "pelcheck ended with status 0"),
            std::string::npos)
      << log;
  const std::string bulletin = ReadFile(work / "bbs/LASTCALL.BBS");
  EXPECT_NE(bulletin.find("Carol White"), std::string::npos) << bulletin;
  EXPECT_NE(bulletin.find("Total Calls Tracked:  1 "), std::string::npos) << bulletin;
  EXPECT_EQ(fs::file_size(work / "bbs/peltemp.all"), 130u);
  EXPECT_FALSE(FileExists(work / "bbs/run-demo.sh"));
}

// The installed unit template names the installed pelwatch and passes
// systemd's own check (run against the installed tree: the program it
// starts and the manual page it names).
TEST_F(InstallTest, TheServiceTemplatePassesSystemdsCheck) {
  ASSERT_EQ(std::system("command -v systemd-analyze >/dev/null"), 0)
      << "systemd-analyze is needed for this test (Debian package systemd)";
  std::string unit = ReadFile(Root() + "/" + kDocDir + "/pelwatch.service");
  for (const char* line : {"\nUser=", "\nGroup=", "\nRestart=on-failure\n", "\nKillMode=mixed\n",
                           "\nExecReload=/bin/kill -HUP $MAINPID\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
  const std::string exec = "\nExecStart=" + kPrefix + "/bin/pelwatch ";
  const size_t at = unit.find(exec);
  ASSERT_NE(at, std::string::npos) << unit;
  unit.replace(at, exec.size(), "\nExecStart=" + Root() + kPrefix + "/bin/pelwatch ");
  ScratchDir dir;
  WriteFile(dir / "pelwatch.service", unit);
  std::string log;
  const int status = Shell(dir,
                           "cd '" + dir.path() + "' && MANPATH='" + Root() + kPrefix +
                               "/share/man' systemd-analyze verify ./pelwatch.service",
                           &log);
  EXPECT_EQ(status, 0) << log;
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace pel::test
