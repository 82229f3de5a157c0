/*
 * Puts a terminal into key-at-a-time input and undoes that on a normal ending or a signal.
 * EnterRawMode keeps the old mode in g_saved and the descriptor in g_raw_fd; RestoreFromSignal and
 * RestoreTerminal both work from these, and -1 means there is nothing to undo. One terminal is
 * held at a time, so a second EnterRawMode replaces what the first saved.
 */
#include "common/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

namespace pel {
namespace {

// State read by the signal handlers: plain objects, written before the
// handlers are installed.
struct termios g_saved;
volatile sig_atomic_t g_raw_fd = -1;
volatile sig_atomic_t g_painted_fd = -1;

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h\r\n";

void RestoreFromSignal(int sig) {
  int fd = g_raw_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved);
  int out = g_painted_fd;
  if (out >= 0) {
    ssize_t ignored = write(out, kResetSequence, sizeof kResetSequence - 1);
    (void)ignored;
  }
  // The signal is blocked while its handler runs, so the raised one arrives on return and ends the
  // process by default action.
  signal(sig, SIG_DFL);
  raise(sig);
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
  // Set last, so a handler never restores from an unfilled g_saved.
  g_raw_fd = fd;
  return true;
}

void InstallTerminalSignalHandlers(int painted_fd) {
  g_painted_fd = painted_fd;
  struct sigaction action{};
  action.sa_handler = RestoreFromSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &action, nullptr);
}

void RestoreTerminal() {
  int fd = g_raw_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &g_saved);
    g_raw_fd = -1;
  }
  g_painted_fd = -1;
}

}  // namespace pel
