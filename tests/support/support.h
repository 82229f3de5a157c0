// Test support: scratch folders, running the built programs with keys on
// stdin and a screen dump, and reading the dump's frames back.
#ifndef PEL_TESTS_SUPPORT_SUPPORT_H_
#define PEL_TESTS_SUPPORT_SUPPORT_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"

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

// A fresh empty directory, removed with its content on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);  // "" when missing
bool FileExists(const std::string& path);

// The error number `op` fails with (a PelError), or 0 when it succeeds.
int ErrorNumberOf(const std::function<void()>& op);

// Path of a built program: "pellog", "pelmerge" or "pelmend".
std::string BinaryPath(std::string_view program);

struct RunOptions {
  std::vector<std::string> args;            // argv[1..]
  std::string cwd;                          // working directory
  std::string input;                        // bytes on stdin (a pipe)
  std::map<std::string, std::string> env;   // added to a clean environment
  int timeout_seconds = 60;
};

struct RunResult {
  int status = -1;       // exit status, or 128 + signal
  std::string out;       // stdout (not a terminal)
  std::string err;
};

// The environment a program under test gets: PATH, HOME, PEL_WAIT_MS=20,
// PEL_STATS_WAIT_MS=20, PEL_NOW=2026-03-12T09:15:02.00, the sanitizers'
// settings, then `extra` and options.env (an empty PEL_ value removes it).
std::vector<std::string> ProgramEnvironment(const RunOptions& options,
                                            const std::map<std::string, std::string>& extra = {});

// Runs a built program with ProgramEnvironment.
RunResult RunProgram(std::string_view program, const RunOptions& options);

// Starts a program without waiting; returns its pid.
pid_t StartProgram(std::string_view program, const RunOptions& options);
// Waits for a started program; returns exit status or 128 + signal.
int WaitProgram(pid_t pid);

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
std::vector<Frame> ReadFrames(const std::string& dump_path);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_SUPPORT_H_
