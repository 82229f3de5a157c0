// What each program offers a Linux user beside its screens: --help and
// --version, a hint on stderr after a wrong command line, and one line on
// stderr for every run that ends through its error handler.
#ifndef PEL_BASE_CLI_H_
#define PEL_BASE_CLI_H_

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
  std::string_view help;  // the whole --help text after the first line
};

// The arguments of main as a vector (argv[1..]).
std::vector<std::string> Arguments(int argc, char** argv);

// "--help", "-h" or "--version" as the whole command line: prints the text
// on stdout and returns 0. None for any other command line.
std::optional<int> StandardOptions(const ProgramInfo& info, const std::vector<std::string>& args);

// "<program>: <what>; try '<program> --help'" on stderr, and the line
// itself (for a console that holds it back from a painted screen).
void UsageHint(std::string_view program, std::string_view what);
std::string UsageHintText(std::string_view program, std::string_view what);

// "<program>: node <node>: <message>" on stderr (no node part when `node`
// is empty), control bytes shown as "?".
void ErrorLine(std::string_view program, std::string_view node, std::string_view message);
std::string ErrorLineText(std::string_view program, std::string_view node, std::string_view message);
// The same line for a warning: "<program>: node <node>: warning: <message>".
std::string WarningLineText(std::string_view program, std::string_view node,
                            std::string_view message);

}  // namespace pel

#endif  // PEL_BASE_CLI_H_
