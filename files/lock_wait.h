// Waiting on an open-file-description lock with a deadline.
//
// The wait blocks in the kernel (F_OFD_SETLKW), so it ends within the
// moment the holder lets go, on a network file system as soon as its server
// tells; a timer of the waiting thread's own cuts it off when the time runs
// out. The timer's signal has a handler that does nothing and restarts no
// call: the blocked fcntl returns EINTR. It keeps firing every few
// milliseconds after the deadline, so a signal that came just before the
// call blocked cannot leave it blocked; no signal is left pending after.
// Any thread may wait; the others are not disturbed.
#ifndef PEL_FILES_LOCK_WAIT_H_
#define PEL_FILES_LOCK_WAIT_H_

#include <sys/types.h>

namespace pel {

struct TimedLock {
  enum Kind { kTaken, kTimedOut, kFailed } kind;
  int err;  // for kFailed: the errno of fcntl
};

// Takes the lock `type` (F_RDLCK, F_WRLCK) on `length` bytes at `start` of
// the description open at `fd`, waiting up to `ms` milliseconds (0: only
// tries). A wait the deadline cut off holds nothing: on a network file
// system that granted the lock as the wait was cut off, it is let go again.
TimedLock LockWithin(int fd, short type, off_t start, off_t length, int ms);

}  // namespace pel

#endif  // PEL_FILES_LOCK_WAIT_H_
