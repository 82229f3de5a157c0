// `cmake --install` of the build the tests run from, into a scratch DESTDIR:
// the tree holds the suite's files and nothing else, each where a Linux
// package puts it, passes the checks a distribution makes of a package, the
// demo runs from the installed tree, and the uninstall removes exactly what
// was installed.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
  // clang-format off
  for (const char* program :
       {"pellog", "pelmerge", "pelmend", "pelview", "pelcheck", "pelwatch"}) {
    // clang-format on
    tree["usr/bin/" + std::string(program)] = "";
  }
  for (const std::string& page : SourceFiles("docs/man", ".1")) {
    tree["usr/share/man/man1/" + page] = src + "/docs/man/" + page;
  }
  for (const std::string& page : SourceFiles("docs/man", ".5")) {
    tree["usr/share/man/man5/" + page] = src + "/docs/man/" + page;
  }
  tree[kDocDir + "/copyright"] = src + "/LICENSE";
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

// Installs the build under `root` (DESTDIR); the status, the output in `log`.
int Install(const ScratchDir& dir, const std::string& root, std::string* log) {
  return Shell(dir,
               "DESTDIR='" + root + "' '" + CmakeOfBuild() + "' --install '" + BuildDir() +
                   "' --prefix " + kPrefix,
               log);
}

// The files (and links) under `root`, relative to it.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// The line of LICENSE that begins with "Copyright ".
std::string CopyrightLine() {
  std::istringstream license(ReadFile(std::string(PEL_SOURCE_DIR) + "/LICENSE"));
  for (std::string line; std::getline(license, line);) {
    if (line.rfind("Copyright ", 0) == 0) return line;
  }
  return "";
}

class InstallTest : public ::testing::Test {
 protected:
  // One installation for all the cases: it copies the built programs.
  static void SetUpTestSuite() {
    dest_ = new ScratchDir;
    status_ = Install(*dest_, dest_->path() + "/root", &log_);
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
  const std::set<std::string> installed = FilesUnder(Root());
  std::set<std::string> expected;
  for (const auto& [path, source] : ExpectedTree()) expected.insert(path);
  EXPECT_EQ(installed, expected);
  // The pages the programs' --help texts name, whatever the folder holds.
  for (const char* page : {"man1/pellog.1", "man1/pelmerge.1", "man1/pelmend.1", "man1/pelview.1",
                           "man1/pelcheck.1", "man1/pelwatch.1", "man5/pelcfg.5"}) {
    EXPECT_TRUE(installed.count("usr/share/man/" + std::string(page))) << page;
  }
}

// Only the programs are executable (nothing under share/, the demo script
// included), and nothing is writable but by its owner.
TEST_F(InstallTest, OnlyTheProgramsAreExecutable) {
  for (const auto& [path, source] : ExpectedTree()) {
    EXPECT_EQ(IsExecutable(Root() + "/" + path), source.empty()) << path;
    const fs::perms perms = fs::status(Root() + "/" + path).permissions();
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << path;
  }
}

// The installed manual pages.
std::vector<std::string> Pages(const std::string& root) {
  std::vector<std::string> pages;
  for (const auto& [path, source] : ExpectedTree()) {
    if (path.starts_with("usr/share/man/")) pages.push_back(root + "/" + path);
  }
  return pages;
}

// What a distribution asks of a package: the licence where it looks for
// it, and its copyright line in every program's --version and every page;
// a page for each program.
TEST_F(InstallTest, TheCopyrightLineIsInTheLicenceEveryVersionAndEveryPage) {
  const std::string copyright = CopyrightLine();
  ASSERT_NE(copyright, "") << "LICENSE holds no copyright line";
  EXPECT_NE(ReadFile(Root() + "/" + kDocDir + "/copyright").find(copyright), std::string::npos);
  for (const char* program : {"pellog", "pelmerge", "pelmend", "pelview"}) {
    EXPECT_TRUE(FileExists(Root() + "/usr/share/man/man1/" + program + ".1")) << program;
    RunOptions options;
    options.binary = Root() + kPrefix + "/bin/" + program;
    options.args = {"--version"};
    const RunResult r = RunProgram(program, options);
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_NE(r.out.find("\n" + copyright + "\n"), std::string::npos) << program << ": " << r.out;
  }
  const std::vector<std::string> pages = Pages(Root());
  ASSERT_FALSE(pages.empty());
  for (const std::string& page : pages) {
    EXPECT_NE(ReadFile(page).find(copyright), std::string::npos) << page;
  }
}

// Every installed page passes mandoc's lint without a single message, style
// included.
TEST_F(InstallTest, EveryPageLintsClean) {
  if (std::system("command -v mandoc >/dev/null") != 0) {
    GTEST_SKIP() << "mandoc is needed to lint the pages (Debian package mandoc)";
  }
  for (const std::string& page : Pages(Root())) {
    std::string log;
    EXPECT_EQ(Shell(*dest_, "mandoc -Tlint '" + page + "'", &log), 0) << log;
    EXPECT_EQ(log, "") << page;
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
  if (std::system("command -v systemd-analyze >/dev/null") != 0) {
    GTEST_SKIP() << "systemd-analyze is needed (Debian package systemd)";
  }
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

// The uninstall (make uninstall, the build's target "uninstall") removes the
// files the manifest lists and the suite's documentation folder, and leaves
// what other packages put in the same folders.
TEST(Uninstall, RemovesExactlyWhatWasInstalled) {
  ScratchDir dir;
  const std::string root = dir.path() + "/root";
  const std::set<std::string> others = {"usr/bin/other", "usr/share/doc/other/copyright",
                                        "usr/share/man/man1/other.1"};
  for (const std::string& file : others) {
    fs::create_directories(fs::path(root + "/" + file).parent_path());
    WriteFile(root + "/" + file, "another package's\n");
  }
  std::string log;
  ASSERT_EQ(Install(dir, root, &log), 0) << log;
  // The manifest names every installed file (under the prefix, without
  // DESTDIR), so the uninstall can find it.
  std::set<std::string> listed;
  std::istringstream manifest(ReadFile(BuildDir() + "/install_manifest.txt"));
  for (std::string line; std::getline(manifest, line);) {
    ASSERT_EQ(line.rfind(kPrefix + "/", 0), 0u) << line;
    listed.insert(line.substr(1));
  }
  std::set<std::string> expected = others;
  for (const auto& [path, source] : ExpectedTree()) expected.insert(path);
  std::set<std::string> installed = FilesUnder(root);
  EXPECT_EQ(installed, expected);
  for (const std::string& file : others) installed.erase(file);
  EXPECT_EQ(listed, installed);

  ASSERT_EQ(Shell(dir,
                  "DESTDIR='" + root + "' '" + CmakeOfBuild() + "' -DMANIFEST='" + BuildDir() +
                      "/install_manifest.txt' -DDOCDIR=share/doc/pellomar -P '" + PEL_SOURCE_DIR +
                      "/cmake/uninstall.cmake'",
                  &log),
            0)
      << log;
  EXPECT_EQ(FilesUnder(root), others) << log;
  EXPECT_FALSE(fs::exists(root + "/" + kDocDir)) << log;
  EXPECT_TRUE(fs::is_directory(root + "/usr/share/doc/other"));
}

}  // namespace
}  // namespace pel::test
