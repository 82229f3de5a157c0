// Which file a history is, as a journal's marker names it: the same on every
// mount of the file and never taken over by another file, even one that gets
// the same inode number after the first is gone.
//
// The device number is no part of it: GlusterFS and NFS show one file with a
// different st_dev on each mount (the inode number is the same on all). What
// tells a later file with a reused inode number from the one before is the
// file system's generation number of the inode (ext4, XFS, Btrfs) and the
// file's birth time (where statx gives one; NFS, tmpfs); each is compared
// only where both sides know it. File systems that give neither number out
// their inode numbers afresh (GlusterFS derives them from a random file id,
// tmpfs counts them up).
//
// A marker of the previous version holds the device and inode numbers alone
// (`lasting` false); it names the file with that device and inode, as that
// version compared them.
#ifndef PEL_HISTORY_HISTORY_IDENTITY_H_
#define PEL_HISTORY_HISTORY_IDENTITY_H_

#include <cstdint>
#include <optional>
#include <string>

namespace pel {

struct HistoryIdentity {
  uint64_t device = 0;  // the st_dev of the mount it was taken on
  uint64_t inode = 0;
  bool lasting = false;                // taken by this version: the fields below count
  std::optional<uint32_t> generation;  // where the file system gives one
  std::optional<int64_t> birth_ns;     // birth time, nanoseconds since 1970
  bool operator==(const HistoryIdentity&) const = default;
};

// The identity of the file open at `fd` (`path` for errors).
HistoryIdentity IdentifyHistory(int fd, const std::string& path);

// True when `marked` (from a marker) names the file whose identity is
// `current`.
bool SameHistory(const HistoryIdentity& marked, const HistoryIdentity& current);

}  // namespace pel

#endif  // PEL_HISTORY_HISTORY_IDENTITY_H_
