/*
 * Writes one batch of pieces at a time on a second thread, started by the first Submit. The caller
 * and Work share one slot guarded by mutex_: busy_ marks it taken, and changed_ signals both new
 * work and its end. The pieces are views, so their bytes must stay unchanged until a later Submit,
 * Finish or WriteLast has waited for them.
 */
#include "files/write_behind.h"

#include <utility>

#include "base/platform.h"

namespace pel {

WriteBehind::WriteBehind(SharedFile& file, bool writeback, Errands* errands)
    : file_(file), writeback_(writeback), errands_(errands) {}

WriteBehind::~WriteBehind() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    Wait(lock);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehind::Wait(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !busy_; });
}

void WriteBehind::Submit(uint64_t offset, std::vector<std::string_view> pieces) {
  if (!thread_.joinable()) thread_ = StartQuietThread([this] { Work(); });
  uint64_t done_offset, done_size;
  {
    std::unique_lock lock(mutex_);
    Wait(lock);
    // Clearing failure_ raises it just once; the new pieces are not queued then.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    done_offset = written_offset_;
    done_size = std::exchange(written_size_, 0);
    offset_ = offset;
    pieces_ = std::move(pieces);
    busy_ = true;
  }
  changed_.notify_all();
  if (writeback_ && errands_ == nullptr && done_size > 0) {
    StartWriteback(file_.fd(), done_offset, done_size);
  }
}

void WriteBehind::Finish() {
  std::unique_lock lock(mutex_);
  Wait(lock);
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WriteBehind::WriteLast(uint64_t offset, const std::vector<std::string_view>& pieces) {
  // Earlier bytes must be in place before the last ones go at the end, and an earlier failure is
  // raised before anything more is written.
  Finish();
  Write(offset, pieces);
}

uint64_t WriteBehind::Write(uint64_t offset, const std::vector<std::string_view>& pieces) {
  uint64_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  if (size > 0) file_.WriteAtEnd(offset, pieces);
  return size;
}

void WriteBehind::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    // busy_ is looked at before stopping_, so a batch already submitted is still written.
    if (!busy_) return;
    const uint64_t offset = offset_;
    std::vector<std::string_view> pieces = std::move(pieces_);
    // The write runs unlocked; busy_ stays true, which keeps Submit from refilling the slot
    // meanwhile.
    lock.unlock();
    std::exception_ptr failure;
    uint64_t size = 0;
    try {
      size = Write(offset, pieces);
    } catch (...) {
      failure = std::current_exception();
    }
    if (writeback_ && errands_ != nullptr && size > 0) {
      const int fd = file_.fd();
      errands_->Post([fd, offset, size] { StartWriteback(fd, offset, size); });
    }
    lock.lock();
    failure_ = failure;
    written_offset_ = offset;
    written_size_ = size;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace pel
