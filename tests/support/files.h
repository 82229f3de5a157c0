// Files for the tests, the reliability tests and the fuzz targets alike:
// scratch folders, whole files written and read, what stands at a name.
// Plain POSIX and the standard library, no GoogleTest and none of the suite's
// code, so the fuzz build links it too.
#ifndef PEL_TESTS_SUPPORT_FILES_H_
#define PEL_TESTS_SUPPORT_FILES_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel::test {

// A fresh folder "pel-<what>-XXXXXX" under `base` (empty: the system's
// temporary folder, $TMPDIR or /tmp); throws std::runtime_error when none
// can be made. The caller removes it.
std::string NewScratchDir(std::string_view what, const std::string& base = {});

// A fresh empty folder (NewScratchDir), removed with its content on
// destruction.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view what = "test", const std::string& base = {});
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Writes (creating or emptying) `path`; throws std::runtime_error on failure.
void WriteFile(const std::string& path, std::string_view bytes);
// The bytes of `path`; none when it cannot be opened (missing) or read.
std::optional<std::string> ReadIfAny(const std::string& path);
// The bytes of `path`, "" when missing or unreadable.
std::string ReadFile(const std::string& path);

bool FileExists(const std::string& path);  // a file or folder, through links
bool Exists(const std::string& path);      // anything at the name, a dangling link too
bool IsSymlink(const std::string& path);
void MakeDir(const std::string& path, mode_t mode = 0755);
// Removes a file or a whole tree; no error when missing.
void RemoveAll(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder);

// The number of descriptors this process has open.
int OpenDescriptorCount();

// How often `what` occurs in `text` (overlapping occurrences counted).
size_t CountOf(std::string_view text, std::string_view what);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_FILES_H_
