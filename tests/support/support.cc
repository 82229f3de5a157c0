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
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/errors.h"

namespace pel::test {
namespace fs = std::filesystem;

ScopedSettings::ScopedSettings(const std::function<void(Settings&)>& change) {
  Settings settings = CurrentSettings();
  change(settings);
  OverrideSettings(settings);
}

ScopedSettings::~ScopedSettings() { OverrideSettings(std::nullopt); }

ScratchDir::ScratchDir() {
  std::string templ = (fs::temp_directory_path() / "pel-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ScratchDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

void CopyDemoFolder(const std::string& folder) {
  const std::string demo = std::string(PEL_SOURCE_DIR) + "/demo/";
  for (const char* name : {"PELCFG.1", "CALLER1", "HEADER.TXT", "FOOTER.TXT"}) {
    const std::string bytes = ReadFile(demo + name);
    if (bytes.empty()) throw std::runtime_error("demo file missing: " + demo + name);
    WriteFile(folder + "/" + name, bytes);
  }
}

int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 2;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  return WaitProgram(pid);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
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
    const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
    if (utf8 ? byte == 0xC2 && next >= 0x80 && next <= 0x9F : byte >= 0x80 && byte <= 0x9F) {
      return i;
    }
  }
  return std::nullopt;
}

size_t CountOf(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int ErrorNumberOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const PelError& e) {
    return e.number();
  }
  return 0;
}

std::string BinaryPath(std::string_view program) {
  return std::string(PEL_BIN_DIR) + "/" + std::string(program);
}

std::string ProgramPath(std::string_view program, const RunOptions& options) {
  return options.binary.empty() ? BinaryPath(program) : options.binary;
}

std::vector<std::string> ProgramEnvironment(const RunOptions& options,
                                            const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", "/tmp"},
      {"PEL_WAIT_MS", "20"},
      {"PEL_STATS_WAIT_MS", "20"},
      {"PEL_NOW", "2026-03-12T09:15:02.00"},
  };
  // Sanitizer settings reach the programs under test too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) env[name] = value;
  }
  for (const auto& [k, v] : extra) env[k] = v;
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) {
    if (!v.empty() || k.rfind("PEL_", 0) != 0) out.push_back(k + "=" + v);
  }
  return out;
}

namespace {

struct Child {
  pid_t pid;
  int in_fd;   // write end of stdin, -1 when closed
  int out_fd;  // read end of stdout
  int err_fd;
};

Child Spawn(std::string_view program, const RunOptions& options, bool capture) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::string path = ProgramPath(program, options);
  std::vector<std::string> args = {path};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = ProgramEnvironment(options);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    if (capture) {
      dup2(out_pipe[1], 1);
      dup2(err_pipe[1], 2);
    } else {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      signal(SIGXFSZ, SIG_IGN);
    }
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  return {pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

RunResult RunProgram(std::string_view program, const RunOptions& options) {
  signal(SIGPIPE, SIG_IGN);
  Child c = Spawn(program, options, true);
  RunResult result;
  size_t written = 0;
  if (options.input.empty()) {
    close(c.in_fd);
    c.in_fd = -1;
  } else {
    fcntl(c.in_fd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({c.out_fd, POLLIN, 0});
    if (err_open) fds.push_back({c.err_fd, POLLIN, 0});
    if (c.in_fd >= 0) fds.push_back({c.in_fd, POLLOUT, 0});
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      kill(c.pid, SIGKILL);
      break;
    }
    if (poll(fds.data(), fds.size(), left) < 0 && errno != EINTR) break;
    for (auto& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == c.in_fd) {
        ssize_t n = write(c.in_fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN) written = options.input.size();
        if (written >= options.input.size()) {
          close(c.in_fd);
          c.in_fd = -1;
        }
        continue;
      }
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n > 0) {
        (p.fd == c.out_fd ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        if (p.fd == c.out_fd) out_open = false;
        else err_open = false;
      }
    }
  }
  if (c.in_fd >= 0) close(c.in_fd);
  close(c.out_fd);
  close(c.err_fd);
  result.status = WaitProgram(c.pid, &result.peak_resident_kib);
  return result;
}

std::string DumpPath(const std::string& folder) { return folder + "/screen.dump"; }

namespace {

RunOptions InFolder(const std::string& folder, std::vector<std::string> args, RunOptions options) {
  options.cwd = folder;
  options.args = std::move(args);
  options.env["PEL_SCREEN_DUMP"] = DumpPath(folder);
  std::error_code ec;
  fs::remove(DumpPath(folder), ec);
  return options;
}

}  // namespace

RunResult RunInFolder(std::string_view program, const std::string& folder,
                      std::vector<std::string> args, RunOptions options) {
  RunResult result = RunProgram(program, InFolder(folder, std::move(args), std::move(options)));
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
  Child c = Spawn(program, options, false);
  if (!options.input.empty()) {
    ssize_t ignored = write(c.in_fd, options.input.data(), options.input.size());
    (void)ignored;
  }
  close(c.in_fd);
  close(c.out_fd);
  close(c.err_fd);
  return c.pid;
}

int WaitProgram(pid_t pid, long* peak_resident_kib) {
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (peak_resident_kib != nullptr) *peak_resident_kib = usage.ru_maxrss;
  return DecodeStatus(status);
}

std::string Frame::Row(int r) const {
  std::string s = rows.at(static_cast<size_t>(r - 1));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Frame::Text(int r, int c, int n) const {
  return rows.at(static_cast<size_t>(r - 1)).substr(static_cast<size_t>(c - 1), static_cast<size_t>(n));
}

int Frame::Attr(int r, int c) const {
  return std::stoi(attrs.at(static_cast<size_t>(r - 1)).substr(static_cast<size_t>(2 * (c - 1)), 2), nullptr, 16);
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

const Frame& RunResult::Last(std::string_view event) const {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (event.empty() || it->event == event) return *it;
  }
  throw std::runtime_error("no frame with event '" + std::string(event) + "'");
}

void ExpectRows(const Frame& frame, const std::vector<std::pair<int, std::string>>& rows) {
  for (int r = 1; r <= 25; ++r) {
    std::string want;
    for (const auto& [row, text] : rows) {
      if (row == r) want = text;
    }
    EXPECT_EQ(frame.Row(r), want) << "row " << r;
  }
}

size_t CountFrames(const std::string& dump_path, std::string_view program,
                   std::string_view event) {
  // Headers are counted in the raw text, so a frame still being written
  // counts as soon as its header is there.
  const std::string header = "=== " + std::string(program) + " " + std::string(event) + " ";
  return CountOf(ReadFile(dump_path), header);
}

bool WaitForFrames(const std::string& dump_path, std::string_view program, std::string_view event,
                   size_t n, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (CountFrames(dump_path, program, event) >= n) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::vector<Frame> ReadFrames(const std::string& dump_path) {
  std::string data = ReadFile(dump_path);
  std::vector<Frame> frames;
  size_t pos = 0;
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
