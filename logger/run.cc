#include "logger/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "logger/recorder.h"
#include "logger/scanner.h"

namespace pel::logger {

void ShowUsage(Screen& screen) {
  screen.Bell();
  screen.MoveCursor(12, 1);
  for (std::string_view line : {"Proper Syntax: PELLOMAR pelcfg.x/x", "", "x = Node Number", "",
                                "No Node Specified, Aborting!", ""}) {
    screen.PrintLine(line);
  }
}

void ShowStatusScreen(Screen& screen, const ConfigValues& config) {
  screen.MoveCursor(8, 5);
  screen.PrintLine("Caller Utility Active - Version  " + std::string(kVersionText) +
                   " - Limiting" + NumberPrintForm(config.LimitNumber()) + "Callers");
  screen.MoveCursor(11, 8);
  screen.PrintLine("Excluding: ");
  for (size_t i = 0; i < config.excludes.size(); ++i) {
    screen.MoveCursor(11 + static_cast<int>(i), 20);
    screen.PrintLine(config.excludes[i]);
  }
  screen.MoveCursor(18, 8);
  screen.PrintLine("ESCape To Abort...");
  const std::string& stat = config.stat;
  screen.MoveCursor(20, 8);
  screen.PrintLine("Date/Time Of Configuration File: " +
                   (stat.size() > 20 ? stat.substr(stat.size() - 20) : stat));
  screen.MoveCursor(2, 2);
  screen.PrintLine(kColumnHeader);
}

void ShowClosingScreen(Screen& screen, float elapsed_seconds, std::string_view status_message) {
  screen.Clear();
  screen.MoveCursor(1, 1);
  screen.PrintLine("Total Running Time: " + FormatField("###.##", elapsed_seconds) + " Seconds");
  screen.MoveCursor(5, 1);
  screen.PrintLine(status_message);
  screen.MoveCursor(12, 1);
  screen.PrintLine("Thanks For Using `Pellomar' Version " + std::string(kVersionText));
  screen.MoveCursor(23, 1);
}

std::string BulletinBuilderPath() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) Raise(kErrFileNotFound, "/proc/self/exe");
  std::string self(buffer.data(), static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/pelmerge";
}

namespace {

[[noreturn]] void HandOver(Console& console, int argc, char** argv) {
  const std::string path = BulletinBuilderPath();
  // Checked before the console is finished, so that the report of a missing
  // program still reaches the screen; only a regular file can be started.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) {
    Raise(kErrFileNotFound, path);
  }
  std::vector<char*> args;
  args.push_back(const_cast<char*>(path.c_str()));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  console.Finish();
  execv(path.c_str(), args.data());
  Raise(kErrFileNotFound, path);
}

}  // namespace

int RunLogger(Console& console, LoggerState& state, int argc, char** argv) {
  Screen& screen = console.screen();
  const float start = SecondsSinceMidnight();
  screen.Clear();
  screen.Clear();  // the handler is in place and the table loaded

  const std::string command_line = UpperCommandLine(CommandTail(argc, argv));
  if (command_line.empty()) {
    ShowUsage(screen);
    return kExitUsage;
  }

  const CommandParts parts = SplitCommandLine(command_line);
  ReadConfigFile(parts.config_name, &state.config);
  const ConfigValues& config = state.config;
  state.status_message = std::string(kStatusSomethingWrong);

  if (IsDebugRun(command_line)) {
    screen.Clear();
    ShowConfigDump(screen, config, parts.node_text, kLoggerModule);
    return kExitNormal;
  }

  ShowStatusScreen(screen, config);
  console.Refresh();
  if (IsOn(config.peform_pel_daily)) FlushPendingCalls(config, parts.node_text);

  bool duplicate = false;
  if (std::optional<CallSummary> call = ScanCallerLog(config, parts.node_text)) {
    duplicate = RecordCall(console, state, *call, parts.node_text, config) ==
                RecordOutcome::kDuplicate;
  }
  if (!duplicate) state.status_message = std::string(kStatusNormal);

  const float elapsed = SecondsSinceMidnight() - start;
  ShowClosingScreen(screen, elapsed, state.status_message);
  HandOver(console, argc, argv);
}

}  // namespace pel::logger
