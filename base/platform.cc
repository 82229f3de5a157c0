/*
 * Wraps the Linux services the programs share: settings from the environment, the clock, memory
 * and mount facts, signals and file-space hints. The settings are read once, on the first
 * CurrentSettings call, and kept behind a mutex until OverrideSettings replaces them; RealClock
 * consults them for a frozen time. Facts about the system come from /proc, and where a file there
 * cannot be read the result is a plain fallback rather than an error.
 */
#include "base/platform.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/errors.h"

extern char** environ;

namespace pel {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The codeset of LC_CTYPE, without changing this process's own locale (text
// rules are byte rules, whatever the locale). Told by the locale's name
// (LC_ALL, else LC_CTYPE, else LANG: "C.UTF-8", "de_DE.utf8@euro") where it
// names one: that is how a terminal's character set is announced, whether or
// not the locale is installed, and a statically linked C library knows no
// locale but C. For a name without one, the C library's answer.
std::string LocaleCodeset() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = Variable(variable);
    // The first variable that is not empty decides, even if it names no codeset: LC_ALL=C hides
    // LANG=de_DE.UTF-8.
    if (!name.empty()) break;
  }
  if (const size_t dot = name.find('.'); dot != std::string::npos) {
    const size_t end = name.find('@', dot);
    // For "de_DE.utf8@euro" the dot is at 5 and the "@" at 10, so 4 characters from 6 give "utf8".
    // Without "@" the rest of the name is taken.
    std::string codeset = name.substr(dot + 1, end == std::string::npos ? end : end - dot - 1);
    if (!codeset.empty()) return codeset;
  }
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  // Copied into a string before freelocale, because the returned text belongs to the locale
  // object.
  std::string codeset = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return codeset;
}

// Runs while CurrentSettings holds g_settings_mutex, so nothing called from here may ask for
// CurrentSettings: the mutex is not recursive.
Settings ReadEnvironment() {
  Settings s;
  s.screen_dump = Variable("PEL_SCREEN_DUMP");
  s.frozen_now = ParseLocalTime(Variable("PEL_NOW"));
  s.lock_wait_ms = MillisecondsSetting(std::getenv("PEL_WAIT_MS"), 1000);
  s.stats_wait_ms = MillisecondsSetting(std::getenv("PEL_STATS_WAIT_MS"), 5000);
  s.charset = Variable("PEL_CHARSET");
  // A NO_COLOR that is set but empty does not count.
  s.no_colour = !Variable("NO_COLOR").empty();
  s.term = Variable("TERM");
  s.locale_codeset = LocaleCodeset();
  static constexpr std::string_view kDrivePrefix = "PEL_DRIVE_";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The prefix has 10 characters, so in "PEL_DRIVE_C=/srv" the letter is at 10, the "=" at 11
    // and the folder starts at 12. The size test first keeps these reads in range.
    if (text.size() < kDrivePrefix.size() + 2 ||
        text.substr(0, kDrivePrefix.size()) != kDrivePrefix ||
        text[kDrivePrefix.size() + 1] != '=') {
      continue;
    }
    char letter = text[kDrivePrefix.size()];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') continue;
    std::string folder(text.substr(kDrivePrefix.size() + 2));
    // Lower and upper case share one drive, and the later entry of the environment wins. An empty
    // folder sets nothing.
    if (!folder.empty()) s.drives[letter] = folder;
  }
  return s;
}

std::mutex g_settings_mutex;
// Empty until the first read, and again after an override with none.
std::optional<Settings> g_settings;

class RealClock : public Clock {
 public:
  LocalTime Now() const override {
    const Settings& settings = CurrentSettings();
    if (settings.frozen_now) return *settings.frozen_now;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    LocalTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    // Nanoseconds to hundredths: 987654321 gives 98.
    t.hundredths = static_cast<int>(now.tv_nsec / 10000000);
    return t;
  }
  // Elapsed time and sleeping stay real even when Now is frozen, so waits still end.
  TimePoint Monotonic() const override { return std::chrono::steady_clock::now(); }
  void SleepFor(std::chrono::milliseconds duration) override {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
  }
};

// Bytes from the "MemAvailable:" line of /proc/meminfo (0 when unreadable).
uint64_t MemAvailableBytes() {
  // The "e" opens the file close-on-exec, so a child started meanwhile by another thread does not
  // keep it.
  FILE* in = std::fopen("/proc/meminfo", "re");
  if (in == nullptr) return 0;
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    unsigned long long value = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
      kib = value;
      break;
    }
  }
  std::fclose(in);
  return kib * 1024;
}

