// Keys as the programs read them from a pipe, and as a terminal sends them.
// Each is a C string, so keys join with std::string: std::string(kDown) + "d".
#ifndef PEL_TESTS_SUPPORT_KEYS_H_
#define PEL_TESTS_SUPPORT_KEYS_H_

namespace pel::test {

inline constexpr char kUp[] = "\x1b[A";
inline constexpr char kDown[] = "\x1b[B";
// Up and Down as a terminal in application cursor mode sends them.
inline constexpr char kUpApp[] = "\x1bOA";
inline constexpr char kDownApp[] = "\x1bOB";
inline constexpr char kPageUp[] = "\x1b[5~";
inline constexpr char kPageDown[] = "\x1b[6~";
inline constexpr char kF1[] = "\x1bOP";
// Insert: an extended key the editor has no use for.
inline constexpr char kInsert[] = "\x1b[2~";
// Escape alone: the next byte must not be "[" or "O" (or input must end).
inline constexpr char kEscape[] = "\x1b";
// Escape, then the key "x".
inline constexpr char kEscapeThenX[] = "\x1bx";
// The terminal's signal keys (on a terminal only): suspend, interrupt, quit.
inline constexpr char kCtrlZ[] = "\x1a";
inline constexpr char kCtrlC[] = "\x03";
inline constexpr char kCtrlBackslash[] = "\x1c";

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_KEYS_H_
