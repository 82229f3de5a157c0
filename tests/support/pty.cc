/*
 * Runs a program on a pseudo-terminal and keeps a picture of the screen it paints. ReadOnce reads
 * the terminal: each chunk is appended raw to output_ and goes through TerminalGrid::Feed, a small
 * parser that updates cells, cursor and colours. WaitFor, WaitStopped and Wait call it, so a full
 * terminal does not hold the program up while a test waits. With job control a small shell process
 * stands between test and program, and two pipes carry its stop reports and the order to go on.
 */
#include "tests/support/pty.h"

#include <sys/ioctl.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <stdexcept>

#include "text/cp437.h"

namespace pel::test {
namespace {

// PC palette index (0-7) of an ANSI colour number (0-7).
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Reads the numbers between semicolons, an absent one as 0: "5;10" gives {5, 10}, ";5" gives {0,
// 5} and an empty string {0}. The result is never empty, which lets Control read n[0] unchecked.
// Other characters, such as the ? in "?25", are skipped.
std::vector<int> Numbers(const std::string& params) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      out.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  out.push_back(any ? value : 0);
  return out;
}

}  // namespace

TerminalGrid::TerminalGrid() = default;

void TerminalGrid::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kGround:
        if (b == 0x1B) {
          state_ = State::kEscape;
        } else if (b == '\r') {
          col_ = 1;
        } else if (b == '\n') {
          LineFeed();
        } else if (b == '\a') {
          ++bells_;
        } else if (b == '\b') {
          if (col_ > 1) --col_;
        } else if (b >= 0xC0 && b <= 0xF4) {
          // The lead byte gives the top bits and the number of bytes to come. For E2 94 80 that is
          // 2 with two more to come; shifting in 0x14 and then 0x00 gives 0x94 and 0x2500.
          code_point_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
          continuation_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
          state_ = State::kUtf8;
        } else if (b >= 0x20 && b < 0x7F) {
          Put(b);
        }
        break;
      case State::kEscape:
        if (b == '[') {
          state_ = State::kCsi;
          params_.clear();
        } else {
          state_ = State::kGround;  // other escapes are not the painter's
        }
        break;
      case State::kCsi:
        if (b >= 0x40 && b <= 0x7E) {
          Control(static_cast<char>(b), params_);
          state_ = State::kGround;
        } else {
          params_ += static_cast<char>(b);
        }
        break;
      case State::kUtf8:
        code_point_ = (code_point_ << 6) | (b & 0x3F);
        if (--continuation_left_ == 0) {
          Put(code_point_);
          state_ = State::kGround;
        }
        break;
    }
  }
}

void TerminalGrid::Put(char32_t ch) {
  // The wrap is put off until the next character: after the last column col_ rests at kCols + 1.
  // Wrapping at once would scroll the screen whenever its bottom right cell is written.
  if (col_ > kCols) {
    col_ = 1;
    LineFeed();
  }
  cells_[row_ - 1][col_ - 1] = Cell{ch, attr_};
  ++col_;
}

void TerminalGrid::LineFeed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  for (int r = 0; r + 1 < kRows; ++r) cells_[r] = cells_[r + 1];
  for (auto& cell : cells_[kRows - 1]) cell = Cell{U' ', attr_};
}

void TerminalGrid::Control(char final_byte, const std::string& params) {
  std::vector<int> n = Numbers(params);
  switch (final_byte) {
    case 'H':
    case 'f':
      // Positions count from 1, and an absent or zero number means 1. Values beyond the grid are
      // clamped, which keeps the indexing in Put inside cells_.
      row_ = std::max(1, std::min(kRows, n[0] == 0 ? 1 : n[0]));
      col_ = std::max(1, std::min(kCols, n.size() > 1 && n[1] != 0 ? n[1] : 1));
      break;
    case 'J':
      if (n[0] == 2) {
        ++clears_;
        for (auto& line : cells_) {
          for (auto& cell : line) cell = Cell{U' ', attr_};
        }
      }
      break;
    case 'm': Sgr(params); break;
    case 'h':
    case 'l':
      if (params == "?25") {
        cursor_visible_ = final_byte == 'h';
        if (cursor_visible_) {
          // Showing the cursor records a snapshot. Only cells and cursor position are copied, so
          // the earlier snapshots are not nested inside the new one.
          TerminalGrid shot;
          shot.cells_ = cells_;
          shot.row_ = row_;
          shot.col_ = col_;
          snapshots_.push_back(std::move(shot));
        }
      }
      break;
    default: break;
  }
}

// The attribute has the foreground in bits 0-3, the background in bits 4-6 and blink in bit 7.
// "0;5;33;44" gives 0x07, 0x87, then 0x86 as yellow is palette index 6, then 0x96 as blue is 1.
// Codes 90-97 set bit 3 as well, and 30-37 clear it.
void TerminalGrid::Sgr(const std::string& params) {
  for (int v : Numbers(params)) {
    if (v == 0) {
      attr_ = 0x07;
    } else if (v == 5) {
      attr_ |= 0x80;
    } else if (v >= 30 && v <= 37) {
      attr_ = (attr_ & 0xF0) | kPcColour[v - 30];
    } else if (v >= 90 && v <= 97) {
      attr_ = (attr_ & 0xF0) | (8 + kPcColour[v - 90]);
    } else if (v >= 40 && v <= 47) {
      attr_ = (attr_ & 0x8F) | (kPcColour[v - 40] << 4);
    }
  }
}

std::string TerminalGrid::Row(int r) const {
  std::string text = Text(r, 1, kCols);
  // For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string TerminalGrid::Text(int r, int c, int n) const {
  std::string out;
  for (int i = c; i < c + n && i <= kCols; ++i) pel::AppendUtf8(out, cells_[r - 1][i - 1].ch);
  return out;
}

