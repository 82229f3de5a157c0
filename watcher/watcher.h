// pelwatch's loop: it notices that a node's caller log has changed and then
// stayed quiet for the settle time, and runs `pellog --catch-up` for that
// node (which hands over to pelmerge as always); after a successful run, the
// operator's --then command.
//
// - Changes: inotify on the log's folder (the name: created, replaced,
//   renamed away, removed) and on the log itself (written, cut short; the
//   file a link leads to), so a log the BBS truncates, replaces or rotates is
//   followed by its name. On a remote file system, or with --poll, the log's
//   identity, size and modification time are looked at every poll interval
//   instead. With nothing to do and nothing polled the loop waits in one
//   poll(2) without a timeout: no wake-ups.
// - Runs: never two at once for one node history (two arguments may name
//   the same node), any number for different ones. Every node runs once at
//   start and after SIGHUP, which reads the configurations again (a node
//   whose configuration cannot be read keeps its old one). A run that fails
//   (an exit status other than 0, or a pellog that cannot be started) is
//   tried again after --retry seconds, doubled for each failure in a row up
//   to ten minutes; the other nodes go on.
// - Output: one line per run on stderr ("pelwatch: node 1: ..."): why it
//   ran, what it added to the node's history, its exit status and how long
//   it took, and when the next try is after a failure. pellog's screen goes
//   to /dev/null; its stderr (and pelmerge's) is passed on line by line, with
//   the node named when the line does not name it already.
// - SIGTERM or SIGINT: no new run starts; the running ones finish, then the
//   program ends with status 0. A second one ends it at once (the runs are
//   then killed: the journal makes their next runs finish their work).
// - --once: the start-up pass alone; status 0 when every run succeeded.
#ifndef PEL_WATCHER_WATCHER_H_
#define PEL_WATCHER_WATCHER_H_

#include <string>
#include <vector>

#include "watcher/node.h"
#include "watcher/options.h"

namespace pel::watcher {

// Runs until the end described above; returns the exit status. `pellog` is
// the logger's path; `nodes` are loaded already.
int Watch(const WatchOptions& options, const std::string& pellog, std::vector<NodeSetup> nodes);

// The first wait after `failures` failed runs in a row (1 and up).
Milliseconds RetryWait(Milliseconds first, int failures);

// A line of a child's stderr as pelwatch passes it on: as it is when it
// names the node already ("pellog: node 1: ..."), else with
// "pelwatch: node N: " in front; controls as "?".
std::string PassedOnLine(const std::string& node_text, std::string_view line);

// The words --then COMMAND is run with: split at blanks and tabs, nothing
// else interpreted; with --then-shell, the shell and the command.
std::vector<std::string> ThenWords(const std::string& command, bool shell);

}  // namespace pel::watcher

#endif  // PEL_WATCHER_WATCHER_H_
