/*
 * Tells from a statfs magic number whether a file system has to be polled. KindOfFolder asks the
 * kernel about a path and hands f_type to KindOfType, which searches the fixed table from the top.
 * Neither keeps any state between calls.
 */
#include "watcher/file_system.h"

#include <sys/vfs.h>

#include <array>
#include <cstdio>

namespace pel::watcher {
namespace {

struct Known {
  unsigned long type;
  const char* name;
  bool remote;
};

// statfs f_type values (linux/magic.h and the file systems' own sources).
constexpr Known kKnown[] = {
    {0xEF53, "ext4", false},
    {0x58465342, "xfs", false},
    {0x9123683E, "btrfs", false},
    {0x01021994, "tmpfs", false},
    {0x794C7630, "overlayfs", false},
    {0x2FC12FC1, "zfs", false},
    {0xF2F52010, "f2fs", false},
    {0x4D44, "vfat", false},
    {0x2011BAB0, "exfat", false},
    {0x5346544E, "ntfs", false},
    {0x7366746E, "ntfs3", false},
    {0x3153464A, "jfs", false},
    {0x52654973, "reiserfs", false},
    {0x6969, "nfs", true},
    {0x517B, "smb", true},
    {0xFF534D42, "cifs", true},
    {0xFE534D42, "smb2", true},
    {0x65735546, "fuse", true},  // GlusterFS, sshfs, ...
    {0x00C36400, "ceph", true},
    {0x01021997, "9p", true},
    {0x5346414F, "afs", true},
    {0x6B414653, "kafs", true},
    {0x73757245, "coda", true},
    {0x7461636F, "ocfs2", true},
    {0x01161970, "gfs2", true},
    {0x0BD00BD0, "lustre", true},
    {0x786F4256, "vboxsf", true},  // a virtual machine's folder on its host
    {0x19830326, "orangefs", true},
};

}  // namespace

FileSystemKind KindOfType(unsigned long type) {
  // Where f_type is a signed 32-bit value, 0xFF534D42 widens to 0xFFFFFFFFFF534D42 and would miss
  // its "cifs" row without this mask.
  type &= 0xFFFFFFFFul;  // f_type is signed on some machines
  for (const Known& k : kKnown) {
    if (k.type == type) return {k.name, k.remote};
  }
  // A type missing from the table counts as local and is named by its number: 0x1234 gives "type
  // 0x1234". After the mask at most 8 digits follow, so 32 bytes are enough.
  char hex[32];
  std::snprintf(hex, sizeof hex, "type 0x%lx", type);
  return {hex, false};
}

FileSystemKind KindOfFolder(const std::string& folder) {
  struct statfs st {};
  if (::statfs(folder.c_str(), &st) != 0) return {"unknown", true};
  return KindOfType(static_cast<unsigned long>(st.f_type));
}

}  // namespace pel::watcher
