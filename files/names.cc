/*
 * Turns a name in DOS or Unix form into a path, finding existing entries whatever their letter
 * case. ResolveName refuses empty names and NUL bytes, has TranslateDosName replace drive and
 * backslashes, then walks the parts from the left, with MatchEntry looking up each one in the
 * folder resolved so far. A missing folder raises an error, while a missing last part still yields
 * a path, so that a new file can be created there.
 */
#include "files/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/errors.h"
#include "base/platform.h"
#include "base/strings.h"

namespace pel {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& base, std::string_view component) {
  if (base.empty()) return std::string(component);
  if (base.back() == '/') return base + std::string(component);
  return base + "/" + std::string(component);
}

// The entry of folder `base` that matches `component`: the exact name when it
// exists, else the first case-insensitive match in byte order; empty when
// none. For a file, `seen` (when given) says what was found of the name
// returned: the exact name's lstat, or that no entry matches at all.
std::string MatchEntry(const std::string& base, std::string_view component, bool want_directory,
                       NameSeen* seen = nullptr) {
  std::string exact = Join(base, component);
  if (want_directory) {
    if (IsDirectory(exact)) return std::string(component);
  } else {
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link counts as found even when its target is
    // missing.
    if (::lstat(exact.c_str(), &st) == 0) {
      if (seen != nullptr) *seen = {true, true, st};
      return std::string(component);
    }
    if (errno != ENOENT) seen = nullptr;  // nothing known for sure
  }
  std::vector<std::string> matches;
  DIR* dir = ::opendir(base.empty() ? "." : base.c_str());
  // A folder that cannot be listed gives the same empty result as no match, but `seen` is left
  // alone, since absence was not shown.
  if (dir == nullptr) return {};
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view entry_name(entry->d_name);
    if (SameIgnoringCase(entry_name, component)) matches.emplace_back(entry_name);
  }
  ::closedir(dir);
  if (matches.empty() && seen != nullptr && !want_directory) *seen = {true, false, {}};
  // readdir gives no fixed order, so sorting makes the choice repeatable: of "DATA.all" and
  // "Data.all", the first wins, as capitals come before small letters in byte order.
  std::sort(matches.begin(), matches.end());
  for (const std::string& m : matches) {
    // When a folder is wanted, a plain file whose name matches is passed over and the next match
    // is tried.
    if (!want_directory || IsDirectory(Join(base, m))) return m;
  }
  return {};
}

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string FolderOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  // "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result is never empty for
  // these forms.
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string TranslateDosName(std::string_view name) {
  std::string rest(name);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    const auto& drives = CurrentSettings().drives;
    auto it = drives.find(AsciiUpper(rest[0]));
    // A drive without a setting maps to the root: "C:\DATA\X.ALL" becomes "/DATA/X.ALL". Leading
    // slashes are stripped from the tail, so "C:X.ALL" is treated like "C:\X.ALL".
    std::string root = it != drives.end() ? it->second : "/";
    std::string tail = rest.substr(2);
    while (!tail.empty() && tail.front() == '/') tail.erase(0, 1);
    return Join(root, tail);
  }
  return rest;
}

void RequireNoNul(std::string_view name) {
  const size_t nul = name.find('\0');
  if (nul == std::string_view::npos) return;
  // The system would take the name to end there: another file than the one
  // written, or the file itself in place of its copy.
  RaiseFor(kErrBadFileName2, name.substr(0, nul),
           "the name holds a NUL byte after \"" + std::string(name.substr(0, nul)) + "\"");
}

std::string ResolveName(std::string_view name, NameKind kind) {
  return ResolveName(name, kind, nullptr);
}

std::string ResolveName(std::string_view name, NameKind kind, NameSeen* seen) {
  // Cleared before anything can raise, so the caller never reads a finding left from an earlier
  // name.
  if (seen != nullptr) *seen = {};
  if (name.empty()) Raise(kErrBadFileName, "empty file name");
  RequireNoNul(name);
  std::string path = TranslateDosName(name);
  std::vector<std::string_view> parts;
  std::string_view view(path);
  size_t pos = 0;
  while (pos <= view.size()) {
    size_t slash = view.find('/', pos);
    if (slash == std::string_view::npos) slash = view.size();
    // Empty parts are skipped, so "/a//b/" gives "a" and "b". The parts are views into `path`,
    // which must stay unchanged while they are used.
    if (slash > pos) parts.push_back(view.substr(pos, slash - pos));
    pos = slash + 1;
  }
  std::string result = path.front() == '/' ? "/" : "";
  if (parts.empty()) return result.empty() ? path : result;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view part = parts[i];
    // These are kept as written and not looked up; the system interprets them when the path is
    // used.
    if (part == "." || part == "..") {
      result = Join(result, part);
      continue;
    }
    std::string match = MatchEntry(result, part, true);
    if (match.empty()) RaiseFor(kErrPathNotFound, Join(result, part), "no such folder");
    result = Join(result, match);
  }
  std::string_view last = parts.back();
  if (last == "." || last == "..") return Join(result, last);
  std::string match = MatchEntry(result, last, false, seen);
  // With no entry to copy the case from, a kFixed name is put in lower case, "TEMPFILE.ALL"
  // becoming "tempfile.all"; other kinds keep the case they were given.
  if (match.empty()) match = kind == NameKind::kFixed ? LowerCase(last) : std::string(last);
  return Join(result, match);
}

}  // namespace pel
