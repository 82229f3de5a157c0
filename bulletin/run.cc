/*
 * Runs the bulletin builder from command line to exit status. RunBulletinProgram sets up the
 * console, state and error handler, then RunBulletin reads the configuration, settles every reason
 * to stop that it can see there, and only then builds the bulletin and trims the history. The
 * handler holds a reference to the same state, so what RunBulletin has stored by the time an error
 * leaves it is what the report shows.
 */
#include "bulletin/run.h"

#include <string>

#include "base/cli.h"
#include "base/errors.h"
#include "base/strings.h"
#include "bulletin/bulletin.h"
#include "bulletin/handler.h"
#include "bulletin/trim.h"
#include "node/config.h"
#include "node/config_names.h"
#include "node/config_notices.h"
#include "text/datetime.h"
#include "text/number_text.h"

namespace pel::bulletin {

int RunBulletin(Console& console, BulletinState& state, const std::vector<std::string>& args) {
  Screen& screen = console.screen();
  screen.Clear();
  const float start_time = SecondsSinceMidnight();
  state.status_message = kStatusFiles;

  const std::string command = UpperCommandLine(CommandTail(args));
  const CommandParts parts = SplitCommandLine(command);
  state.node_text = parts.node_text;
  // The hint alone does not stop the run; only an empty configuration name does, just below.
  if (const std::string missing = MissingFromCommandLine(command); !missing.empty()) {
    console.StderrLine(UsageHintText(console.program(), missing));
  }
  if (parts.config_name.empty()) Raise(kErrBadFileName, "no \"/\" in the command line");
  ConfigReading reading;
  ReadConfigFile(parts.config_name, &state.config, &reading);
  const ConfigValues& config = state.config;
  const bool debug = IsDebugRun(command);
  // The text as read is kept beside the parsed value, because the value alone cannot show that
  // something followed the number, as in "12abc".
  const std::string& how_many = reading.item(19).text;
  const bool how_many_whole = IsWhollyNumber(how_many);

  for (const ConfigNotice& notice : RunWarnings(config, reading)) {
    // Outside a dump, a HowManyDaily that is not wholly a number is this
    // run's error below.
    if (!debug && notice.item == 19 && notice.kind == ConfigNotice::Kind::kNumberWithMore) continue;
    console.StderrLine(
        WarningLineText(console.program(), parts.node_text, RunWarningText(reading, notice)));
  }
  if (debug) {
    screen.Clear();
    ShowConfigDump(screen, config, parts.node_text, kMergeModule);
    return kExitNormal;
  }
  RequireUsableNames(config);
  // Comes after the DEBUG return, so a dump still works with a faulty item, and before
  // BuildBulletin, the first step that writes.
  if (!how_many_whole) {
    PelError error(
        kErrTypeMismatch,
        QuotedSafely(how_many) +
            (config.how_many_daily_is_number ? " holds more than a number" : " holds no number") +
            ", so the history is not trimmed");
    error.set_item("HowManyDaily, item 19");
    throw error;
  }

  screen.Clear();
  // Set before the work starts, so an error thrown while building or trimming is reported with
  // this message and not the file message from start-up.
  state.status_message = kStatusTerminating;
  const float record_count = BuildBulletin(config, console);
  // Strictly greater: with HowManyDaily 100, a count of 101 trims and a count of 100 leaves the
  // history alone.
  if (record_count > config.how_many_daily) TrimHistory(config, record_count, console);
  state.status_message = kStatusNormal;
  state.elapsed = SecondsSinceMidnight() - start_time;
  return EndNormally(console, state);
}

namespace {

// Lines as they may reach a terminal: whole lines, control bytes but the
// line ends as "?".
std::string WholeSafeLines(std::string_view text) {
  // The text must not be empty, since back() below needs a last character; the caller checks that
  // first.
  std::string lines(text);
  for (char& c : lines) {
    if (c != '\n' && IsControlByte(static_cast<unsigned char>(c))) c = '?';
  }
  if (lines.back() != '\n') lines.push_back('\n');
  return lines;
}

}  // namespace

int RunBulletinProgram(const std::vector<std::string>& args, std::string_view held_stderr) {
  std::unique_ptr<Console> console = Console::ForProcess(std::string(kProgramName));
  if (!held_stderr.empty()) console->StderrLine(WholeSafeLines(held_stderr));
  BulletinState state;
  BulletinHandler handler(*console, state);
  // Declared last and so destroyed first: the handler is uninstalled before it, the state and the
  // console it refers to are gone.
  ScopedErrorHandler installed(&handler);
  return RunProgram(*console, [&] { return RunBulletin(*console, state, args); });
}

}  // namespace pel::bulletin
