// The controlling terminal of a run: raw keyboard mode, its restoration on
// every way out, suspension and resumption, and the window's size.
//
// EnterRawMode turns off echo, line editing and CR-to-LF translation on the
// terminal at `fd` but keeps the signal keys, so Ctrl-C still ends the
// program and Ctrl-Z still suspends it. InstallTerminalSignalHandlers then
// takes care of the signals:
//  * SIGINT, SIGTERM, SIGHUP, SIGQUIT: the original mode back, the colours
//    reset, the cursor shown below the screen, then the signal's own action
//    (the program ends by it: status 128 + the signal, 130 after Ctrl-C);
//  * SIGTSTP (Ctrl-Z): the same restoration, then the program stops; when
//    it continues, raw mode again and a repaint of the whole screen is due;
//  * SIGWINCH: a repaint at the new size is due.
// The painted output is `painted_fd` (-1 when nothing is painted); the
// screen occupies its first `rows` rows (SetPaintedRows).
#ifndef PEL_SCREEN_TERMINAL_H_
#define PEL_SCREEN_TERMINAL_H_

#include <optional>

namespace pel {

// False when `fd` is not a terminal (nothing changed).
bool EnterRawMode(int fd);
void InstallTerminalSignalHandlers(int painted_fd);
// Puts the saved terminal mode back; safe to call more than once.
void RestoreTerminal();
// How many rows of the window the screen covers (the prompt after a stop
// goes below them).
void SetPaintedRows(int rows);

struct WindowSize {
  int rows = 25;
  int cols = 80;
};
// The window of the terminal at `fd`, if it tells.
std::optional<WindowSize> TerminalWindow(int fd);

// True once after the program was continued or its window changed size:
// the whole screen must be painted again.
bool TakeRepaintRequest();
// A descriptor that becomes readable whenever a repaint is requested
// (created on the first call; -1 if it cannot be): a key wait polls it, so a
// request that came just before the wait began ends the wait at once.
int SignalWakeFd();

}  // namespace pel

#endif  // PEL_SCREEN_TERMINAL_H_
