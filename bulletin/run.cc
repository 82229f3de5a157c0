/*
 * Carries one run from the arguments to the exit status: it splits the command line, reads the
 * configuration, then either dumps it or builds the bulletin and trims the history. Progress is
 * kept in the BulletinState shared with the error handler, so status_message has to be set before
 * the step whose failure it describes.
 */
#include "bulletin/run.h"

#include <string>

#include "bulletin/bulletin.h"
#include "bulletin/trim.h"
#include "common/cli.h"
#include "common/config.h"
#include "common/datetime.h"
#include "common/errors.h"

namespace pel::bulletin {

int RunBulletin(Console& console, BulletinState& state, const std::vector<std::string>& args) {
  Screen& screen = console.screen();
  screen.Clear();
  const float start_time = SecondsSinceMidnight();
  state.status_message = kStatusFiles;

  std::string tail;
  for (size_t i = 0; i < args.size(); ++i) tail += (i > 0 ? " " : "") + args[i];
  const std::string command = UpperCommandLine(tail);
  const CommandParts parts = SplitCommandLine(command);
  state.node_text = parts.node_text;
  if (parts.config_name.empty()) {
    UsageHint(console.program(), "no configuration file and node given");
    Raise(kErrBadFileName, "no \"/\" in the command line");
  }
  ReadConfigFile(parts.config_name, &state.config);
  const ConfigValues& config = state.config;

  // The dump precedes the number check, so a configuration with a bad HowManyDaily can still be
  // shown.
  if (IsDebugRun(command)) {
    screen.Clear();
    ShowConfigDump(screen, config, parts.node_text, kMergeModule);
    return kExitNormal;
  }
  if (!config.how_many_daily_is_number) {
    PelError error(kErrTypeMismatch, "holds no number, so the history is not trimmed");
    error.set_item("HowManyDaily, item 19");
    throw error;
  }

  screen.Clear();
  state.status_message = kStatusTerminating;
  const float record_count = BuildBulletin(config, console);
  // The trim follows the bulletin, which therefore still lists every record. With HowManyDaily
  // 100, a history of 101 records is trimmed and one of 100 is left alone.
  if (record_count > config.how_many_daily) TrimHistory(config, record_count, console);
  state.status_message = kStatusNormal;
  state.elapsed = SecondsSinceMidnight() - start_time;
  return EndNormally(console, state);
}

}  // namespace pel::bulletin
