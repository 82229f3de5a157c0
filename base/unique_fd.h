// One owner for a raw file descriptor: closed on destruction, move-only, so
// no error path has to remember a close.
#ifndef PEL_BASE_UNIQUE_FD_H_
#define PEL_BASE_UNIQUE_FD_H_

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pel {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives up ownership without closing.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and returns the errno close() reported (0 when it was fine);
  // the descriptor is gone either way.
  int Close() {
    int fd = std::exchange(fd_, -1);
    if (fd < 0) return 0;
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
  }

 private:
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int fd_ = -1;
};

}  // namespace pel

#endif  // PEL_BASE_UNIQUE_FD_H_
