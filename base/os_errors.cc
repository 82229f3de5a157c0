/*
 * Translates errno values into the suite's error numbers and raises them with the system's reason.
 * ENOENT is settled by looking at the file system, and the other values by a table with device
 * error 57 as the fallback.
 */
#include "base/os_errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/errors.h"

namespace pel {
namespace {

struct ErrnoMapping {
  int err;
  int number;
};

// EAGAIN must stay at 70, the one number RetryOnLock hands to the handler for another try. ENOENT
// has no row because its number depends on the path.
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOTDIR, kErrPathNotFound},
    {EACCES, kErrPathFileAccess},
    {EPERM, kErrPathFileAccess},
    {EROFS, kErrPathFileAccess},
    {EISDIR, kErrPathFileAccess},
    {EBADF, kErrPathFileAccess},
    {ETXTBSY, kErrPathFileAccess},
    {ELOOP, kErrPathFileAccess},
    {ENXIO, kErrPathFileAccess},
    {ENOSPC, kErrDiskFull},
    {EDQUOT, kErrDiskFull},
    {EFBIG, kErrDiskFull},
    {EMFILE, kErrTooManyFiles},
    {ENFILE, kErrTooManyFiles},
    {EEXIST, kErrFileExists},
    {EXDEV, kErrRenameAcrossDisks},
    {ENAMETOOLONG, kErrBadFileName2},
    {ENOLCK, kErrFeatureUnavailable},
    {EOPNOTSUPP, kErrFeatureUnavailable},
    {EAGAIN, kErrPermissionDenied},
};

bool ParentIsDirectory(std::string_view path) {
  size_t slash = path.find_last_of('/');
  // "a/b/c.txt" gives "a/b", "c.txt" gives "." and "/c.txt" gives "/", where cutting at the slash
  // would leave an empty name.
  std::string parent = slash == std::string_view::npos ? "."
                       : slash == 0                    ? "/"
                                                       : std::string(path.substr(0, slash));
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int ErrorNumberForErrno(int err, std::string_view path) {
  // This runs stat, which may change errno; `err` is a copy and keeps the reported value.
  if (err == ENOENT) return ParentIsDirectory(path) ? kErrFileNotFound : kErrPathNotFound;
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.err == err) return m.number;
  }
  return kErrDeviceIo;
}

int ErrorNumberForLockErrno(int err, std::string_view path) {
  // Tested before the general mapping, which would turn both values into 57.
  if (err == EINVAL || err == EOVERFLOW) return kErrFeatureUnavailable;
  return ErrorNumberForErrno(err, path);
}

void RaiseErrno(int err, std::string_view path) {
  RaiseFor(ErrorNumberForErrno(err, path), path, std::strerror(err), err);
}

}  // namespace pel
