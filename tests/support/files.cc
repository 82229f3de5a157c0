/*
 * Small file helpers for tests, built mostly on POSIX calls. Setup steps such as WriteFile,
 * MakeDir and NewScratchDir throw std::runtime_error with the system's reason, so a broken setup
 * stops the test. Readers and queries report a failure as an empty or false result instead, and
 * clean-up ignores errors. ScratchDir ties a fresh folder to an object's lifetime.
 */
#include "tests/support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace pel::test {
namespace fs = std::filesystem;

std::string NewScratchDir(std::string_view what, const std::string& base) {
  const std::string name = "pel-" + std::string(what) + "-XXXXXX";
  // mkdtemp replaces the six X's in place, so this must be a writable string, and afterwards it
  // holds the real name.
  std::string templ =
      base.empty() ? (fs::temp_directory_path() / name).string() : base + "/" + name;
  if (::mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder like " + templ + ": " + std::strerror(errno));
  }
  return templ;
}

ScratchDir::ScratchDir(std::string_view what, const std::string& base)
    : path_(NewScratchDir(what, base)) {}

// RemoveAll takes its errors through an error code, so a folder that cannot be removed does not
// throw out of the destructor.
ScratchDir::~ScratchDir() { RemoveAll(path_); }

std::string ScratchDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from where it stopped; an
  // interrupted call is simply repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close may overwrite errno before the message is built.
      const int error = errno;
      ::close(fd);
      throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// An empty file gives an empty string, while one that cannot be opened or read gives nullopt; a
// read that fails midway discards the part already read.
std::optional<std::string> ReadIfAny(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Here a missing file and an empty one look the same; use ReadIfAny where the difference matters.
std::string ReadFile(const std::string& path) { return ReadIfAny(path).value_or(std::string()); }

// stat follows links, so a link whose target is gone gives false here, while Exists, which uses
// lstat, gives true.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// mkdir's mode is cut by the umask (0777 under 022 becomes 0755), so chmod sets it again. An
// existing folder is accepted and gets the mode too.
void MakeDir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
  }
  ::chmod(path.c_str(), mode);
}

void RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// readdir promises no order, so the names are sorted to make comparisons stable. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;  // the listing's own descriptor counts in every reading alike
}

// Steps on by one character after each match, so overlapping matches count: "aa" is found twice in
// "aaa".
size_t CountOf(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace pel::test
