// The door of every program: what each offers a Linux user beside its
// screens (--help and --version, a hint on stderr after a wrong command
// line, one line on stderr for every run that ends through its error
// handler, a failed write to standard output told as an error), the
// arguments of main and their command tail.
#ifndef PEL_BASE_CLI_H_
#define PEL_BASE_CLI_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace pel {

// The suite's version (the project's) and the day the program was built.
std::string_view SuiteVersion();
std::string_view BuildDate();

// What --version prints: the program, the suite's version, the build date,
// the copyright line of the licence and the licence's name.
std::string VersionText(std::string_view program);

struct ProgramInfo {
  std::string_view name;  // as installed: "pellog"
  std::string_view help;  // the whole --help text
  // --help, -h or --version anywhere before a "--" wins over the rest of
  // the command line; otherwise only as the whole of it.
  bool help_anywhere = false;
};

// The arguments of main as a vector (argv[1..]).
std::vector<std::string> Arguments(int argc, char** argv);

// The command tail as the system hands it over: the arguments joined by
// single blanks, unchanged.
std::string CommandTail(const std::vector<std::string>& args);

// "--help", "-h" or "--version" as the command line (ProgramInfo): prints
// the text on stdout and returns its status (WriteStandardOutput). None for
// any other command line.
std::optional<int> StandardOptions(const ProgramInfo& info, const std::vector<std::string>& args);

// The door every program goes through from main: the signals every
// program wants (PrepareProcessSignals), the arguments, the standard
// options, then `run` with the arguments; its status is the program's.
int ProgramMain(const ProgramInfo& info, int argc, char** argv,
                const std::function<int(const std::vector<std::string>&)>& run);

// Writes all of `bytes` to `fd` (a write a signal cuts short goes on);
// returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes);
// Writes `bytes` to standard output; a reader of a pipe that has gone wants
// no more (as for cat) and is no failure. Returns the exit status: 0, or 2
// after the error line for the failed write (WriteFailureLine).
int WriteStandardOutput(std::string_view program, std::string_view bytes);
// The error line for a write to standard output that failed with `err`:
// "<program>: 61 Disk Full: standard output: No space left on device".
void WriteFailureLine(std::string_view program, int err);

// "<program>: <what>; try '<program> --help'" on stderr, and the line
// itself (for a console that holds it back from a painted screen); control
// bytes shown as "?".
void UsageHint(std::string_view program, std::string_view what);
std::string UsageHintText(std::string_view program, std::string_view what);

// "<program>: node <node>: <message>" on stderr (no node part when `node`
// is empty), control bytes shown as "?".
void ErrorLine(std::string_view program, std::string_view node, std::string_view message);
std::string ErrorLineText(std::string_view program, std::string_view node,
                          std::string_view message);
// The same line for a warning: "<program>: node <node>: warning: <message>".
std::string WarningLineText(std::string_view program, std::string_view node,
                            std::string_view message);

}  // namespace pel

#endif  // PEL_BASE_CLI_H_
