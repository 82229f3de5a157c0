// Text files: read line by line, written through two buffers (one filling
// while the other is written), and error-log entries appended whole.
#ifndef PEL_FILES_TEXT_FILE_H_
#define PEL_FILES_TEXT_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/shared_file.h"
#include "files/write_behind.h"

namespace pel {

// A text file the suite only reads (configuration, header, footer): opened
// for reading, sharing everything, following links; CR LF, CR alone and LF
// alone end a line, and a byte 26 ends the file. Raises 53/76/75 for a
// missing or refused file; refusals by another program's sharing mode go
// through RetryOnLock.
class TextReader {
 public:
  explicit TextReader(std::string_view name);
  // Next byte (-1 at the end), and a look at it without taking it.
  int Get();
  int Peek();
  bool AtEnd() { return Peek() < 0; }
  // Every byte up to the line end; the line end is consumed. False at the end
  // of the file (nothing read). Lines longer than `max_length` raise 14.
  bool ReadLine(std::string* line, size_t max_length = 32767);
  // Consumes one line end (CR LF, CR or LF) if one is next.
  void SkipLineEnd();
  const std::string& path() const { return file_.path(); }

 private:
  void Fill();
  SharedFile file_;
  std::unique_ptr<char[]> buffer_;  // read over, never zeroed
  size_t filled_ = 0;
  size_t pos_ = 0;
  uint64_t offset_ = 0;
  bool eof_ = false;
  bool drained_ = false;  // the last read came back short: it met the end
};

// Writes a text file the caller holds alone (a copy being built) from its
// current end on, through two buffers of at most kBufferSize bytes: a long
// output costs one write per buffer and no allocation per line, and while
// one buffer is written (by a second thread, see write_behind.h) the other
// fills. The buffers are as large as the output the caller expects (at
// least kLeastBuffer bytes), so a short output costs little memory, and
// they are never zeroed. A failed write is raised by a later Extend or by
// Flush.
class TextWriter {
 public:
  static constexpr size_t kBufferSize = 2 * 1024 * 1024;
  static constexpr size_t kLeastBuffer = 64 * 1024;
  explicit TextWriter(SharedFile& file, uint64_t expected_bytes = kBufferSize);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Room for `size` (at most kLeastBuffer) more bytes, which the caller
  // then fills; the buffer is written out first when they would not fit.
  char* Extend(size_t size) {
    if (capacity_ - used_ < size) PassOn();
    char* room = buffers_[current_].get() + used_;
    used_ += size;
    return room;
  }
  void Put(char c) { *Extend(1) = c; }
  void Write(std::string_view bytes);
  void WriteLine(std::string_view bytes);  // bytes and CR LF
  // Writes out everything and waits for it; failures raise (nothing torn).
  void Flush();
  uint64_t written() const { return offset_ + used_; }

 private:
  // Hands the filled buffer to the writer and goes on in the other.
  void PassOn();

  const size_t capacity_;  // of each buffer
  std::unique_ptr<char[]> buffers_[2];
  int current_ = 0;
  size_t used_ = 0;
  uint64_t offset_ = 0;
  WriteBehind writer_;  // last: it stops before the buffers go
};

// Appends one complete entry to a log file (created when missing, a link at
// its name refused): under a lock of its own and at the end the file has
// then, in one positioned write, so entries of two nodes never interleave,
// on one machine or several.
void AppendToLog(std::string_view name, std::string_view entry);

}  // namespace pel

#endif  // PEL_FILES_TEXT_FILE_H_
