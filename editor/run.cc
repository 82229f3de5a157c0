#include "editor/run.h"

#include "base/cli.h"
#include "editor/browser.h"
#include "editor/state.h"
#include "editor/stats.h"
#include "node/config.h"

namespace pel::editor {
namespace {

// The nine connect speeds of the statistics, in report order.
constexpr std::array<std::string_view, 9> kSpeeds = {"300",  "1200",  "2400",  "4800", "7200",
                                                     "9600", "12000", "14400", "16800"};

[[noreturn]] void ShowUsage(Console& console) {
  Screen& s = console.screen();  // cleared by start-up just before
  s.PrintLine("No File Entered:");
  s.PrintLine("Proper Syntax - pelMEND ALL OR pelMEND stats");
  s.PrintLine("");
  UsageHint(console.program(), "the command line is ALL or STATS");
  throw ProgramExit{kExitUsage};
}

}  // namespace

void RunEditor(Console& console, const std::vector<std::string>& args) {
  const std::string word = UpperCommandLine(CommandTail(args));
  for (;;) {  // one pass per start-up; a restart goes round again
    EditorState state(console);
    Screen& s = console.screen();
    UseNormalColours(s);
    for (size_t i = 0; i < kSpeeds.size(); ++i) state.speed_table[i] = std::string(kSpeeds[i]);
    s.Clear();
    if (word != "STATS" && word != "ALL") ShowUsage(console);
    state.file_suffix = "ALL";
    if (word == "STATS") {
      const HistoryStats stats = PackHistory(state);
      ShowStatistics(state, stats);
    }
    OpenHistory(state);
    state.record_count = state.history.RecordCount();
    state.current_record = 1;
    BrowseHistory(state);  // returns for a restart
  }
}

}  // namespace pel::editor
