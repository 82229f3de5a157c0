// File names as the programs write them, turned into the paths of this
// system.
//
// Every component of a path is matched without regard to letter case: an
// exact match wins, else the first case-insensitive match in byte order. A
// backslash counts as a path separator and a leading drive letter "X:"
// stands for the folder in PEL_DRIVE_X (the root when that is not set), so a
// configuration written on DOS keeps working. A file that must be created
// and has no match is created under its name as written, or with its last
// component in lower case for the suite's own fixed names.
#ifndef PEL_FILES_NAMES_H_
#define PEL_FILES_NAMES_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace pel {

enum class NameKind {
  kAsWritten,  // created under its name as written
  kFixed,      // one of the suite's own names: created in lower case
};

// Translates a DOS-style name (backslashes, drive letter) to a Linux one.
std::string TranslateDosName(std::string_view name);

// Raises 64 when `name` holds a NUL byte, which no file name can.
void RequireNoNul(std::string_view name);

// The existing path that `name` matches without regard to case; when nothing
// matches, the path a new file gets (folders still matched). Raises 52 for
// an empty name, 64 for one holding a NUL byte, 76 when a folder of the path
// is missing.
std::string ResolveName(std::string_view name, NameKind kind = NameKind::kAsWritten);

// What resolving a name found out about the path it gave, for a caller about
// to look at that path itself: when `known`, whether an entry is there and,
// if so, what lstat said of it.
struct NameSeen {
  bool known = false;
  bool exists = false;
  struct stat st {};
};
std::string ResolveName(std::string_view name, NameKind kind, NameSeen* seen);

// The folder part of a path ("." for a bare name).
std::string FolderOf(std::string_view path);
// The last component of a path.
std::string_view BaseName(std::string_view path);

// True when two names are the same but for the case of A-Z.
bool SameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace pel

#endif  // PEL_FILES_NAMES_H_
