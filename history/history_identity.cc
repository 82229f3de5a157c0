#include "history/history_identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "base/os_errors.h"

namespace pel {

HistoryIdentity IdentifyHistory(int fd, const std::string& path) {
  HistoryIdentity id;
  id.lasting = true;
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) == 0) {
    id.device = static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    id.inode = sx.stx_ino;
    if ((sx.stx_mask & STATX_BTIME) != 0 && sx.stx_btime.tv_sec >= 0) {
      id.birth_ns = static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    }
  } else if (errno == ENOSYS || errno == EINVAL) {
    // A kernel or file system without statx: no birth time.
    struct stat st;
    if (::fstat(fd, &st) != 0) RaiseErrno(errno, path);
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
  } else {
    RaiseErrno(errno, path);
  }
  // Whatever the reason the file system does not answer (no such number, an
  // ioctl it does not pass on), the generation is then not known.
  unsigned int generation = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0) id.generation = generation;
  return id;
}

bool SameHistory(const HistoryIdentity& marked, const HistoryIdentity& current) {
  if (!marked.lasting) return marked.device == current.device && marked.inode == current.inode;
  if (marked.inode != current.inode) return false;
  if (marked.generation && current.generation && *marked.generation != *current.generation) {
    return false;
  }
  return !(marked.birth_ns && current.birth_ns && *marked.birth_ns != *current.birth_ns);
}

}  // namespace pel
