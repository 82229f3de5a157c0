// PELVIEW, the display file viewer and history exporter: shows a bulletin as
// a caller sees it, or a caller history as JSON Lines or CSV.
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <thread>

#include "base/cli.h"
#include "base/platform.h"
#include "screen/charset.h"
#include "text/datetime.h"
#include "viewer/run.h"

namespace {

// ParseCommand knows none of -h, --help and --version and would answer them as unknown options, so
// they have to be dealt with before the arguments reach it. The options and limits described here
// are held a second time in the tables and checks of viewer/run.cc; a change to either needs the
// other.
constexpr pel::ProgramInfo kInfo = {"pelview", R"(Usage: pelview [--plain] [-o OUT] FILE
       pelview --html [--title TEXT] [--refresh SECONDS] [-o OUT] FILE
       pelview --json [--all] [--raw] [SELECT] [-o OUT] HISTORY
       pelview --csv [--all] [--raw] [--keep-formulas] [SELECT] [-o OUT]
               HISTORY
       pelview --help | --version
  SELECT: [--node N]... [--since DATE|DURATION] [--newest N]
  FILE or HISTORY may be --config CONFIG/NODE

Shows a display file of the Pellomar last-callers suite (the bulletin, a
header or footer, any text with "@X" colour codes) as a caller's ANSI
terminal shows it, or exports a caller history (peltemp.all or a node's
peltemp.<node>) for other tools. Files are only read, sharing them with the
nodes that write them.

  FILE          on a terminal: 80 columns in colour, "@CLS@" clearing the
                screen; otherwise ANSI text for less -R, starting after the
                last "@CLS@"
  --plain       text only, without escape sequences
  --html        one HTML page in the DOS colours, for a web site: all 80
                columns on any screen, and when it was made
  --title TEXT  the page's title (otherwise the board's name or the file's)
  --refresh SECONDS
                the browser reloads the page after so many seconds
  --json        the history as JSON Lines, one call per line, oldest first
  --csv         the history as CSV with a header row
  --all         blanked records too
  --raw         each field as the record stores it, nothing worked out
  --keep-formulas
                CSV text beginning with = + - @ as it is, not with a ' first
  --node N      calls of node N only (may be given again for more nodes)
  --since DATE|DURATION
                calls from a local date or time on (2026-03-12,
                2026-03-12T09:30, or with an offset: ...T09:30+01:00), or
                within the last 90m, 24h, 7d, 2w
  --newest N    the newest N of those calls
  --config CONFIG/NODE
                the node's configuration names the file: the bulletin
                (item 27), or the history (item 26 and peltemp.all); its
                board name (item 2) titles the page
  -o OUT        write OUT whole and then put it in place (readers see the
                old file or the new one); - is standard output
  -h, --help    this text
  --version     the version and build

Environment:
  PEL_CHARSET   utf8, cp437 or ascii: how PC characters reach the terminal
                (otherwise UTF-8 when the locale's character set is UTF-8,
                else ASCII stand-ins)
  LC_ALL, LC_CTYPE, LANG
                the locale whose character set is used
  NO_COLOR      when set and not empty: no colours, only bold, reverse
                video and blink
  TZ            the time zone of call_time and of the page's time

Exit status: 0 done (also when the reader of a pipe left early), 1 wrong
command line, 2 a file could not be read or the output could not be written.

See pelview(1).
)",
                                    /*help_anywhere=*/true};

}  // namespace

int main(int argc, char** argv) {
  return pel::ProgramMain(kInfo, argc, argv, [](const std::vector<std::string>& args) {
    const pel::Settings& settings = pel::CurrentSettings();
    pel::viewer::ViewerEnvironment environment;
    // A terminal called "dumb" counts as no terminal. Show then picks the pager form, which ends
    // lines with LF and sends no clear-screen sequence.
    environment.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1 && settings.term != "dumb";
    environment.charset = pel::ChooseCharset(settings.charset, settings.locale_codeset);
    environment.no_colour = settings.no_colour;
    const std::time_t instant = std::time(nullptr);
    environment.now = pel::Now();
    // A frozen time leaves now_instant unset, and the viewer works the instant out from the local
    // time in `now` instead, so the page's stamp and --since durations follow the frozen time. On
    // a running clock the instant is handed over as well, because a local time alone is ambiguous
    // in the hour that repeats when summer time ends.
    if (!settings.frozen_now) environment.now_instant = static_cast<int64_t>(instant);
    // Setting a clock also turns on the repeated attempts at a held -o file; without one, Output
    // tries only once.
    environment.clock = &pel::SystemClock();
    environment.wait_ms = settings.lock_wait_ms;
    // The export's formatting threads: one core is left to the writing, and
    // six keep it busy while the peak resident size stays under 16 MiB.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // hardware_concurrency() may return 0 when the count is unknown. Raising that to 1 first
    // matters because the numbers are unsigned: 0 - 1 would wrap to a huge value and be clamped to
    // 6 threads. As it stands, 0 or 1 core gives 1 thread, 4 cores give 3, and 16 cores give 15,
    // clamped to 6.
    environment.threads = static_cast<int>(std::clamp(cores - 1, 1u, 6u));
    return pel::viewer::RunViewer(args, environment);
  });
}
