/*
 * Starts a program with fork and execve and tells the caller whether the exec worked. The file
 * lookup, the argument array and the environment are built before the fork, so the child needs no
 * memory allocation. Two close-on-exec pipes join the processes: one carries the child's output,
 * the other an errno value when setup or execve fails. StartChild waits on that second pipe, and
 * end of file without a value counts as a successful start. Reaping the pid and closing the output
 * descriptor are then left to the caller.
 */
#include "base/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/errors.h"
#include "base/unique_fd.h"

extern char** environ;

namespace pel {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // The regular-file test is needed because X_OK also succeeds on a folder that may be searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file the program name leads to: a name with a "/" as it is, else the
// first executable of that name on PATH. Found before the fork, so the
// child does nothing but set up and exec.
std::string ProgramFile(const ChildOptions& options) {
  if (!options.search_path || options.program.find('/') != std::string::npos) {
    return options.program;
  }
  const char* path = std::getenv("PATH");
  // The fallback list applies only when PATH is unset; a PATH set to nothing yields one empty
  // folder, which means the current one.
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    // Without a colon, substr takes the whole rest. "/usr/bin::/bin" gives "/usr/bin", then an
    // empty entry searched as ".", then "/bin".
    const std::string_view folder = folders.substr(0, colon);
    const std::string candidate =
        (folder.empty() ? std::string(".") : std::string(folder)) + "/" + options.program;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  RaiseFor(kErrFileNotFound, options.program, "not found on PATH", ENOENT);
}

std::vector<std::string> Environment(const ChildOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : options.environment) {
      // The "=" must follow the name directly, so replacing "PATH" leaves "PATH_X=1" alone. The
      // size test comes first to keep that index in range.
      if (text.size() > name.size() && text.substr(0, name.size()) == name &&
          text[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [name, value] : options.environment) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into the strings of `texts`, which must stay alive and unchanged until execve
// has used them. The closing null is the end mark execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeProgram(pid_t parent, int null_fd, int output_write, int status_write,
                                bool stdout_to_pipe, const char* file, char** argv, char** envp) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that dies after prctl. Comparing the pid afterwards
  // catches one that died between fork and prctl.
  if (::getppid() != parent) ::_exit(127);  // the parent is already gone
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals stay ignored across execve, so without this loop the program would inherit the
  // SIGPIPE and SIGXFSZ settings of PrepareProcessSignals. SIGKILL and SIGSTOP cannot be changed.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  }
  if (::dup2(null_fd, 0) < 0 || ::dup2(stdout_to_pipe ? output_write : null_fd, 1) < 0 ||
      ::dup2(output_write, 2) < 0) {
    // Saved first, because the write to the status pipe may itself change errno.
    const int err = errno;
    (void)!::write(status_write, &err, sizeof err);
    ::_exit(127);
  }
  ::execve(file, argv, envp);
  // Reached only when execve failed, since a successful call does not return.
  const int err = errno;
  (void)!::write(status_write, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

Child StartChild(const ChildOptions& options) {
  const std::string file = ProgramFile(options);
  // argv[0] is the name as the caller gave it, not the file found: "ls" stays "ls" even when
  // `file` is "/usr/bin/ls".
  std::vector<std::string> args = {options.program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = Environment(options);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  int output[2], status[2];
  if (!null_fd.valid() || ::pipe2(output, O_CLOEXEC) != 0) {
    const int err = errno;
    RaiseFor(kErrTooManyFiles, file, std::strerror(err), err);
  }
  UniqueFd output_read(output[0]), output_write(output[1]);
  if (::pipe2(status, O_CLOEXEC) != 0) {
    const int err = errno;
    RaiseFor(kErrTooManyFiles, file, std::strerror(err), err);
  }
  UniqueFd status_read(status[0]), status_write(status[1]);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    RaiseFor(kErrTooManyFiles, file, std::strerror(err), err);
  }
  if (pid == 0) {
    BecomeProgram(parent, null_fd.get(), output_write.get(), status_write.get(),
                  options.stdout_to_pipe, file.c_str(), argv.data(), envp.data());
  }
  // The parent must drop its own write ends. While it held the status one, the read below would
  // never see end of file after a successful exec and would block for good.
  output_write.Close();
  status_write.Close();
  int err = 0;
  ssize_t n;
  do {
    n = ::read(status_read.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  // A full int is the child's errno. A read of 0 means that the last write end closed with nothing
  // sent, as execve does through close-on-exec.
  if (n == static_cast<ssize_t>(sizeof err)) {
    int ignored;
    // The failed child exits right after its report, so this wait is short and leaves no zombie
    // behind.
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    RaiseFor(kErrFileNotFound, file, std::strerror(err), err);
  }
  ::fcntl(output_read.get(), F_SETFL, ::fcntl(output_read.get(), F_GETFL) | O_NONBLOCK);
  return Child{pid, output_read.Release()};
}

// Exit code 3 gives 3, death by SIGKILL (9) gives 137, and a status that is neither, such as a
// stopped child, gives -1.
int ExitStatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace pel
