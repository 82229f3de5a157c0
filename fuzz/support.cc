/*
 * Lets a fuzz target stop with a message, cut its input into views and work in throwaway folders.
 * A failing check writes through the duplicate of stderr, removes the folders still on a
 * process-wide list and aborts; a ScratchFolder joins that list when built and leaves it when
 * destroyed. The cutting functions copy no bytes, so their pieces are valid only while the input
 * is.
 */
#include "fuzz/support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "base/platform.h"
#include "files/names.h"

namespace pel::fuzz {
namespace {

// A copy of stderr taken before main, so check failures are seen even when
// the fuzzer has closed stderr for the runs.
const int g_report_fd = fcntl(2, F_DUPFD_CLOEXEC, 3);

void WriteAll(int fd, std::string_view bytes) {
  while (fd >= 0 && !bytes.empty()) {
    // A write may take only part of the bytes, so the rest is tried again; an error ends the loop
    // silently.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Where the scratch folders go, chosen once.
const std::string& ScratchBase() {
  static const std::string base = [] {
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') {
      return std::string(tmpdir);
    }
    // A file system in memory: the histories' flushes cost nothing there.
    if (access("/dev/shm", W_OK | X_OK) == 0) return std::string("/dev/shm");
    return std::string("/tmp");
  }();
  return base;
}

// The scratch folders in use, removed by a failing check before it aborts
// (an abort runs no destructors).
std::vector<std::string>& LiveFolders() {
  static std::vector<std::string> folders;
  return folders;
}

}  // namespace

void Fail(const char* file, int line, const std::string& what) {
  const char* slash = std::strrchr(file, '/');
  std::string message = "fuzz check failed at " + std::string(slash ? slash + 1 : file) + ":" +
                        std::to_string(line) + ": " + what + "\n";
  // The message goes out before the folders are removed, so it is seen even if the removal goes
  // wrong.
  WriteAll(g_report_fd >= 0 ? g_report_fd : 2, message);
  for (const std::string& folder : LiveFolders()) {
    // With an error_code a failed removal is not thrown, which would skip the other folders and
    // the abort.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::abort();
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  // The cut counts input bytes, not output: 200 bytes of 0x01 become 800 characters.
  for (size_t i = 0; i < bytes.size() && i < 200; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > 200) out += "...";
  return "\"" + out + "\"";
}

void UseFuzzSettings() {
  static const bool installed = [] {
    Settings settings;
    settings.lock_wait_ms = 0;
    settings.stats_wait_ms = 0;
    settings.frozen_now = LocalTime{2026, 3, 12, 9, 15, 2, 0};
    settings.locale_codeset = "UTF-8";
    settings.term = "dumb";
    OverrideSettings(settings);
    return true;
  }();
  (void)installed;
}

std::string_view TakeLine(std::string_view& rest) {
  const size_t lf = rest.find('\n');
  std::string_view line = rest.substr(0, lf);
  rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  return line;
}

std::string_view TakeBytes(std::string_view& rest, size_t n) {
  // substr shortens the piece at the end of the text; its own size, not n, is then removed, since
  // remove_prefix past the end is undefined.
  std::string_view piece = rest.substr(0, n);
  rest.remove_prefix(piece.size());
  return piece;
}

// Empty pieces are kept: "a||b" gives three and an empty text gives one, so the result is never
// empty.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

uint64_t DecimalPrefix(std::string_view text, uint64_t cap, uint64_t fallback) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return fallback;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Capping at each digit keeps a long number from overflowing, provided cap * 10 + 9 fits in 64
    // bits: with cap 3, "257" goes 2, 3, 3.
    value = std::min<uint64_t>(cap, value * 10 + static_cast<uint64_t>(c - '0'));
  }
  return value;
}

ScratchFolder::ScratchFolder() : test::ScratchDir("fuzz", ScratchBase()) {
  LiveFolders().push_back(path());
}

ScratchFolder::~ScratchFolder() {
  std::vector<std::string>& live = LiveFolders();
  live.erase(std::remove(live.begin(), live.end(), path()), live.end());
}

InFolder::InFolder(const std::string& folder)
    : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // The old folder is opened first, so the current directory changes only when there is a way
  // back.
  if (previous_ < 0 || chdir(folder.c_str()) != 0)
    throw std::runtime_error("cannot enter " + folder);
}

InFolder::~InFolder() {
  // Going on in the wrong folder would mislead whatever runs next, and a destructor cannot throw
  // this.
  if (fchdir(previous_) != 0) std::abort();
  close(previous_);
}

std::string FindIgnoringCase(const std::string& folder, std::string_view name) {
  // When several names differ only in case, the first one FolderEntries lists wins.
  for (const std::string& entry : test::FolderEntries(folder)) {
    if (SameIgnoringCase(entry, name)) return entry;
  }
  return {};
}

}  // namespace pel::fuzz
