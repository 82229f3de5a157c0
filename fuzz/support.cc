#include "fuzz/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "files/names.h"
#include "base/platform.h"

namespace pel::fuzz {
namespace {

// A copy of stderr taken before main, so check failures are seen even when
// the fuzzer has closed stderr for the runs.
const int g_report_fd = fcntl(2, F_DUPFD_CLOEXEC, 3);

void WriteAll(int fd, std::string_view bytes) {
  while (fd >= 0 && !bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string ScratchBase() {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') {
    return tmpdir;
  }
  // A file system in memory: the histories' flushes cost nothing there.
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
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
  WriteAll(g_report_fd >= 0 ? g_report_fd : 2, message);
  for (const std::string& folder : LiveFolders()) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::abort();
}

std::string Escaped(std::string_view bytes) {
  std::string out;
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
  std::string_view piece = rest.substr(0, n);
  rest.remove_prefix(piece.size());
  return piece;
}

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
    value = std::min<uint64_t>(cap, value * 10 + static_cast<uint64_t>(c - '0'));
  }
  return value;
}

ScratchFolder::ScratchFolder() {
  static const std::string base = ScratchBase();
  std::string templ = base + "/pel-fuzz-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + base);
  path_ = templ;
  LiveFolders().push_back(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  std::vector<std::string>& live = LiveFolders();
  live.erase(std::remove(live.begin(), live.end(), path_), live.end());
}

std::string ScratchFolder::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

InFolder::InFolder(const std::string& folder)
    : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0 || chdir(folder.c_str()) != 0)
    throw std::runtime_error("cannot enter " + folder);
}

InFolder::~InFolder() {
  if (fchdir(previous_) != 0) std::abort();
  close(previous_);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  WriteAll(fd, bytes);
  close(fd);
}

bool ReadFile(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    bytes->append(buffer, static_cast<size_t>(n));
  close(fd);
  return true;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FindIgnoringCase(const std::string& folder, std::string_view name) {
  for (const std::string& entry : FolderEntries(folder)) {
    if (SameIgnoringCase(entry, name)) return entry;
  }
  return {};
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;  // the listing's own descriptor counts in every reading alike
}

}  // namespace pel::fuzz
