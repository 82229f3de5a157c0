// Programs started and watched by a program that stays running (the
// watcher), the way the platform layer starts a sibling: by path and
// arguments, never through a shell (a caller that wants one names it).
//
// A child gets stdin from /dev/null, stdout into /dev/null or into its
// output pipe, stderr into its output pipe, the environment of this process
// with the given variables added, the signal mask and dispositions at their
// defaults, its own process group (a Ctrl-C at the terminal is this
// process's to handle) and SIGKILL when this process dies, so a run never
// outlives the program that is responsible for it. It runs in this
// process's current folder.
#ifndef PEL_BASE_CHILD_PROCESS_H_
#define PEL_BASE_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace pel {

struct ChildOptions {
  std::string program;            // a path; without a "/" looked up on PATH when search_path
  std::vector<std::string> args;  // argv[1..]
  bool search_path = false;
  bool stdout_to_pipe = false;                                   // else /dev/null
  std::vector<std::pair<std::string, std::string>> environment;  // added or replaced
};

struct Child {
  pid_t pid = -1;
  int output = -1;  // read end of the pipe: non-blocking, close-on-exec
};

// Starts the program. Raises 53 (File NOT Found) with the system's reason
// when it cannot be executed, 67 when no process or pipe can be made.
Child StartChild(const ChildOptions& options);

// A wait status as a shell reports it: the exit code, or 128 + the signal.
int ExitStatusOf(int wait_status);

}  // namespace pel

#endif  // PEL_BASE_CHILD_PROCESS_H_
