/*
 * Runs programs under test and reads back what they drew on the screen. Run options become a
 * Launch in one place; it goes either to Execute, which gives the finished run's Outcome, or to
 * Spawn, which leaves a pid for the caller to reap. Runs in a folder first remove the old screen
 * dump and pass its path in the environment. After a finished run the dump is parsed into frames,
 * while a program still at work is followed by counting header texts in the raw file.
 */
#include "tests/support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/errors.h"

namespace pel::test {
namespace fs = std::filesystem;

// `change` edits a copy of the current settings, so the fields it leaves alone keep their values.
ScopedSettings::ScopedSettings(const std::function<void(Settings&)>& change) {
  Settings settings = CurrentSettings();
  change(settings);
  OverrideSettings(settings);
}

ScopedSettings::~ScopedSettings() { OverrideSettings(std::nullopt); }

void CopyDemoFolder(const std::string& folder) {
  const std::string demo = std::string(PEL_SOURCE_DIR) + "/demo/";
  for (const char* name : {"PELCFG.1", "CALLER1", "HEADER.TXT", "FOOTER.TXT"}) {
    const std::string bytes = ReadFile(demo + name);
    // An empty result counts as a missing file, so an empty demo file stops the copy too. Files
    // earlier in the list have been written by then.
    if (bytes.empty()) throw std::runtime_error("demo file missing: " + demo + name);
    WriteFile(folder + "/" + name, bytes);
  }
}

int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // When `body` throws, the assignment never happens and 2 stays. The exception must end here,
    // or the child would unwind into its copy of the parent's test code.
    int code = 2;
    try {
      code = body();
    } catch (...) {
    }
    // _exit skips atexit handlers and stdio flushing, so text the parent had buffered before the
    // fork is not written twice. Only the low 8 bits arrive: 256 reads as 0.
    _exit(code);
  }
  return Reap(pid);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  // Copied, because setenv may invalidate the pointer getenv gave. old_ stays empty when TZ was
  // not set, so that the destructor removes the variable instead of leaving it empty.
  if (const char* old = std::getenv("TZ")) old_ = old;
  ::setenv("TZ", tz, 1);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (old_) {
    ::setenv("TZ", old_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

std::optional<size_t> FirstC1Control(std::string_view out, bool utf8) {
  for (size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    // The last byte gets 0 as its successor, so a lone C2 at the end is no match.
    const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
    // In UTF-8 a 9B by itself is passed over, since it may continue another character, as in E2 96
    // 9B; C2 9B matches at the C2.
    if (utf8 ? byte == 0xC2 && next >= 0x80 && next <= 0x9F : byte >= 0x80 && byte <= 0x9F) {
      return i;
    }
  }
  return std::nullopt;
}

// Only a PelError becomes a number; any other exception passes on to the caller.
int ErrorNumberOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const PelError& e) {
    return e.number();
  }
  return 0;
}

std::string ProgramPath(std::string_view program, const RunOptions& options) {
  return options.binary.empty() ? BinaryPath(program) : options.binary;
}

std::vector<std::string> ProgramEnvironment(const RunOptions& options,
                                            const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env = BaseEnvironment();
  env["PEL_WAIT_MS"] = "20";
  env["PEL_STATS_WAIT_MS"] = "20";
  for (const auto& [k, v] : extra) env[k] = v;
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) {
    // rfind from position 0 can match only at the start, which makes it a prefix test. Other names
    // with an empty value are still passed, as "NAME=".
    if (!v.empty() || k.rfind("PEL_", 0) != 0) out.push_back(k + "=" + v);
  }
  return out;
}

namespace {

// The launch of a run of `program` with `options`.
Launch LaunchOf(std::string_view program, const RunOptions& options) {
  Launch launch;
  launch.argv.push_back(ProgramPath(program, options));
  launch.argv.insert(launch.argv.end(), options.args.begin(), options.args.end());
  launch.cwd = options.cwd;
  launch.environment = ProgramEnvironment(options);
  launch.input = options.input;
  if (options.file_size_limit) launch.file_size_limit = *options.file_size_limit;
  // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
  // program.
  launch.ignore_file_size_signal = true;
  launch.timeout_seconds = options.timeout_seconds;
  return launch;
}

}  // namespace

RunResult RunProgram(std::string_view program, const RunOptions& options) {
  const Outcome outcome = Execute(LaunchOf(program, options));
  RunResult result;
  result.status = outcome.status;
  result.peak_resident_kib = outcome.peak_resident_kib;
  result.out = outcome.out;
  result.err = outcome.err;
  return result;
}

std::string DumpPath(const std::string& folder) { return folder + "/screen.dump"; }

namespace {

RunOptions InFolder(const std::string& folder, std::vector<std::string> args, RunOptions options) {
  options.cwd = folder;
  options.args = std::move(args);
  options.env["PEL_SCREEN_DUMP"] = DumpPath(folder);
  // A dump left by an earlier run would be read as this one's. The error_code overload does not
  // throw when the removal fails.
  std::error_code ec;
  fs::remove(DumpPath(folder), ec);
  return options;
}

}  // namespace

RunResult RunInFolder(std::string_view program, const std::string& folder,
                      std::vector<std::string> args, RunOptions options) {
  RunResult result = RunProgram(program, InFolder(folder, std::move(args), std::move(options)));
  // Read only once the program has ended, because ReadFrames throws on a frame that is half
  // written.
  result.frames = ReadFrames(DumpPath(folder));
  return result;
}

