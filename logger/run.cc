#include "logger/run.h"

#include <string>

#include "base/cli.h"
#include "base/platform.h"
#include "base/strings.h"
#include "bulletin/run.h"
#include "history/history.h"
#include "history/journal.h"
#include "history/node_turn.h"
#include "logger/catch_up.h"
#include "logger/recorder.h"
#include "logger/scanner.h"
#include "node/config_names.h"
#include "node/config_notices.h"
#include "text/datetime.h"
#include "text/number_text.h"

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
  screen.PrintLine("Caller Utility Active - Version  " + ScreenVersionText() + " - Limiting" +
                   NumberPrintForm(config.LimitNumber()) + "Callers");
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
  screen.PrintLine("Total Running Time: " + FormatField("###.##", elapsed_seconds) + " Seconds");
  screen.MoveCursor(5, 1);
  screen.PrintLine(status_message);
  screen.MoveCursor(12, 1);
  screen.PrintLine("Thanks For Using `Pellomar' Version " + ScreenVersionText());
  screen.MoveCursor(23, 1);
}

int StartBulletinBuilder(Console& console, const std::vector<std::string>& args) {
  // Lines held back from this screen are written by the bulletin builder
  // when it is done painting, so that its first paint does not wipe them.
  std::string held = console.TakeHeldStderr();
  console.Finish();
  return bulletin::RunBulletinProgram(args, held);
}

int RunLogger(Console& console, LoggerState& state, const std::vector<std::string>& args,
              const HandOver& hand_over) {
  Screen& screen = console.screen();
  const float start = SecondsSinceMidnight();
  screen.Clear();

  // `--catch-up` first: every call newer than the node's last record, not
  // the newest alone. The rest of the arguments are the usual ones, and the
  // hand-over passes them on without it.
  const bool catch_up = !args.empty() && args.front() == kCatchUpOption;
  const std::vector<std::string> run_args(args.begin() + (catch_up ? 1 : 0), args.end());
  const std::string command_line = UpperCommandLine(CommandTail(run_args));
  if (command_line.empty()) {
    ShowUsage(screen);
    console.StderrLine(UsageHintText(console.program(), "no configuration file and node given"));
    return kExitUsage;
  }

  const CommandParts parts = SplitCommandLine(command_line);
  state.node_text = parts.node_text;
  if (const std::string missing = MissingFromCommandLine(command_line); !missing.empty()) {
    console.StderrLine(UsageHintText(console.program(), missing));
  }
  ConfigReading reading;
  ReadConfigFile(parts.config_name, &state.config, &reading);
  const ConfigValues& config = state.config;
  state.status_message = std::string(kStatusSomethingWrong);
  for (const ConfigNotice& notice : RunWarnings(config, reading)) {
    console.StderrLine(
        WarningLineText(console.program(), parts.node_text, RunWarningText(reading, notice)));
  }

  if (IsDebugRun(command_line)) {
    screen.Clear();
    ShowConfigDump(screen, config, parts.node_text, kLoggerModule);
    return kExitNormal;
  }

  RequireUsableNames(config);
  ShowStatusScreen(screen, config);
  console.Refresh();
  CallerLogSeen caller_log;
  const std::optional<CallSummary> call = ScanCallerLog(config, parts.node_text, &caller_log);
  if (caller_log.created || caller_log.length == 0) {
    console.StderrLine(WarningLineText(
        console.program(), parts.node_text,
        PathFromTheRoot(caller_log.path) + " (CallerFile, item 4) " +
            (caller_log.created ? "did not exist: created it empty" : "is empty") +
            ", so no call is recorded until the BBS writes its caller log there; check that "
            "CallerFile " +
            QuotedSafely(config.caller_file) + " is the caller log's name without the node"));
  }
  // A catch-up shows each call it records as it records it.
  if (call && !catch_up) PaintCall(console, state, *call);
  bool duplicate = false;
  if (call || JournalPresent(JournalName(config.work_path, parts.node_text))) {
    // Another run of the node (an event fired twice, a second watcher) goes
    // first or waits; calls an earlier run accepted reach the node history
    // first, so the duplicate test sees them. A catch-up holds the turn for
    // its whole pass, so a run of the node in between cannot record the
    // newest call ahead of the older ones the pass still has to record.
    NodeTurn turn(config.work_path, parts.node_text);
    if (call && catch_up) {
      duplicate = CatchUp(console, state, turn) == RecordOutcome::kDuplicate;
    } else if (call) {
      duplicate = RecordCall(state, *call, turn) == RecordOutcome::kDuplicate;
    }
    SettleAllHistory(turn.journal(), AllHistoryName(config.work_path));
    turn.Release();
  }
  if (!duplicate) state.status_message = std::string(kStatusNormal);

  const float elapsed = SecondsSinceMidnight() - start;
  ShowClosingScreen(screen, elapsed, state.status_message);
  return hand_over(console, run_args);
}

}  // namespace pel::logger
