/*
 * Carries a program from main to its own code and writes its plain text output. ProgramMain sets
 * up the signals, answers a standard option itself or else calls `run`. Text for both streams goes
 * through WriteAll; a failure on standard output becomes an error line and an exit status, while
 * one on stderr is dropped, there being nowhere left to tell it.
 */
#include "base/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/os_errors.h"
#include "base/platform.h"
#include "base/strings.h"

namespace pel {
namespace {

bool IsStandardOption(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "--version";
}

}  // namespace

std::string_view SuiteVersion() { return PEL_VERSION; }
std::string_view BuildDate() { return PEL_BUILD_DATE; }

std::string VersionText(std::string_view program) {
  return std::string(program) + " (Pellomar last-callers suite) " + std::string(SuiteVersion()) +
         "\nbuilt " + std::string(BuildDate()) +
         "\n" PEL_COPYRIGHT
         "\nMIT License: there is NO WARRANTY, to the extent permitted by law.\n";
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

// Argument boundaries are lost: {"a b", "c"} and {"a", "b c"} both give "a b c".
std::string CommandTail(const std::vector<std::string>& args) {
  std::string tail;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail.push_back(' ');
    tail += args[i];
  }
  return tail;
}

std::optional<int> StandardOptions(const ProgramInfo& info, const std::vector<std::string>& args) {
  const std::string* option = nullptr;
  if (info.help_anywhere) {
    // The first match wins, so "--version --help" prints the version. After "--" the words belong
    // to the program.
    for (const std::string& arg : args) {
      if (arg == "--") break;
      if (IsStandardOption(arg)) {
        option = &arg;
        break;
      }
    }
  } else if (args.size() == 1 && IsStandardOption(args[0])) {
    // `option` points into `args`, which outlives its use here.
    option = &args[0];
  }
  if (option == nullptr) return std::nullopt;
  if (*option == "--version") return WriteStandardOutput(info.name, VersionText(info.name));
  return WriteStandardOutput(info.name, info.help);
}

int ProgramMain(const ProgramInfo& info, int argc, char** argv,
                const std::function<int(const std::vector<std::string>&)>& run) {
  // Must come before any output: with SIGPIPE at its default, a closed pipe would kill the program
  // before WriteStandardOutput could see EPIPE.
  PrepareProcessSignals();
  const std::vector<std::string> args = Arguments(argc, argv);
  if (std::optional<int> status = StandardOptions(info, args)) return *status;
  return run(args);
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this, a write that makes no progress would loop forever.
    if (n == 0) return EIO;
    // A write may take only part of the bytes; the rest goes out in the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int WriteStandardOutput(std::string_view program, std::string_view bytes) {
  const int err = WriteAll(STDOUT_FILENO, bytes);
  if (err == 0 || err == EPIPE) return kExitNormal;
  WriteFailureLine(program, err);
  return kExitError;
}

void WriteFailureLine(std::string_view program, int err) {
  ErrorLine(program, "",
            DescribeError(ErrorNumberForErrno(err, "."), "standard output", std::strerror(err)));
}

std::string UsageHintText(std::string_view program, std::string_view what) {
  // The newline is added after the control bytes are replaced, so it survives while one inside
  // `what` cannot split the line.
  return ControlsAsQuestionMarks(std::string(program) + ": " + std::string(what) + "; try '" +
                                 std::string(program) + " --help'") +
         "\n";
}

void UsageHint(std::string_view program, std::string_view what) {
  WriteAll(STDERR_FILENO, UsageHintText(program, what));
}

std::string ErrorLineText(std::string_view program, std::string_view node,
                          std::string_view message) {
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
  WriteAll(STDERR_FILENO, ErrorLineText(program, node, message));
}

}  // namespace pel