pid_t StartInFolder(std::string_view program, const std::string& folder,
                    std::vector<std::string> args, RunOptions options) {
  return StartProgram(program, InFolder(folder, std::move(args), std::move(options)));
}

RunResult RunProgramIn(std::string_view program, const std::string& cwd,
                       std::vector<std::string> args, std::map<std::string, std::string> env) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  options.env = std::move(env);
  return RunProgram(program, options);
}

pid_t StartProgram(std::string_view program, const RunOptions& options) {
  const Launch launch = LaunchOf(program, options);
  int in[2];
  // Without O_CLOEXEC the program would inherit the write end, hold its own stdin open and never
  // see end of file.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Spawn(launch, in[0], null_fd, null_fd);
  close(in[0]);
  close(null_fd);
  if (!options.input.empty()) {
    // Otherwise, writing to a program that has already closed its stdin would end the test
    // process. The setting is process-wide and outlasts this call.
    signal(SIGPIPE, SIG_IGN);
    ssize_t ignored = write(in[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  // Gives the program end of file after the input, or at once when there is none.
  close(in[1]);
  return pid;
}

// at() throws std::out_of_range for a row outside the frame, 0 included, since -1 converts to a
// huge index.
std::string Frame::Row(int r) const {
  std::string s = rows.at(static_cast<size_t>(r - 1));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// substr stops at the row's end: column 78 with n = 10 gives the 3 bytes of columns 78 to 80.
std::string Frame::Text(int r, int c, int n) const {
  return rows.at(static_cast<size_t>(r - 1))
      .substr(static_cast<size_t>(c - 1), static_cast<size_t>(n));
}

// A cell takes two hex digits, so column 3 starts at offset 4; "1E" there gives 30.
int Frame::Attr(int r, int c) const {
  return std::stoi(attrs.at(static_cast<size_t>(r - 1)).substr(static_cast<size_t>(2 * (c - 1)), 2),
                   nullptr, 16);
}

std::vector<Frame> RunResult::Frames(std::string_view program, std::string_view event) const {
  std::vector<Frame> out;
  for (const Frame& f : frames) {
    if ((program.empty() || f.program == program) && (event.empty() || f.event == event)) {
      out.push_back(f);
    }
  }
  return out;
}

// The reference points into `frames`, so it must not outlive this result.
const Frame& RunResult::Last(std::string_view event) const {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (event.empty() || it->event == event) return *it;
  }
  throw std::runtime_error("no frame with event '" + std::string(event) + "'");
}

void ExpectRows(const Frame& frame, const std::vector<std::pair<int, std::string>>& rows) {
  // An unlisted row keeps an empty `want`, so stray text fails too. Of two entries for one row the
  // later counts.
  for (int r = 1; r <= 25; ++r) {
    std::string want;
    for (const auto& [row, text] : rows) {
      if (row == r) want = text;
    }
    EXPECT_EQ(frame.Row(r), want) << "row " << r;
  }
}

namespace {

// The start of the header of a frame of `program` with `event`.
std::string FrameHeader(std::string_view program, std::string_view event) {
  // The closing blank ends the event name, so a longer event that starts with the same letters is
  // not counted.
  return "=== " + std::string(program) + " " + std::string(event) + " ";
}

}  // namespace

size_t CountFrames(const std::string& dump_path, std::string_view program, std::string_view event) {
  // Headers are counted in the raw text, so a frame still being written
  // counts as soon as its header is there.
  return CountOf(ReadFile(dump_path), FrameHeader(program, event));
}

bool WaitForFrames(const std::string& dump_path, std::string_view program, std::string_view event,
                   size_t n, std::chrono::milliseconds timeout) {
  return WaitForText(dump_path, FrameHeader(program, event), n, timeout);
}

std::vector<Frame> ReadFrames(const std::string& dump_path) {
  std::string data = ReadFile(dump_path);
  std::vector<Frame> frames;
  size_t pos = 0;
  // Returns the next line and moves `pos` past its LF. Length 0 stands for a header, which runs to
  // the next LF.
  auto next_line = [&](size_t expected_len) -> std::string {
    if (expected_len > 0) {
      // Cell rows may hold LF bytes: take exactly the expected length.
      if (pos + expected_len + 1 > data.size() || data[pos + expected_len] != '\n') {
        throw std::runtime_error("malformed frame row");
      }
      std::string s = data.substr(pos, expected_len);
      pos += expected_len + 1;
      return s;
    }
    size_t nl = data.find('\n', pos);
    if (nl == std::string::npos) throw std::runtime_error("malformed frame header");
    std::string s = data.substr(pos, nl - pos);
    pos = nl + 1;
    return s;
  };
  // A frame is its header, 25 rows of 80 bytes and 25 of 160 digits, each followed by an LF. Data
  // ending inside a frame throws.
  while (pos < data.size()) {
    std::string header = next_line(0);
    Frame f;
    std::istringstream h(header);
    std::string marker;
    h >> marker >> f.program >> f.event >> f.row >> f.col;
    if (marker != "===") throw std::runtime_error("bad frame header: " + header);
    for (int i = 0; i < 25; ++i) f.rows.push_back(next_line(80));
    for (int i = 0; i < 25; ++i) f.attrs.push_back(next_line(160));
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace pel::test
