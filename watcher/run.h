// pelwatch's run: the command line, the nodes' configurations, the logger
// beside this program, then the watching loop (watcher.h).
//
// Exit status: 0 after SIGTERM or SIGINT once the running runs have
// finished, and after --once when every run succeeded; 1 for a wrong
// command line (a hint on stderr); 2 when a configuration cannot be read at
// start or the logger is missing, and after --once when a run failed;
// 128 + the signal after a second SIGTERM or SIGINT.
#ifndef PEL_WATCHER_RUN_H_
#define PEL_WATCHER_RUN_H_

#include <string>
#include <vector>

namespace pel::watcher {

// `args` are the program's arguments (argv[1..]).
int RunWatcher(const std::vector<std::string>& args);

}  // namespace pel::watcher

#endif  // PEL_WATCHER_RUN_H_
