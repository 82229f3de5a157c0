#include "screen/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace pel {
namespace {

// State read by the signal handlers: plain objects, written before the
// handlers are installed or only by the handlers themselves.
struct termios g_saved;
struct termios g_raw;
volatile sig_atomic_t g_raw_fd = -1;
volatile sig_atomic_t g_painted_fd = -1;
volatile sig_atomic_t g_painted_rows = 25;
volatile sig_atomic_t g_repaint = 0;
volatile sig_atomic_t g_wake_write_fd = -1;

// Asks for a repaint and wakes a key wait that may just be starting.
void RequestRepaint() {
  g_repaint = 1;
  if (g_wake_write_fd >= 0) {
    ssize_t ignored = ::write(g_wake_write_fd, "w", 1);
    (void)ignored;
  }
}

// Colours reset, cursor shown, cursor to the first column below the
// screen's last row: what a shell prompt needs. Built without allocation.
void WriteGoodbye(int fd) {
  char text[48];
  int rows = g_painted_rows;
  int n = std::snprintf(text, sizeof text, "\x1b[0m\x1b[?25h\x1b[%d;1H\r\n", rows < 1 ? 1 : rows);
  if (n > 0) {
    ssize_t ignored = ::write(fd, text, static_cast<size_t>(n));
    (void)ignored;
  }
}

void Restore() {
  if (g_raw_fd >= 0) tcsetattr(g_raw_fd, TCSANOW, &g_saved);
  if (g_painted_fd >= 0) WriteGoodbye(g_painted_fd);
}

void OnEndingSignal(int sig) {
  Restore();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnStop(int) {
  const int saved_errno = errno;
  Restore();
  // Stop for real: the default action, with the signal let through.
  signal(SIGTSTP, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  // Continued.
  struct sigaction again {};
  again.sa_handler = OnStop;
  sigemptyset(&again.sa_mask);
  sigaction(SIGTSTP, &again, nullptr);
  if (g_raw_fd >= 0) tcsetattr(g_raw_fd, TCSANOW, &g_raw);
  RequestRepaint();
  errno = saved_errno;
}

void OnRepaintSignal(int) {
  const int saved_errno = errno;
  RequestRepaint();
  errno = saved_errno;
}

}  // namespace

bool EnterRawMode(int fd) {
  if (!isatty(fd)) return false;
  struct termios mode;
  if (tcgetattr(fd, &mode) != 0) return false;
  g_saved = mode;
  mode.c_lflag &= ~(ECHO | ICANON | IEXTEN);
  mode.c_lflag |= ISIG;
  mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &mode) != 0) return false;
  g_raw = mode;
  g_raw_fd = fd;
  return true;
}

void InstallTerminalSignalHandlers(int painted_fd) {
  g_painted_fd = painted_fd;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnEndingSignal;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &action, nullptr);
  action.sa_handler = OnStop;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = OnRepaintSignal;
  sigaction(SIGWINCH, &action, nullptr);
  sigaction(SIGCONT, &action, nullptr);
}

int SignalWakeFd() {
  static int read_fd = [] {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
    g_wake_write_fd = fds[1];
    return fds[0];
  }();
  return read_fd;
}

void RestoreTerminal() {
  int fd = g_raw_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &g_saved);
    g_raw_fd = -1;
  }
  g_painted_fd = -1;
}

void SetPaintedRows(int rows) { g_painted_rows = rows; }

std::optional<WindowSize> TerminalWindow(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return std::nullopt;
  return WindowSize{size.ws_row, size.ws_col};
}

bool TakeRepaintRequest() {
  if (!g_repaint) return false;
  g_repaint = 0;
  return true;
}

}  // namespace pel
