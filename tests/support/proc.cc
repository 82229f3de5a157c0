/*
 * Starts programs from a test and follows them to their exit. Spawn is the common step: it
 * prepares the argument and environment arrays, forks, and lets the child apply the launch's
 * limits, account and folder before the exec. Execute serves stdin and both outputs in one poll
 * loop, while Background keeps the pid and an open input pipe for its owner, and EditorHold builds
 * on Background. Exits are reported in the shell's form, so death by SIGKILL (9) reads as 137.
 */
#include "tests/support/proc.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/files.h"

namespace pel::test {
namespace {

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// argv and envp prepared before the fork, so the child only calls
// async-signal-safe functions.
struct Prepared {
  // argv and envp point into the strings of args and env, so those vectors must be complete before
  // the first pointer is taken and must not change afterwards. A copied Prepared would still point
  // into the original.
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
  explicit Prepared(const Launch& launch) : args(launch.argv), env(launch.environment) {
    // The map lets an entry of launch.env replace the base entry of the same name, so each name is
    // passed once.
    if (env.empty()) {
      std::map<std::string, std::string> all = BaseEnvironment();
      for (const auto& [k, v] : launch.env) all[k] = v;
      for (const auto& [k, v] : all) env.push_back(k + "=" + v);
    }
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// Runs in the child and does not return. A failing step has its own exit code: 124 for the
// account, 125 for a limit, 126 for the folder, 127 for the exec. The copies dup2 makes on 0, 1
// and 2 lack close-on-exec, so they survive the exec while the pipe ends they came from are
// closed.
[[noreturn]] void BecomeChild(const Launch& launch, Prepared& p, int in_fd, int out_fd,
                              int err_fd) {
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  // An ignored signal stays ignored across exec, and Execute and Background ignore SIGPIPE in this
  // process, so without the reset the program would inherit that. A blocked-signal mask is
  // inherited too, which is why it is emptied below.
  for (int sig : {SIGXFSZ, SIGPIPE, SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &dfl, nullptr);
  if (launch.ignore_file_size_signal) ::signal(SIGXFSZ, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (launch.file_size_limit) {
    struct rlimit limit {
      *launch.file_size_limit, *launch.file_size_limit
    };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
  }
  if (launch.address_space_limit) {
    struct rlimit limit {
      *launch.address_space_limit, *launch.address_space_limit
    };
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
  }
  if (launch.umask) ::umask(*launch.umask);
  if (launch.account) {
    const Account& a = *launch.account;
    // The order matters: groups and gid must change while the process still has root's rights,
    // since after setuid to an ordinary user neither call would be allowed.
    if (::setgroups(a.groups.size(), a.groups.data()) != 0 || ::setgid(a.gid) != 0 ||
        ::setuid(a.uid) != 0) {
      ::_exit(124);
    }
  }
  if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
  ::execve(p.argv[0], p.argv.data(), p.envp.data());
  ::_exit(127);
}

// Close-on-exec is set by the call that makes the pipe. Were it set later, a fork in another
// thread could slip in between and leave its program holding a write end, so the reader would not
// see the end.
void Pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

std::string BinaryPath(std::string_view program) {
  return std::string(PEL_BIN_DIR) + "/" + std::string(program);
}

Launch ProgramLaunch(std::string_view program, std::vector<std::string> args, std::string cwd) {
  Launch launch;
  launch.argv.push_back(BinaryPath(program));
  for (std::string& a : args) launch.argv.push_back(std::move(a));
  launch.cwd = std::move(cwd);
  return launch;
}

std::map<std::string, std::string> BaseEnvironment() {
  std::map<std::string, std::string> env = {
      // clang-format off
      {"PATH", "/usr/bin:/bin"},
      {"HOME", "/tmp"},
      {"PEL_NOW", std::string(kFrozenNow)},
      {"PEL_WAIT_MS", "5"},
      {"PEL_STATS_WAIT_MS", "0"},
      // clang-format on
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

pid_t Spawn(const Launch& launch, int in_fd, int out_fd, int err_fd) {
  Prepared prepared(launch);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) BecomeChild(launch, prepared, in_fd, out_fd, err_fd);
  return pid;
}

int Reap(pid_t pid, long* peak_resident_kib) {
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (peak_resident_kib != nullptr) *peak_resident_kib = usage.ru_maxrss;
  return DecodeStatus(status);
}

// Input and outputs share one loop because a program that fills its stdout pipe stops reading
// stdin, and writing all the input first could leave both sides waiting. Our end of stdin is
// non-blocking for the same reason: POLLOUT promises some room, not room for everything.
Outcome Execute(const Launch& launch) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  Pipe(in);
  Pipe(out);
  Pipe(err);
  const pid_t pid = Spawn(launch, in[0], out[1], err[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  Outcome outcome;
  int in_fd = in[1];
  size_t written = 0;
  if (launch.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(launch.timeout_seconds);
  bool out_open = true, err_open = true;
  char buffer[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // The child is killed here but reaped after the loop, and the output read so far is kept in
    // the outcome.
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      outcome.timed_out = true;
      break;
    }
    if (::poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, launch.input.data() + written, launch.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // An error such as EPIPE means that the program reads no more. The input is then closed
        // and the run goes on collecting output, whereas EAGAIN leaves the rest for the next
        // round.
        if ((w < 0 && errno != EAGAIN) || written >= launch.input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (fds[i].fd == out[0] ? outcome.out : outcome.err).append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        (fds[i].fd == out[0] ? out_open : err_open) = false;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out[0]);
  ::close(err[0]);
  outcome.status = Reap(pid, &outcome.peak_resident_kib);
  return outcome;
}

Background::Background(const Launch& launch) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2];
  Pipe(in);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int err_fd = launch.error_file.empty() ? null_fd
                                         : ::open(launch.error_file.c_str(),
                                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (err_fd < 0) throw std::runtime_error("cannot open " + launch.error_file);
  pid_ = Spawn(launch, in[0], null_fd, err_fd);
  ::close(in[0]);
  if (err_fd != null_fd) ::close(err_fd);
  ::close(null_fd);
  input_ = in[1];
  if (!launch.input.empty()) Send(launch.input);
}

Background::~Background() {
  CloseInput();
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

void Background::Send(std::string_view bytes) {
  if (input_ < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void Background::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void Background::Signal(int sig) {
  // Once the child is reaped its pid may belong to another process, so no signal is sent.
  if (!reaped_) ::kill(pid_, sig);
}

bool Background::Running() {
  if (reaped_) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // This call has reaped the child, so the kernel no longer has its status and it must be kept for
  // a later Wait.
  if (r == pid_) {
    status_ = DecodeStatus(status);
    reaped_ = true;
    return false;
  }
  return r == 0;
}

int Background::Wait() {
  if (!reaped_) {
    status_ = Reap(pid_);
    reaped_ = true;
  }
  return status_;
}

bool WaitForText(const std::string& path, std::string_view text, size_t count,
                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (CountOf(ReadFile(path), text) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

EditorHold::EditorHold(const std::string& work_dir) : dump_dir_(NewScratchDir("hold")) {
  const std::string dump = dump_dir_ + "/editor.dump";
  Launch launch = ProgramLaunch("pelmend", {"ALL"}, work_dir);
  launch.env["PEL_SCREEN_DUMP"] = dump;
  editor_.emplace(launch);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(dump).find("=== pelmend key") == std::string::npos) {
    if (!editor_->Running() || std::chrono::steady_clock::now() > deadline) {
      // The destructor does not run for an object whose constructor throws, so the scratch folder
      // is removed by hand, after the editor that writes there has been killed.
      editor_.reset();
      RemoveAll(dump_dir_);
      throw std::runtime_error("the editor did not come to its browser in " + work_dir);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

EditorHold::~EditorHold() {
  editor_.reset();
  RemoveAll(dump_dir_);
}

int EditorHold::Release() {
  if (!editor_) return -1;
  editor_->Send("\x1b");
  editor_->CloseInput();
  const int status = editor_->Wait();
  editor_.reset();
  RemoveAll(dump_dir_);
  return status;
}

void PlantLinkAs(uid_t id, const std::string& target, const std::string& link) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A caller without root may not clear its groups, so EPERM is let through; setgid and setuid
    // can still succeed when id is already its own.
    if (::setgroups(0, nullptr) != 0 && errno != EPERM) ::_exit(2);
    if (::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(3);
    ::_exit(::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 4);
  }
  int status = Reap(pid);
  if (status != 0) {
    throw std::runtime_error("cannot plant the link " + link + " as user " + std::to_string(id) +
                             " (status " + std::to_string(status) + ")");
  }
}

SmallTmpfs::SmallTmpfs(size_t bytes) : path_(NewScratchDir("tmpfs")) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    refused_ = errno == EPERM;
    error_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno) +
             " (needs root or CAP_SYS_ADMIN)";
  }
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH takes the mount away at once even if a file on it is still open. It must come
  // before the rmdir, which cannot remove a mount point.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  ::rmdir(path_.c_str());
}

size_t SmallTmpfs::FreeBytes() const {
  struct statvfs st;
  if (::statvfs(path_.c_str(), &st) != 0) return 0;
  return static_cast<size_t>(st.f_bavail) * st.f_frsize;
}

size_t SmallTmpfs::BlockSize() const {
  struct statvfs st;
  if (::statvfs(path_.c_str(), &st) != 0) return 4096;
  return st.f_frsize;
}

std::optional<std::string> StracePath() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (::access(path, X_OK) == 0) return std::string(path);
  }
  return std::nullopt;
}

Launch Traced(Launch launch, const std::vector<std::string>& options, const std::string& trace) {
  const std::optional<std::string> strace = StracePath();
  if (!strace) throw std::runtime_error("strace is not installed (Debian package strace)");
  std::vector<std::string> prefix = {*strace, "-f", "-qq", "-o", trace};
  prefix.insert(prefix.end(), options.begin(), options.end());
  // strace becomes argv[0] and the program follows the options, so the launch's account, limits
  // and folder apply to strace and are inherited by the program.
  launch.argv.insert(launch.argv.begin(), prefix.begin(), prefix.end());
  const std::map<std::string, std::string> base = BaseEnvironment();
  if (auto asan = base.find("ASAN_OPTIONS"); asan != base.end()) {
    // Options are joined by colons: abort_on_error=1 becomes abort_on_error=1:detect_leaks=0. The
    // result replaces an ASAN_OPTIONS already in launch.env.
    launch.env["ASAN_OPTIONS"] = asan->second + ":detect_leaks=0";
  }
  return launch;
}

// strace ends itself with the signal that killed its program, so the run's status is 137, as if
// the logger had been started directly.
Launch KilledAfterAppend(Launch logger) {
  return Traced(std::move(logger),
                {"-e", "trace=unlink", "-e", "inject=unlink:signal=KILL:when=1"});
}

}  // namespace pel::test
