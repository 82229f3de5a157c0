// Which file systems tell this machine about every change: inotify reports
// the writes made through this machine's kernel only, so on a network or
// cluster file system (NFS, SMB, GlusterFS and other FUSE file systems,
// CephFS, 9P, shared-disk cluster file systems) the writes of the BBS's
// other machines are seen only by looking at the file.
#ifndef PEL_WATCHER_FILE_SYSTEM_H_
#define PEL_WATCHER_FILE_SYSTEM_H_

#include <string>

namespace pel::watcher {

struct FileSystemKind {
  std::string name;     // "ext4", "nfs", "fuse", ... or the magic number in hex
  bool remote = false;  // others' changes are not reported: poll it
};

// The kind of a statfs f_type.
FileSystemKind KindOfType(unsigned long type);
// The kind of the file system `folder` is on; a folder that cannot be
// looked at counts as remote (polling sees whatever happens to it).
FileSystemKind KindOfFolder(const std::string& folder);

}  // namespace pel::watcher

#endif  // PEL_WATCHER_FILE_SYSTEM_H_
