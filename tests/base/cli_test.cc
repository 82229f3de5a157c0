// What the programs give a Linux user besides their screens: --help and
// --version, a hint after a wrong command line, and a line on stderr that
// names the file, its configuration item and the system's reason.
#include "base/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "files/shared_file.h"
#include "history/history.h"
#include "tests/support/config_file.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

RunResult RunIn(const std::string& program, std::vector<std::string> args,
                const std::string& cwd = "", std::map<std::string, std::string> env = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  options.env = std::move(env);
  return RunProgram(program, options);
}

TEST(CommandLines, HelpAndVersion) {
  for (const std::string program : {"pellog", "pelmerge", "pelmend", "pelcheck"}) {
    SCOPED_TRACE(program);
    for (const char* option : {"--help", "-h"}) {
      RunResult r = RunIn(program, {option});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.rfind("usage: " + program + " ", 0), 0u) << r.out;
      for (const char* part : {"Environment:", "Exit status:", "130", "(1)"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
      }
      EXPECT_EQ(r.err, "");
    }
    RunResult v = RunIn(program, {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind(program + " (Pellomar last-callers suite) 5.8\nbuilt ", 0), 0u) << v.out;
    // Only as the whole command line: otherwise the words are the program's.
    EXPECT_NE(RunIn(program, {"--help", "x"}).status, 0);
  }
}

// StandardOptions in a child whose stdout is `out` (a path, or "pipe" for a
// pipe whose reader has gone) and whose stderr is the file `err`: the status.
int StandardOptionsTo(const ProgramInfo& info, const std::vector<std::string>& args,
                      const std::string& out, const std::string& err) {
  return RunInChild([&] {
    std::signal(SIGPIPE, SIG_IGN);
    int fd = -1;
    if (out == "pipe") {
      int ends[2];
      if (::pipe(ends) != 0) return 99;
      ::close(ends[0]);
      fd = ends[1];
    } else {
      fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || err_fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(err_fd, 2) < 0) return 99;
    return StandardOptions(info, args).value_or(98);
  });
}

// The standard options of every program: the whole command line, or
// anywhere before "--" for a program that says so; a text that cannot be
// written is an error of its own, a reader that left early is none.
TEST(CommandLines, StandardOptionsAndTheirOutput) {
  ScratchDir dir;
  const std::string out = dir / "out", err = dir / "err";
  ProgramInfo info{"pelx", "usage: pelx FILE\n"};
  EXPECT_EQ(StandardOptionsTo(info, {"--json", "--help"}, out, err), 98);
  info.help_anywhere = true;
  EXPECT_EQ(StandardOptionsTo(info, {"--json", "--help", "x"}, out, err), 0);
  EXPECT_EQ(ReadFile(out), "usage: pelx FILE\n");
  EXPECT_EQ(StandardOptionsTo(info, {"x", "--", "--help"}, out, err), 98);
  EXPECT_EQ(StandardOptionsTo(info, {"-h"}, "/dev/full", err), kExitError);
  EXPECT_EQ(ReadFile(err), "pelx: 61 Disk Full: standard output: No space left on device\n");
  EXPECT_EQ(StandardOptionsTo(info, {"--version"}, "pipe", err), 0);
  EXPECT_EQ(ReadFile(err), "");
}

TEST(CommandLines, TheHintShowsTheCommandLineSafely) {
  EXPECT_EQ(UsageHintText("pelcheck", "unknown option '--\x1b[2J'"),
            "pelcheck: unknown option '--?[2J'; try 'pelcheck --help'\n");
}

// A node whose HeaderFile is `header`.
std::string Config(const std::string& header) {
  ConfigFile config;
  config.header_file = Quoted(header);
  return config.Text();
}

TEST(ErrorLines, ShowTheFileNameSafely) {
  // Bytes from the configuration are shown safely.
  ScratchDir dir;
  WriteFile(dir / "PELCFG.1", Config("HE\x1b[2JAD.TXT"));
  WriteFile(dir / "FOOTER.TXT", "f\r\n");
  RunResult r = RunIn("pelmerge", {"PELCFG.1/1"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("HE?[2JAD.TXT (HeaderFile, item 22)"), std::string::npos) << r.err;
}

TEST(ErrorLines, TextOfTheLine) {
  EXPECT_EQ(ErrorLineText("pellog", "1", "53 File NOT Found: x"),
            "pellog: node 1: 53 File NOT Found: x\n");
  EXPECT_EQ(ErrorLineText("pelmend", "", "70 Permission Denied"),
            "pelmend: 70 Permission Denied\n");
  // clang-format off
  EXPECT_EQ(ErrorLineText("pellog", "1\x1b", "a\x07" "b"), "pellog: node 1?: a?b\n");
  // clang-format on
}

}  // namespace
}  // namespace pel::test
