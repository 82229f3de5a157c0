// PELVIEW's run: the command line, the file opened under the suite's sharing
// rules, and one of the renderings (render.h) or exports (export.h) written
// to standard output or into a file replaced whole (output_file.h).
//
//   pelview [--plain] [-o OUT] FILE          a display file as a caller sees it
//   pelview --html [PAGE...] [-o OUT] FILE    the display file as one HTML page
//   pelview --json|--csv [SELECT...] [-o OUT] HISTORY
//   pelview --help | -h | --version
//
// PAGE: --title TEXT, --refresh SECONDS. SELECT: --all, --raw, --node N,
// --since DATE|DURATION, --newest N, --keep-formulas (CSV). --config
// CONFIG/NODE stands for FILE or HISTORY: the node's configuration names the
// bulletin (item 27) and the history (item 26 + "peltemp.all"), and its
// board name (item 2) is the page's title; a file named as well wins.
// Options that take a value take it as the next argument or after "=".
//
// Files are opened sharing everything (deny none) and never created, so the
// nodes go on writing meanwhile; a refusal by another program's sharing mode
// is reported like any other error, without waiting. With -o the copy is
// made first (waiting for another run writing the same file), then the
// source is read, so the file replaced is as current as the source.
//
// Returns the exit status: 0 done (the usage and version texts included,
// and an output pipe closed by its reader, after which nothing more is
// written), 1 a wrong command line (a one-line hint on stderr), 2 a file
// that cannot be read or an output that cannot be written ("pelview:
// <number and text of the error table>: <file>: <reason>" on stderr).
// Writes to file descriptors 1 and 2 and reads no environment: the caller
// passes what it found.
#ifndef PEL_VIEWER_RUN_H_
#define PEL_VIEWER_RUN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "screen/charset.h"

namespace pel::viewer {

struct ViewerEnvironment {
  bool stdout_is_terminal = false;
  Charset charset = Charset::kAscii;  // from PEL_CHARSET and the locale (charset.h)
  bool no_colour = false;             // NO_COLOR set and not empty
  int threads = 1;                    // ExportOptions::threads (export.h)
  LocalTime now;                      // the wall clock (PEL_NOW) at the start
  // The same as an instant (seconds since 1970 UTC), unless PEL_NOW froze
  // the clock: a local time the clock showed twice is then taken as the first.
  std::optional<int64_t> now_instant;
  Clock* clock = nullptr;  // for the waits of -o; none: no waiting
  int wait_ms = 1000;      // PEL_WAIT_MS: one wait for a held copy
};

enum class Action { kShow, kHtml, kJson, kCsv };

// --since: a local time, an instant (a time with its UTC offset), or so many
// seconds before now.
struct Since {
  enum class Kind { kLocal, kInstant, kAgo };
  Kind kind = Kind::kAgo;
  int64_t value = 0;  // local seconds (local_zone.h), seconds since 1970 UTC, or seconds
};

struct Command {
  Action action = Action::kShow;
  bool plain = false;          // --plain
  bool all = false;            // --all
  bool raw = false;            // --raw
  bool keep_formulas = false;  // --keep-formulas
  std::string file;            // empty with --config alone
  std::string output;          // -o; empty or "-" for standard output
  std::string config;          // --config CONFIG/NODE, as given
  std::optional<std::string> title;
  int refresh_seconds = 0;
  std::vector<int> nodes;
  std::optional<Since> since;
  std::optional<int64_t> newest;
};

// The command of argv[1..] (--help and --version, which win over anything
// else before a "--", are the program's door's: cli.h); none and the hint's
// text (without the program name) in `problem` for a wrong command line.
std::optional<Command> ParseCommand(const std::vector<std::string>& args, std::string* problem);

int RunViewer(const std::vector<std::string>& args, const ViewerEnvironment& environment);

}  // namespace pel::viewer

#endif  // PEL_VIEWER_RUN_H_
