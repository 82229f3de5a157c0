// Runs whose interruption at any instant must leave known files: the logger
// recording one call, the bulletin builder with a trim due, and the editor's
// pack. A Scenario says how to lay out its starting folder, which program to
// run there, and for each file the contents allowed after an interrupted run
// and, for each of those, after the next normal run. The expected bytes come
// from clean runs in a copy of the folder (the clock is frozen), checked
// against the records the kit says the logger writes.
//
// Assess runs the next normal run after an interrupted one and returns what
// is wrong, in words a report can show; empty when all is well.
#ifndef PEL_TESTS_SUPPORT_SCENARIO_H_
#define PEL_TESTS_SUPPORT_SCENARIO_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/proc.h"

namespace pel::test {

// File (relative to the folder) -> name of its content; kAbsent for none.
using FileState = std::map<std::string, std::string>;
inline constexpr const char* kAbsent = "absent";

struct Scenario {
  std::string title;    // "pellog", "pelmerge trim", ...
  std::string program;  // the program run
  std::vector<std::string> args;
  std::string cwd;  // relative to the folder, "" for the folder itself
  // Lays out the starting folder in an existing empty directory.
  std::function<void(const std::string& dir)> build;
  // Named contents the states refer to.
  std::map<std::string, std::string> contents;
  // Allowed (after the interrupted run, after the next normal run) pairs.
  std::vector<std::pair<FileState, FileState>> outcomes;
  // The bulletin's copy: gone after any run that failed without being killed,
  // and after every normal run.
  std::string bulletin_copy;
  // Files whose permission bits must stay as the starting folder has them.
  std::map<std::string, mode_t> modes;
  // Record bytes -> a short label, to show a history in a report.
  std::map<std::string, std::string> record_labels;

  Launch LaunchIn(const std::string& dir) const;
};

// How a run was interrupted.
enum class Interruption {
  kKilled,  // SIGKILL: anything may be left behind
  kFailed,  // a failed system call, a full disk, a file-size limit: the
            // program must end through its handler (status 0, 2 or 3)
};

struct Assessment {
  std::vector<std::string> problems;
  std::string left;  // what the interrupted run left, for reports
};

// Checks what the interrupted run `faulted` left in `dir`, then runs the
// next normal run there and checks again. `syscall` is the failed system
// call, if any ("unlink" excuses a bulletin copy left behind).
Assessment Assess(const Scenario& s, const std::string& dir, const Outcome& faulted,
                  Interruption kind, const std::string& syscall = "");

// The folder's watched files in words ("work/peltemp.all=HA+C, ...").
std::string Describe(const Scenario& s, const std::string& dir);

// Small folders for the strace cases, where every system call is a case;
// larger ones, whose appends and copies cross page boundaries (4096 bytes),
// for the full-disk and size-limit cases.
enum class Size { kSmall, kLarge };

// The scenarios by name:
//  "Logger"           existing histories and bulletin; the call is new
//  "LoggerFirstCall"  nothing recorded yet
//  "LoggerUpgrade"    the previous version's pending file, and a new call
//  "LoggerCatchUp"    pellog --catch-up with three calls newer than the last record
//  "Merge"            a bulletin and a trim (12 to 8 records; large: 100 to 70)
//  "Pack"             every third record blanked (12 records; large: 99)
// Each runs its clean runs while it is made, and throws std::runtime_error
// when a clean run does not give what the kit expects.
Scenario ScenarioNamed(std::string_view name, Size size);
inline constexpr std::string_view kScenarioNames[] = {
    "Logger", "LoggerFirstCall", "LoggerUpgrade", "LoggerCatchUp", "Merge", "Pack"};

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_SCENARIO_H_
