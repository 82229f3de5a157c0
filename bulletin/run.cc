#include "bulletin/run.h"

#include <string>

#include "bulletin/bulletin.h"
#include "bulletin/handler.h"
#include "bulletin/trim.h"
#include "common/config.h"
#include "common/errors.h"
#include "common/text.h"

namespace pel::bulletin {

int RunPelMerge(Console& console, std::string_view command_line) {
  Screen& screen = console.screen();
  MergeRunState state;
  MergeHandler handler(console, state);

  screen.Clear();
  float start_time = SecondsSinceMidnight();
  InstallErrorHandler(&handler);
  state.status_message = kStatusFiles;

  const std::string command(command_line);
  int status = RunProgram(console, [&]() -> int {
    screen.Clear();
    CommandParts parts = SplitCommandLine(command);
    if (parts.config_name.empty()) Raise(kErrBadFileName, "no \"/\" in the command line");
    ReadConfigFile(parts.config_name, &state.config);

    if (IsDebugRun(command)) {
      screen.Clear();
      ShowConfigDump(screen, state.config, parts.node_text, kMergeModule);
      return kExitNormal;
    }

    screen.Clear();
    state.status_message = kStatusTerminating;
    float record_count = BuildBulletin(state.config, console);
    if (record_count > state.config.how_many_daily) {
      TrimHistory(state.config, record_count, console);
    }
    state.status_message = kStatusNormal;
    state.elapsed = SecondsSinceMidnight() - start_time;
    return handler.Report(PelError(0));
  });
  InstallErrorHandler(nullptr);
  return status;
}

}  // namespace pel::bulletin
