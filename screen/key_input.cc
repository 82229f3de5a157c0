#include "screen/key_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

namespace pel {
namespace {

// How long a lone ESC from a terminal waits for the rest of a sequence.
constexpr int kEscapeWaitMs = 50;

class QueuedInput : public KeyInput {
 public:
  explicit QueuedInput(bool utf8) : decoder_(utf8) {}
  std::optional<Key> Next(int timeout_ms) override {
    if (keys_.empty() && !ended_) Fill(timeout_ms);
    if (keys_.empty()) return std::nullopt;
    Key key = keys_.front();
    keys_.pop_front();
    return key;
  }
  bool ended() const override { return ended_ && keys_.empty(); }

 protected:
  // Reads what arrives within `timeout_ms` and decodes it.
  virtual void Fill(int timeout_ms) = 0;
  void Feed(std::string_view bytes) {
    decoder_.Feed(bytes, decoded_);
    Take();
  }
  void Pause() {
    decoder_.Pause(decoded_);
    Take();
  }
  void End() {
    Pause();
    ended_ = true;
  }
  bool pending() const { return decoder_.pending(); }

 private:
  void Take() {
    for (const Key& k : decoded_) keys_.push_back(k);
    decoded_.clear();
  }
  KeyDecoder decoder_;
  std::vector<Key> decoded_;
  std::deque<Key> keys_;
  bool ended_ = false;
};

class StringKeys : public QueuedInput {
 public:
  explicit StringKeys(std::string bytes) : QueuedInput(false), bytes_(std::move(bytes)) {}

 private:
  void Fill(int) override {
    while (pos_ < bytes_.size()) {
      Feed(std::string_view(bytes_).substr(pos_++, 1));
      if (!pending()) return;
    }
    End();
  }
  std::string bytes_;
  size_t pos_ = 0;
};

class DescriptorKeys : public QueuedInput {
 public:
  DescriptorKeys(int fd, bool terminal, int wake_fd)
      : QueuedInput(terminal), fd_(fd), terminal_(terminal), wake_fd_(wake_fd) {}

 private:
  // Polls; false when nothing came in time or a signal cut the wait short.
  // `wake`: a byte on the wake descriptor cuts it short too (it is taken),
  // so a signal that came just before the wait began is not missed.
  bool Readable(int timeout_ms, bool wake) {
    pollfd pfd[2] = {{fd_, POLLIN, 0}, {wake ? wake_fd_ : -1, POLLIN, 0}};
    int ready = ::poll(pfd, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) {
      End();
      return false;
    }
    if (ready > 0 && (pfd[1].revents & POLLIN) != 0) {
      char drained[64];
      while (::read(wake_fd_, drained, sizeof drained) > 0) {
      }
      return false;
    }
    return ready > 0;
  }

  void Fill(int timeout_ms) override {
    if (!Readable(timeout_ms, true)) return;
    char buf[4096];
    ssize_t n = ::read(fd_, buf, terminal_ ? sizeof buf : 1);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      End();
      return;
    }
    Feed(std::string_view(buf, static_cast<size_t>(n)));
    // On a terminal a sequence's bytes come together: a lone ESC is one that
    // nothing follows within the escape wait.
    while (terminal_ && pending()) {
      if (!Readable(kEscapeWaitMs, false)) {
        Pause();
        return;
      }
      n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) {
        if (n == 0) End();
        Pause();
        return;
      }
      Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
  }

  int fd_;
  bool terminal_;
  int wake_fd_;
};

}  // namespace

std::unique_ptr<KeyInput> DescriptorInput(int fd, bool terminal, int wake_fd) {
  return std::make_unique<DescriptorKeys>(fd, terminal, wake_fd);
}

std::unique_ptr<KeyInput> StringInput(std::string bytes) {
  return std::make_unique<StringKeys>(std::move(bytes));
}

}  // namespace pel
