// The operating system's errors as the suite's error numbers, in one table.
//
//   ENOENT             53 File NOT Found, or 76 Path NOT Found when a folder
//                      of the path is missing
//   ENOTDIR            76 Path NOT Found
//   EACCES EPERM EROFS EISDIR EBADF ETXTBSY ELOOP ENXIO
//                      75 Path/File Access Error (ELOOP: a symbolic link
//                      where the suite writes a file of its own)
//   ENOSPC EDQUOT EFBIG 61 Disk Full (EFBIG: the file-size limit)
//   EMFILE ENFILE      67 Too Many Files
//   EEXIST             58 File Already Exists
//   EXDEV              74 Rename Across Disks
//   ENAMETOOLONG       64 Bad File Name
//   ENOLCK EOPNOTSUPP  73 Advanced Feature UnAvailable (no locking)
//   EAGAIN             70 Permission Denied (a lock held elsewhere)
//   anything else      57 Device l/O Error (EIO, ESTALE, ...)
#ifndef PEL_BASE_OS_ERRORS_H_
#define PEL_BASE_OS_ERRORS_H_

#include <string_view>

namespace pel {

int ErrorNumberForErrno(int err, std::string_view path);
// The same for a byte-range lock call, where EINVAL and EOVERFLOW also mean
// that the file system cannot carry the suite's locks (73): NFSv2 and v3
// locking with 32-bit offsets, say.
int ErrorNumberForLockErrno(int err, std::string_view path);

// Raises the error for `err` about `path`, with the system's reason.
[[noreturn]] void RaiseErrno(int err, std::string_view path);

}  // namespace pel

#endif  // PEL_BASE_OS_ERRORS_H_
