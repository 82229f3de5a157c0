// The controlling terminal of a run: raw keyboard mode and its restoration.
//
// EnterRawMode turns off echo, line editing and CR-to-LF translation on the
// terminal at `fd` but keeps the signal keys, so Ctrl-C still ends the
// program. The original mode is put back by RestoreTerminal and, before the
// default action runs, by handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT;
// those handlers also reset the colours and show the cursor when `painted_fd`
// is a terminal. Returns false when `fd` is not a terminal (nothing changed).
#ifndef PEL_COMMON_TERMINAL_H_
#define PEL_COMMON_TERMINAL_H_

namespace pel {

bool EnterRawMode(int fd);
// Installs the restoring signal handlers (also useful when only stdout is a
// terminal: the colours are reset on the way out). `painted_fd` is -1 when
// nothing was painted.
void InstallTerminalSignalHandlers(int painted_fd);
// Puts the saved terminal mode back; safe to call more than once.
void RestoreTerminal();

}  // namespace pel

#endif  // PEL_COMMON_TERMINAL_H_
