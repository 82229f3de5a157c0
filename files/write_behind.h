// Writes of a file this process builds alone (a bulletin's or a history's
// copy) done by a second thread, so that the next bytes are prepared while
// the last ones go to the kernel.
//
// One write is in flight at a time, in the order submitted. Its failure is
// raised, as the write itself raises it (61 on a full disk, with the path),
// by the next Submit or by Finish; what it wrote is cut back as by
// SharedFile::WriteAtEnd. The bytes of a write must stay as they are until
// the next Submit or Finish returns. Signals go to the other threads, never
// to the writer's.
#ifndef PEL_FILES_WRITE_BEHIND_H_
#define PEL_FILES_WRITE_BEHIND_H_

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "files/errands.h"
#include "files/shared_file.h"

namespace pel {

class WriteBehind {
 public:
  // `writeback`: each write is also sent on its way to disk once done
  // (StartWriteback), so that the flush before a rename is short. The next
  // Submit starts it, on the caller's thread, or, given `errands`, the
  // writer posts it there as soon as the write is done: the writer only
  // writes. The errands must outlive this writer.
  WriteBehind(SharedFile& file, bool writeback, Errands* errands = nullptr);
  // Waits for the write in flight; a failure of it is dropped (the caller
  // is already unwinding for another, or never asked).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Waits for the write before, raising its failure, then starts writing
  // `pieces` back to back at `offset`. The writer thread starts with the
  // first write.
  void Submit(uint64_t offset, std::vector<std::string_view> pieces);
  // Waits for the write in flight and raises its failure.
  void Finish();
  // Finish, then writes `pieces` at `offset` in the calling thread (a last
  // write: a short file never starts the writer thread).
  void WriteLast(uint64_t offset, const std::vector<std::string_view>& pieces);

 private:
  void Wait(std::unique_lock<std::mutex>& lock);
  // Writes, and gives the byte count written.
  uint64_t Write(uint64_t offset, const std::vector<std::string_view>& pieces);
  void Work();

  SharedFile& file_;  // the caller's, which outlives this writer
  const bool writeback_;
  Errands* const errands_;  // where the writeback is started, or null
  std::jthread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;  // a write is waiting or in flight
  bool stopping_ = false;
  uint64_t offset_ = 0;
  std::vector<std::string_view> pieces_;
  uint64_t written_offset_ = 0, written_size_ = 0;  // the last write done, to send on
  std::exception_ptr failure_;
};

}  // namespace pel

#endif  // PEL_FILES_WRITE_BEHIND_H_