uint64_t AddressSpaceInUse() {
  FILE* in = std::fopen("/proc/self/statm", "re");
  if (in == nullptr) return 0;
  unsigned long long pages = 0;
  // The first number of statm is the total virtual size in pages, the quantity RLIMIT_AS limits.
  if (std::fscanf(in, "%llu", &pages) != 1) pages = 0;
  std::fclose(in);
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<LocalTime> ParseLocalTime(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  std::string text(raw);
  LocalTime t;
  int consumed = 0;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour,
                      &t.minute, &t.second, &consumed);
  // %n is not counted among the conversions, so a full match is 6.
  if (n != 6) return std::nullopt;
  // For "2024-01-02T03:04:05.67", `consumed` is 19 and the rest is ".67". Whatever is left after
  // two digits of fraction, as in ".678", makes the text invalid.
  const char* rest = text.c_str() + consumed;
  if (*rest == '.') {
    int more = 0;
    if (std::sscanf(rest + 1, "%2d%n", &t.hundredths, &more) != 1) return std::nullopt;
    rest += 1 + more;
  }
  if (*rest != '\0') return std::nullopt;
  bool valid = t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 &&
               t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
               t.hundredths >= 0 && t.hundredths <= 99;
  if (!valid) return std::nullopt;
  return t;
}

int MillisecondsSetting(const char* text, int fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  // strtol reports overflow only through errno and leaves it alone on success, so an older value
  // must be cleared.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // "250ms" stops at the "m" and gives the fallback; 0 is accepted, and the upper limit is one
  // day.
  if (errno != 0 || *end != '\0' || value < 0 || value > 86400000) return fallback;
  return static_cast<int>(value);
}

const Settings& CurrentSettings() {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  // The returned reference outlives the lock and leads to the shared object itself, so a caller
  // must not keep using it across an OverrideSettings call.
  if (!g_settings) g_settings = ReadEnvironment();
  return *g_settings;
}

// Passing none makes the next CurrentSettings read the environment afresh.
void OverrideSettings(std::optional<Settings> settings) {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  g_settings = std::move(settings);
}

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

int FreeMemoryMiB() {
  uint64_t bytes = MemAvailableBytes();
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t in_use = AddressSpaceInUse();
    // The comparison keeps the unsigned subtraction from wrapping when usage is above the limit.
    const uint64_t headroom = limit.rlim_cur > in_use ? limit.rlim_cur - in_use : 0;
    bytes = std::min(bytes, headroom);
  }
  // With 8192 MiB available, a limit of 512 MiB and 112 MiB in use, the result is 400; without the
  // limit it is capped at 999.
  return static_cast<int>(std::min<uint64_t>(bytes / (1024 * 1024), 999));
}

std::string OwnFolder() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return ".";
  // readlink writes no end mark, so its count sets the length.
  buffer.resize(static_cast<size_t>(n));
  const size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/opt/pel/bin/pellog" gives "/opt/pel/bin"; a program directly in the root gives "/" instead
  // of an empty name.
  return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

void CheckExecutable(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    int err = errno;
    RaiseFor(kErrFileNotFound, path, std::strerror(err), err);
  }
  if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) {
    RaiseFor(kErrFileNotFound, path, "not an executable program file");
  }
}

std::string MountOptionsOf(uint64_t device) {
  FILE* in = std::fopen("/proc/self/mountinfo", "re");
  if (in == nullptr) return {};
  // mountinfo names a device by decimal numbers, such as "8:1".
  const std::string wanted = std::to_string(major(static_cast<dev_t>(device))) + ":" +
                             std::to_string(minor(static_cast<dev_t>(device)));
  std::string options;
  char line[4096];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    // id parent major:minor root point options [optional...] - type source super-options
    std::string text(line);
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find_first_of(" \n", at);
      if (end == std::string::npos) end = text.size();
      if (end > at) fields.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    // The loop goes on after a match, so with several mounts of one device the last line decides.
    if (fields.size() < 6 || fields[2] != wanted) continue;
    options = fields[5];
    // The number of optional fields varies, so the "-" has to be searched for. In "25 1 8:1 / /
    // rw,noatime shared:1 - ext4 /dev/sda1 rw" it is field 7, and field 10 holds the
    // super-options: the result is "rw,noatime,rw".
    for (size_t i = 6; i + 3 < fields.size() + 1; ++i) {
      if (fields[i] == "-" && i + 3 < fields.size()) {
        options += "," + fields[i + 3];
        break;
      }
    }
  }
  std::fclose(in);
  return options;
}

// Ignored, these signals turn into failed writes: EFBIG at the file-size limit, which the errno
// table maps to 61, and EPIPE for a reader that has gone.
void PrepareProcessSignals() {
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

// Only starts the writing and does not wait, so it gives no promise that the data is on disk.
void StartWriteback(int fd, uint64_t offset, uint64_t length) {
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

// Pages not yet written back are not dropped, so this has effect only on ranges whose writeback
// has finished.
void ForgetCachedPages(int fd, uint64_t offset, uint64_t length) {
  ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

bool ReserveOutput(int fd, uint64_t length) {
  struct stat st {};
  if (length == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return false;
  // KEEP_SIZE leaves the file's size at 0, so reserved space never shows up as content. A false
  // result just means that nothing was reserved.
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0;
}

void ReleaseOutputReserve(int fd, uint64_t written) {
  struct stat st {};
  // Truncating to the present size frees blocks reserved beyond it. The comparison ensures that
  // the call neither cuts data nor lengthens the file.
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == written) {
    if (::ftruncate(fd, static_cast<off_t>(written)) != 0) {
      // The space stays reserved; the output is whole all the same.
    }
  }
}

}  // namespace pel
