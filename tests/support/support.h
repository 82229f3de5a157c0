// Test support: the process's settings for one scope, test code in a child
// process, running the built programs with keys on stdin and a screen dump,
// and reading the dump's frames back (also while a program still writes it).
//
// The one kit of the tests, the reliability tests and the fuzz targets
// (tests/support). Without GoogleTest, for the fuzz build too: files.h
// (scratch folders, whole files). With it: config_file.h (the 27-item
// configuration file), record_bytes.h (history records written out from the
// layout), caller_log.h (caller logs and the records made of their calls),
// bbs.h (a BBS folder of nodes), proc.h (programs started with a chosen
// environment, account, limits; links planted, small file systems), check.h
// (histories compared, many-case reports), scenario.h and farm.h (runs
// interrupted at any instant, nodes at work together), keys.h (key
// sequences), holder.h (another program holding a file), kill.h (runs killed
// at random instants), pty.h (a program on a terminal), browser.h and json.h
// (a page in a headless browser, JSON texts).
#ifndef PEL_TESTS_SUPPORT_SUPPORT_H_
#define PEL_TESTS_SUPPORT_SUPPORT_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "tests/support/files.h"
#include "tests/support/proc.h"

namespace pel::test {

// The process's settings changed for one scope (the environment is read
// once, so tests change the settings themselves), restored after.
class ScopedSettings {
 public:
  explicit ScopedSettings(const std::function<void(Settings&)>& change);
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
};

// The process's time zone (TZ, then tzset) for one scope, restored after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// Copies the files of the bundled demo BBS (configuration PELCFG.1, caller
// log CALLER1, HEADER.TXT, FOOTER.TXT) into `folder`.
void CopyDemoFolder(const std::string& folder);

// The error number `op` fails with (a PelError), or 0 when it succeeds.
int ErrorNumberOf(const std::function<void()>& op);

// Runs `body` in a child process of this one (forked, not executed anew)
// and returns the child's exit status: what `body` returned (0-255), 2 when
// it threw, or 128 + the signal that ended it.
int RunInChild(const std::function<int()>& body);

// Where `out` first holds a C1 control (U+0080-U+009F), which a terminal
// set for an 8-bit character set obeys: in UTF-8 text (`utf8`) the
// character, encoded C2 80 to C2 9F; otherwise any byte 0x80-0x9F. None
// when there is none.
std::optional<size_t> FirstC1Control(std::string_view out, bool utf8);

// One frame of a screen dump.
struct Frame {
  std::string program;
  std::string event;
  int row = 0, col = 0;
  std::vector<std::string> rows;   // 25 rows of 80 bytes
  std::vector<std::string> attrs;  // 25 rows of 160 hex digits
  // Row r (1-25) without trailing blanks.
  std::string Row(int r) const;
  // Bytes of row r from column c (1-based), `n` of them.
  std::string Text(int r, int c, int n) const;
  // Attribute byte of the cell at row r, column c.
  int Attr(int r, int c) const;
};
// Checks every row of `frame` (trailing blanks dropped): the rows listed hold
// their texts, every other row is empty.
void ExpectRows(const Frame& frame, const std::vector<std::pair<int, std::string>>& rows);

// The frames of a finished dump, oldest first; none when it is missing.
// Throws std::runtime_error on a malformed dump.
std::vector<Frame> ReadFrames(const std::string& dump_path);
// How many frames of `program` with `event` the dump holds so far; safe while
// a program is still appending to it.
size_t CountFrames(const std::string& dump_path, std::string_view program, std::string_view event);
// Waits until the dump holds `n` frames of `program` with `event`; false when
// `timeout` passed first.
bool WaitForFrames(const std::string& dump_path, std::string_view program, std::string_view event,
                   size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));

struct RunOptions {
  std::string binary;                      // a copy of the program to run; empty: the built one
  std::vector<std::string> args;           // argv[1..]
  std::string cwd;                         // working directory
  std::string input;                       // bytes on stdin (a pipe)
  std::map<std::string, std::string> env;  // added to a clean environment
  int timeout_seconds = 60;
  // The largest file the program may write (RLIMIT_FSIZE, SIGXFSZ ignored),
  // so that its writes fail past it.
  std::optional<uint64_t> file_size_limit;
};

struct RunResult {
  int status = -1;             // exit status, or 128 + signal
  long peak_resident_kib = 0;  // the program's largest resident size
  std::string out;             // stdout (not a terminal)
  std::string err;
  std::vector<Frame> frames;  // the screen dump's, for RunInFolder

  // The frames of `program` with `event`; an empty text matches any.
  std::vector<Frame> Frames(std::string_view program = {}, std::string_view event = {}) const;
  // The last frame with `event` (empty: the last frame); throws
  // std::runtime_error when there is none.
  const Frame& Last(std::string_view event = {}) const;
};

// The environment a program under test gets: BaseEnvironment() (PATH, HOME,
// the frozen clock kFrozenNow, the sanitizers' settings) with
// PEL_WAIT_MS=20 and PEL_STATS_WAIT_MS=20, then `extra` and options.env (an
// empty PEL_ value removes it).
std::vector<std::string> ProgramEnvironment(const RunOptions& options,
                                            const std::map<std::string, std::string>& extra = {});

// The file a run of `program` executes: options.binary, else the built one.
std::string ProgramPath(std::string_view program, const RunOptions& options);

// Runs a built program with ProgramEnvironment; frames stay empty.
RunResult RunProgram(std::string_view program, const RunOptions& options);
// The same in folder `cwd` with `args` and `env` (the other options as by
// default).
RunResult RunProgramIn(std::string_view program, const std::string& cwd,
                       std::vector<std::string> args, std::map<std::string, std::string> env = {});

// The screen dump RunInFolder and StartInFolder give a program: "screen.dump"
// in the folder.
std::string DumpPath(const std::string& folder);
// Runs a built program in `folder` with `args` (options.cwd and
// options.args are replaced) and a fresh screen dump at DumpPath(folder);
// returns its status, output and the dump's frames.
RunResult RunInFolder(std::string_view program, const std::string& folder,
                      std::vector<std::string> args, RunOptions options = {});

// Starts a program without waiting; returns its pid (Reap waits for it).
// Its output is dropped.
pid_t StartProgram(std::string_view program, const RunOptions& options);
// StartProgram in `folder` with a fresh screen dump at DumpPath(folder).
pid_t StartInFolder(std::string_view program, const std::string& folder,
                    std::vector<std::string> args, RunOptions options = {});
}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_SUPPORT_H_
