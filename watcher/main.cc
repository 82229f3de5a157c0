// PELWATCH: runs the logger for each node of a BBS whose caller log has
// changed, for a BBS that cannot run a program after each caller.
#include "base/cli.h"
#include "base/platform.h"
#include "watcher/run.h"

namespace {

// A raw string keeps its line breaks and blanks as typed, and the text starts right after the
// opening parenthesis so that no empty line comes first. The defaults quoted, 2 s for --settle and
// 5 s for --retry, are separate copies of the 2000 ms and 5000 ms in WatchOptions, so a change to
// either has to be made in both places.
constexpr pel::ProgramInfo kInfo = {"pelwatch", R"(usage: pelwatch [OPTION]... CONFIGFILE/NODE...
       pelwatch --help | --version

Watches the caller log (CallerFile + node) of each node named, and each time
a node's log has changed and then stayed quiet for the settle time runs the
pellog installed beside it as `pellog --catch-up CONFIGFILE/NODE`, which
records every finished call not yet recorded and hands over to pelmerge.
Every node runs once at start. Runs of one node never overlap; different
nodes run at the same time. It runs in the foreground (for systemd) and
writes one line per run on stderr.

Options:
  --settle SECONDS  quiet time after the last change before a run (default 2)
  --poll SECONDS    look at every log this often instead of using inotify
                    (chosen by itself, every 1 s, on network file systems)
  --retry SECONDS   first wait before a failed run is tried again, doubled
                    after each failure up to 10 minutes (default 5)
  --once            run every node once and end (for cron)
  --then COMMAND    after each successful run, run COMMAND (words split at
                    blanks, no shell); PEL_NODE, PEL_CONFIG and PEL_BULLETIN
                    hold the node, its configuration and its bulletin
  --then-shell      run the --then COMMAND with /bin/sh -c

Signals: SIGTERM or SIGINT ends it once the running runs have finished (a
second one at once); SIGHUP reads the configurations again and runs every
node.

Exit status: 0 ended by SIGTERM or SIGINT, or --once with every run
successful; 1 wrong command line; 2 a configuration that cannot be read at
start, or --once with a failed run.

See pelwatch(1) and pellog(1).
)"};

}  // namespace

// RunWatcher gets the arguments without the program's name, since ParseOptions takes its very
// first element as an option or a node. ParseOptions would call --help and --version unknown
// options, so they have to be dealt with before RunWatcher is called.
int main(int argc, char** argv) {
  return pel::ProgramMain(kInfo, argc, argv, pel::watcher::RunWatcher);
}
