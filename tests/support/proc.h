// Processes for tests that run programs from outside: the built programs (or strace with a
// program) started with a chosen environment, working folder, keys on stdin,
// a file-size limit; a program kept running with its stdin held open; links
// planted by another account; a small tmpfs mounted for a full disk.
//
// Safe to use from several threads at once: every descriptor is
// close-on-exec and a child does only async-signal-safe work before exec.
#ifndef PEL_TESTS_SUPPORT_PROC_H_
#define PEL_TESTS_SUPPORT_PROC_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel::test {

// Path of a built program: "pellog", "pelmerge", "pelmend", ...
std::string BinaryPath(std::string_view program);

// The clock every run sees, so that a bulletin's bytes are known.
inline constexpr std::string_view kFrozenNow = "2026-03-12T09:15:02.00";

// An account the tests make up (no entry in the password file is needed).
struct Account {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the executable's path
  std::string cwd;
  std::map<std::string, std::string> env;  // added to (or replacing) the base
  // When not empty, the whole environment ("NAME=value"): base and env unused.
  std::vector<std::string> environment;
  std::string input;                          // stdin bytes, then end of input
  std::optional<rlim_t> file_size_limit;      // RLIMIT_FSIZE in the child
  bool ignore_file_size_signal = false;       // SIGXFSZ ignored: writes past it fail
  std::optional<rlim_t> address_space_limit;  // RLIMIT_AS in the child
  // Another account to run as (from root): its user and group, and the
  // groups it is a member of besides.
  std::optional<Account> account;
  std::optional<mode_t> umask;  // the child's umask
  int timeout_seconds = 60;
  std::string error_file;  // Background: stderr appended here
};

// A launch of a built program with its arguments.
Launch ProgramLaunch(std::string_view program, std::vector<std::string> args, std::string cwd);

struct Outcome {
  int status = -1;             // exit status, or 128 + signal
  bool timed_out = false;      // killed after timeout_seconds
  long peak_resident_kib = 0;  // the program's largest resident size
  std::string out, err;
};

// The base environment: PATH, HOME, PEL_NOW frozen, PEL_WAIT_MS=5,
// PEL_STATS_WAIT_MS=0, and the sanitizer settings of this process.
std::map<std::string, std::string> BaseEnvironment();

// Runs to the end, collecting stdout and stderr; a run still going after
// timeout_seconds is killed (timed_out). SIGXFSZ, SIGPIPE, SIGTERM, SIGHUP
// and SIGINT are at their default actions in the child, whatever this
// process does with them. Throws std::runtime_error when no pipe or process
// can be made; a program that cannot be started gives status 127.
Outcome Execute(const Launch& launch);

// Starts `launch` with stdin, stdout and stderr on the descriptors given
// (closed here in no case) and returns its pid; throws std::runtime_error
// when no process can be made.
pid_t Spawn(const Launch& launch, int in_fd, int out_fd, int err_fd);
// Waits for a child; returns its exit status or 128 + signal, and its
// largest resident size in *peak_resident_kib when asked.
int Reap(pid_t pid, long* peak_resident_kib = nullptr);

// A program running in the background with stdin a pipe that stays open
// until CloseInput, stdout thrown away and stderr too, unless error_file
// names a file to append it to. Throws like Execute.
class Background {
 public:
  explicit Background(const Launch& launch);
  ~Background();  // kills and reaps a program still running
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  void Send(std::string_view bytes);  // onto its stdin
  void CloseInput();
  void Signal(int sig);
  bool Running();  // false once it has ended (it is then reaped)
  int Wait();      // exit status or 128 + signal

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// The history editor (`pelmend ALL`) started in `work_dir`, browsing
// peltemp.all: while it waits for a key it holds the history denying others
// read access. The constructor returns once it waits (its screen dump shows a
// key frame); it throws std::runtime_error when the editor ended instead
// (another program held the history) or did not get there in 20 seconds.
// Release ends it with Escape and the end of its input, and returns its exit
// status.
class EditorHold {
 public:
  explicit EditorHold(const std::string& work_dir);
  ~EditorHold();  // kills an editor not released
  EditorHold(const EditorHold&) = delete;
  EditorHold& operator=(const EditorHold&) = delete;
  int Release();

 private:
  std::string dump_dir_;
  std::optional<Background> editor_;
};

// Waits up to `timeout` until `path` holds at least `count` occurrences of
// `text`; false on timeout. Safe while a program still appends to it.
bool WaitForText(const std::string& path, std::string_view text, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Plants the symbolic link `link` -> `target` as user and group `id`, from a
// child process that drops to that account; throws on failure.
void PlantLinkAs(uid_t id, const std::string& target, const std::string& link);

// The account the tests give "another user": nobody.
inline constexpr uid_t kOtherUser = 65534;

// A tmpfs of `bytes` mounted on a fresh folder; unmounted on destruction.
// ok() is false (and error() says why) when this machine cannot mount;
// refused() tells that the account may not (no root, no CAP_SYS_ADMIN).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool ok() const { return mounted_; }
  bool refused() const { return refused_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  // Free bytes and the block size, from statvfs.
  size_t FreeBytes() const;
  size_t BlockSize() const;

 private:
  std::string path_;
  bool mounted_ = false;
  bool refused_ = false;
  std::string error_;
};

// The strace executable, when one is installed.
std::optional<std::string> StracePath();

// `launch` run under strace (following children, its trace written to
// `trace`) with `options` ("-e", "inject=..."). LeakSanitizer cannot work
// under a tracer, so a sanitized program is told not to try. Throws
// std::runtime_error without strace.
Launch Traced(Launch launch, const std::vector<std::string>& options,
              const std::string& trace = "/dev/null");

// A logger launch killed right after its append to peltemp.all, before it
// removes its journal: at its first unlink, which is that removal.
Launch KilledAfterAppend(Launch logger);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_PROC_H_
