// PELVIEW's run: the command line, the file opened under the suite's sharing
// rules, and one of the renderings (render.h) or exports (export.h) written
// to standard output.
//
//   pelview [--plain] FILE          a display file as a caller sees it
//   pelview --html FILE             the display file as one HTML page
//   pelview --json [--all] HISTORY  the history as JSON Lines
//   pelview --csv [--all] HISTORY   the history as CSV
//   pelview --help | -h | --version
//
// Files are opened sharing everything (deny none) and never created, so the
// nodes go on writing meanwhile; a refusal by another program's sharing mode
// is reported like any other error, without waiting.
//
// Returns the exit status: 0 done (the usage and version texts included),
// 1 a wrong command line (a one-line hint on stderr), 2 a file that cannot
// be read or an output that cannot be written ("pelview: <number and text of
// the error table>: <file>: <reason>" on stderr). Writes to file descriptors
// 1 and 2 and reads no environment: the caller passes what it found.
#ifndef PEL_VIEWER_RUN_H_
#define PEL_VIEWER_RUN_H_

#include <optional>
#include <string>
#include <vector>

#include "common/charset.h"

namespace pel::viewer {

struct ViewerEnvironment {
  bool stdout_is_terminal = false;
  Charset charset = Charset::kAscii;  // from PEL_CHARSET and the locale (charset.h)
  bool no_color = false;              // NO_COLOR set and not empty
  int threads = 1;                    // ExportOptions::threads (export.h)
};

enum class Action { kShow, kHtml, kJson, kCsv, kHelp, kVersion };

struct Command {
  Action action = Action::kShow;
  bool plain = false;  // --plain
  bool all = false;    // --all
  std::string file;
};

// The command of argv[1..]; none and the hint's text (without the program
// name) in `problem` for a wrong command line. --help and --version win over
// anything else before a "--".
std::optional<Command> ParseCommand(const std::vector<std::string>& args, std::string* problem);

// The usage text --help prints.
std::string UsageText();

int RunViewer(const std::vector<std::string>& args, const ViewerEnvironment& environment);

}  // namespace pel::viewer

#endif  // PEL_VIEWER_RUN_H_