namespace {

// The small shell of a job-control run: the program in a process group of
// its own in the foreground; when it stops, the terminal comes back here,
// the test hears of it, and on its word the program goes on in the
// foreground. Ends with the program's status.
[[noreturn]] void JobShell(const std::string& path, char** argv, char** envp,
                           const std::string& cwd, int events, int commands) {
  // Once the program's group has the foreground, this shell is in the background, where tcsetpgrp
  // would raise SIGTTOU and stop it. The child relies on the same protection for its own call and
  // restores the default before the exec.
  signal(SIGTTOU, SIG_IGN);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    tcsetpgrp(0, getpid());
    signal(SIGTTOU, SIG_DFL);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(path.c_str(), argv, envp);
    _exit(127);
  }
  // Both processes set the group and the foreground, so it does not matter which of them runs
  // first.
  setpgid(child, child);
  tcsetpgrp(0, child);
  if (write(events, &child, sizeof child) != sizeof child) _exit(125);
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) < 0) _exit(125);
    if (WIFSTOPPED(status)) {
      tcsetpgrp(0, getpgrp());
      if (write(events, "s", 1) != 1) _exit(125);
      char c;
      if (read(commands, &c, 1) != 1) _exit(125);
      // The terminal is handed over before the group is woken; otherwise the program could read
      // from it while still in the background and be stopped again by SIGTTIN.
      tcsetpgrp(0, child);
      kill(-child, SIGCONT);
      continue;
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
}

}  // namespace

PtyProgram::PtyProgram(std::string_view program, const RunOptions& options, PtyOptions pty) {
  std::vector<std::string> env =
      ProgramEnvironment(options, {{"TERM", "xterm"}, {"LANG", "C.UTF-8"}});
  std::string path = ProgramPath(program, options);
  std::vector<std::string> args = {path};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(pty.rows);
  size.ws_col = static_cast<unsigned short>(pty.cols);
  int events[2] = {-1, -1}, commands[2] = {-1, -1};
  if (pty.job_control && (pipe2(events, O_CLOEXEC) != 0 || pipe2(commands, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (pty.job_control)
      JobShell(path, argv.data(), envp.data(), options.cwd, events[1], commands[0]);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  signal(SIGPIPE, SIG_IGN);
  program_pid_ = pid_;
  if (pty.job_control) {
    // With our copies of the shell's ends closed, the shell's death shows as end of file in the
    // read below instead of a wait without end.
    close(events[1]);
    close(commands[0]);
    shell_events_ = events[0];
    shell_commands_ = commands[1];
    if (read(shell_events_, &program_pid_, sizeof program_pid_) != sizeof program_pid_) {
      throw std::runtime_error("the job shell did not start the program");
    }
  }
}

void PtyProgram::Resize(int rows, int cols) {
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
}

bool PtyProgram::WaitStopped(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{shell_events_, POLLIN, 0};
    if (poll(&pfd, 1, 20) > 0) {
      char c;
      return read(shell_events_, &c, 1) == 1 && c == 's';
    }
    ReadOnce(0);
  }
  return false;
}

// Call it after WaitStopped has returned true: a byte sent sooner stays in the pipe and lets the
// next stop pass at once.
void PtyProgram::Continue() {
  if (write(shell_commands_, "c", 1) != 1) throw std::runtime_error("the job shell is gone");
}

PtyProgram::~PtyProgram() {
  if (!ended_ && pid_ > 0) {
    // Under job control pid_ is the shell and the program has a process group of its own, so each
    // is killed separately. Only pid_ is our child and can be waited for.
    if (program_pid_ != pid_) kill(program_pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (shell_events_ >= 0) close(shell_events_);
  if (shell_commands_ >= 0) close(shell_commands_);
}

void PtyProgram::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool PtyProgram::TerminalMode(struct termios* mode) const {
  if (master_ < 0) return false;
  // The program's side of the pair holds the mode it set.
  const char* name = ptsname(master_);
  if (name == nullptr) return false;
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return false;
  bool ok = tcgetattr(slave, mode) == 0;
  close(slave);
  return ok;
}

// Returns true for a timeout as well as for data, and false once the terminal is gone or poll
// fails, so callers must keep their own deadline.
bool PtyProgram::ReadOnce(int timeout_ms) {
  pollfd pfd{master_, POLLIN, 0};
  int ready = poll(&pfd, 1, timeout_ms);
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buf[65536];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;  // EIO: the program and its terminal are gone
  output_.append(buf, static_cast<size_t>(n));
  grid_.Feed(std::string_view(buf, static_cast<size_t>(n)));
  return true;
}

bool PtyProgram::WaitFor(const std::function<bool(const TerminalGrid&)>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done(grid_)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    if (!ReadOnce(static_cast<int>(std::min<long long>(left, 100)))) return done(grid_);
  }
  return true;
}

int PtyProgram::Wait(int timeout_ms) {
  if (ended_) return status_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      status_ = -1;
      return status_;
    }
    // The 100 ms cap makes the loop look at the child regularly even when another process keeps
    // the terminal open and silent.
    if (!ReadOnce(static_cast<int>(std::min<long long>(left, 100)))) break;
    int raw = 0;
    // The output is read to its end before the status is taken.
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      for (;;) {
        pollfd pfd{master_, POLLIN, 0};
        // Output left in the terminal after the exit is read until 50 ms pass without more.
        if (poll(&pfd, 1, 50) <= 0 || !ReadOnce(0)) break;
      }
      ended_ = true;
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
      return status_;
    }
  }
  // Reached when the terminal is gone before the child was seen to end; the wait then blocks until
  // it exits.
  int raw = 0;
  waitpid(pid_, &raw, 0);
  ended_ = true;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  return status_;
}

}  // namespace pel::test
