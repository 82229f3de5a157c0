#include "base/cli.h"

#include <unistd.h>

#include <cstdio>

#include "base/strings.h"

namespace pel {
namespace {

void WriteTo(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string_view SuiteVersion() { return PEL_VERSION; }
std::string_view BuildDate() { return PEL_BUILD_DATE; }

std::string VersionText(std::string_view program) {
  return std::string(program) + " (Pellomar last-callers suite) " + std::string(SuiteVersion()) +
         "\nbuilt " + std::string(BuildDate()) + "\n" PEL_COPYRIGHT
         "\nMIT License: there is NO WARRANTY, to the extent permitted by law.\n";
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::optional<int> StandardOptions(const ProgramInfo& info, const std::vector<std::string>& args) {
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--help" || args[0] == "-h") {
    WriteTo(1, std::string(info.help));
    return 0;
  }
  if (args[0] == "--version") {
    WriteTo(1, VersionText(info.name));
    return 0;
  }
  return std::nullopt;
}

std::string UsageHintText(std::string_view program, std::string_view what) {
  return std::string(program) + ": " + std::string(what) + "; try '" + std::string(program) +
         " --help'\n";
}

void UsageHint(std::string_view program, std::string_view what) {
  WriteTo(2, UsageHintText(program, what));
}

std::string ErrorLineText(std::string_view program, std::string_view node, std::string_view message) {
  std::string line(program);
  line += ": ";
  if (!node.empty()) line += "node " + std::string(node) + ": ";
  line += message;
  return ControlsAsQuestionMarks(line) + "\n";
}

std::string WarningLineText(std::string_view program, std::string_view node,
                            std::string_view message) {
  return ErrorLineText(program, node, "warning: " + std::string(message));
}

void ErrorLine(std::string_view program, std::string_view node, std::string_view message) {
  WriteTo(2, ErrorLineText(program, node, message));
}

}  // namespace pel
