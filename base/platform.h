// The thin layer over the operating system's services that are not files or
// the terminal: the settings read from the environment, the clock and
// sleeping, the memory figure, the program's own folder and the start of a
// sibling program, and write-back hints to the page cache. Nothing else in
// the tree reads the environment, sleeps, reads /proc or execs.
#ifndef PEL_BASE_PLATFORM_H_
#define PEL_BASE_PLATFORM_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

// A wall-clock reading in local time, with hundredths of a second.
struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  bool operator==(const LocalTime&) const = default;
};

// Parses "YYYY-MM-DDTHH:MM:SS" with an optional ".hh"; none when malformed.
std::optional<LocalTime> ParseLocalTime(std::string_view text);

// Everything the suite takes from the environment, read once.
struct Settings {
  std::string screen_dump;              // PEL_SCREEN_DUMP: frames appended here
  std::optional<LocalTime> frozen_now;  // PEL_NOW: the wall clock stands still
  int lock_wait_ms = 1000;              // PEL_WAIT_MS: the wait after a refused open
  int stats_wait_ms = 5000;             // PEL_STATS_WAIT_MS: the statistics wait
  std::string charset;                  // PEL_CHARSET: utf8, cp437 or ascii
  bool no_colour = false;               // NO_COLOR set and not empty
  std::string term;                     // TERM
  std::string locale_codeset;           // the codeset of LC_CTYPE (LC_ALL, LANG)
  std::map<char, std::string> drives;   // PEL_DRIVE_X: folder of DOS drive X:
};

// Milliseconds from a setting's text, or `fallback` when it is empty or not
// a whole number from 0 to 86,400,000.
int MillisecondsSetting(const char* text, int fallback);

// The settings of this process: read from the environment on first use.
const Settings& CurrentSettings();
// Tests replace them for the whole process (or restore the environment's
// with std::nullopt).
void OverrideSettings(std::optional<Settings> settings);

// The clock of a run: the wall clock (frozen by PEL_NOW), a monotonic clock
// for waits and paint pacing, and sleeping. Tests pass their own.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual LocalTime Now() const = 0;
  virtual TimePoint Monotonic() const = 0;
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};
Clock& SystemClock();

// The memory available to this process: MemAvailable, lowered to what the
// address-space limit leaves when one is set, in MiB, capped at 999.
int FreeMemoryMiB();

// The folder of the running program's file ("." when it cannot be told).
std::string OwnFolder();

// Raises 53 (File NOT Found) when `path` is not a regular executable file.
void CheckExecutable(const std::string& path);

// The options a file system is mounted with (both the mount's and the file
// system's own, comma-separated), found by the device number of a file on
// it; empty when it cannot be told.
std::string MountOptionsOf(uint64_t device);

// Sets the signals every program wants: a file-size limit makes an oversized
// write fail (61) instead of killing the process, and a closed pipe on
// stdout fails a write instead of killing it.
void PrepareProcessSignals();

// Starts writing `length` bytes at `offset` of `fd` to disk without waiting:
// a hint that makes a later flush short. Failures are ignored.
void StartWriteback(int fd, uint64_t offset, uint64_t length);
// A hint that the clean, unmapped cached pages of a range may go.
void ForgetCachedPages(int fd, uint64_t offset, uint64_t length);

// For output of about `length` bytes about to be written to `fd`: when `fd`
// is an empty regular file not opened for appending (a shell's "> file"),
// its disk space is taken at once, the size left as it is, so the writes
// allocate nothing; true then. Anything else, or a failure, is left alone.
bool ReserveOutput(int fd, uint64_t length);
// Gives back what ReserveOutput took beyond the `written` bytes, provided
// the file is exactly that long (nobody else wrote to it).
void ReleaseOutputReserve(int fd, uint64_t written);

}  // namespace pel

#endif  // PEL_BASE_PLATFORM_H_
