// Waiting on an open-file-description lock with a deadline.
//
// On a local file system the wait blocks in the kernel (F_OFD_SETLKW), so
// it ends the moment the holder lets go; a timer of the waiting thread's own
// cuts it off when the time runs out. The timer's signal has a handler that does nothing and
// restarts no call: the blocked fcntl returns EINTR. It keeps firing every few milliseconds after
// the deadline, so a signal that came just before the call blocked cannot leave it blocked; no
// signal is left pending after. Any thread may wait; the others are not disturbed.
//
// On a network file system the lock is asked for without blocking every
// 2 ms instead. A FUSE client (GlusterFS) hands a blocked request to its
// server, and a signal that cuts it off becomes an interrupt the server
// must answer; a GlusterFS server given many of those while its locks
// change hands stopped answering the client altogether (the whole mount hung
// for the 42 s of network.ping-timeout). NFS clients poll blocked locks
// themselves, seconds apart. The waiter still goes on within a few
// milliseconds of the release.
#ifndef PEL_FILES_LOCK_WAIT_H_
#define PEL_FILES_LOCK_WAIT_H_

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>

namespace pel {

// File systems whose clients may cache sizes and names, and whose locks
// live on a server: a FUSE file system, NFS, SMB, Ceph, AFS, GPFS, Lustre.
bool IsNetworkFileSystem(int fd);

// The same for a descriptor of a file on the device `device` (its st_dev):
// for a block device the answer is kept for the rest of the run, so a run
// that opens many files on one disk asks once.
bool IsNetworkFileSystemOf(int fd, uint64_t device);

// A lock request (F_RDLCK, F_WRLCK, F_UNLCK) on `length` bytes at `start`.
struct flock LockRequest(short type, off_t start, off_t length);

struct TimedLock {
  enum Kind { kTaken, kTimedOut, kFailed } kind;
  int err;  // for kFailed: the errno of fcntl
};

// Takes the lock `type` (F_RDLCK, F_WRLCK) on `length` bytes at `start` of
// the description open at `fd`, waiting up to `ms` milliseconds (0: only
// tries). A wait the deadline cut off holds nothing. The description must
// hold nothing of the range before.
TimedLock LockWithin(int fd, short type, off_t start, off_t length, int ms);

// Waits up to `ms` milliseconds until nobody else holds a lock that
// conflicts with `type` on the range, and holds nothing after: kTaken once
// it is free. (Locally the lock is taken and let go at once; on a network
// file system the range is only looked at.)
TimedLock AwaitUnlocked(int fd, short type, off_t start, off_t length, int ms);

}  // namespace pel

#endif  // PEL_FILES_LOCK_WAIT_H_
