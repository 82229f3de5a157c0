// pelwatch's command line: the options, then one CONFIGFILE/NODE argument
// per node, each as pellog takes it.
#ifndef PEL_WATCHER_OPTIONS_H_
#define PEL_WATCHER_OPTIONS_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pel::watcher {

using Milliseconds = std::chrono::milliseconds;

struct WatchOptions {
  Milliseconds settle{2000};         // --settle: quiet time after a change
  std::optional<Milliseconds> poll;  // --poll: poll every log at this interval
  Milliseconds retry{5000};          // --retry: first wait after a failed run
  bool once = false;                 // --once: the start-up pass only
  std::string then;                  // --then: run after each successful run
  bool then_shell = false;           // --then-shell: `then` is a shell command
  std::vector<std::string> nodes;    // CONFIGFILE/NODE, as given
};

// The options, or the reason the command line is wrong (`error`).
struct ParsedOptions {
  WatchOptions options;
  std::string error;
};
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// Seconds as the options take them ("2", "0.25"): whole milliseconds from
// `least` to one hour; none otherwise.
std::optional<Milliseconds> ParseSeconds(const std::string& text, Milliseconds least);

}  // namespace pel::watcher

#endif  // PEL_WATCHER_OPTIONS_H_
