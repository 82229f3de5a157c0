#include "tests/support/holder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <stdexcept>

#include "base/errors.h"
#include "files/shared_file.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

int CodeFor(Access access) {
  switch (access) {
    case Access::kReadWrite: return kGotReadWrite;
    case Access::kWrite: return kGotWrite;
    case Access::kRead: return kGotRead;
  }
  return 1;
}

// The release ends of the holders alive in this process. A holder's child
// closes those of the others, so that releasing one holder is never kept
// from reaching its child by a copy another child inherited.
std::set<int>& ReleaseEnds() {
  static std::set<int> ends;
  return ends;
}

// The child's life: open, report, hold, let go. Never returns.
[[noreturn]] void Hold(const std::string& path, const HoldOptions& options, int ready,
                       int release) {
  unsigned char code = 3;  // could not give up root
  std::optional<SharedFile> held;
  if (!options.unprivileged || DropPrivileges()) {
    try {
      held.emplace(SharedFile::Open(
          path, OpenOptions{options.share, Access::kReadWrite, true, NameKind::kFixed}));
      code = static_cast<unsigned char>(CodeFor(held->access()));
    } catch (const PelError& e) {
      code = static_cast<unsigned char>(e.number());
    }
  }
  if (write(ready, &code, 1) != 1) _exit(4);
  close(ready);
  for (;;) {
    pollfd p{release, POLLIN, 0};
    const int n = poll(&p, 1, options.frames > 0 ? 2 : -1);
    if (n > 0) break;  // released: the parent closed its end
    if (n < 0 && errno != EINTR) break;
    if (options.frames > 0 &&
        CountFrames(options.dump, options.program, options.event) >= options.frames) {
      break;
    }
  }
  try {
    if (held && !options.append.empty()) held->WriteAt(held->Size(), options.append);
  } catch (const PelError&) {
    _exit(5);
  }
  _exit(0);
}

}  // namespace

bool DropPrivileges() {
  if (geteuid() != 0) return true;
  return setgid(65534) == 0 && setuid(65534) == 0;
}

FileHolder::FileHolder(const std::string& path, const HoldOptions& options) {
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    for (int fd : ReleaseEnds()) close(fd);
    close(ready[0]);
    close(release[1]);
    Hold(path, options, ready[1], release[0]);
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  ReleaseEnds().insert(release_);
  unsigned char code = 0;
  while (read(ready[0], &code, 1) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  code_ = code;
}

FileHolder::FileHolder(const std::string& path, Share share)
    : FileHolder(path, [share] {
        HoldOptions options;
        options.share = share;
        return options;
      }()) {}

void FileHolder::Release() {
  if (release_ >= 0) {
    ReleaseEnds().erase(release_);
    close(release_);
  }
  release_ = -1;
  if (pid_ > 0) Reap(pid_);
  pid_ = -1;
}

}  // namespace pel::test
