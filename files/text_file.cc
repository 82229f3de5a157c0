/*
 * Reads text byte by byte through a 64 KiB chunk and writes it through two buffers that take
 * turns. Get, ReadLine and SkipLineEnd all look through Peek, which has Fill bring in more bytes.
 * PassOn hands the filled buffer to writer_ and switches to the other; the tail is written only by
 * Flush, so a caller must end with it. AppendToLog opens, locks, appends and closes in one call.
 */
#include "files/text_file.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"

namespace pel {
namespace {

constexpr size_t kTextChunk = 64 * 1024;
constexpr int kEndOfFileByte = 26;
// How long an error-log entry waits for another node writing its own.
constexpr int kLogLockWaitMs = 200;

}  // namespace

TextReader::TextReader(std::string_view name)
    : file_(RetryOnLock([&] {
        OpenOptions options;
        options.access = Access::kRead;
        options.create = false;
        options.follow_links = true;
        return SharedFile::Open(name, options);
      })) {}

void TextReader::Fill() {
  if (eof_ || pos_ < filled_) return;
  // A short read reads on until the file has no more: the end is known
  // without asking once more.
  if (drained_) {
    eof_ = true;
    return;
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kTextChunk);
  const size_t n = file_.ReadAt(offset_, buffer_.get(), kTextChunk);
  filled_ = n;
  pos_ = 0;
  offset_ += n;
  // A file of 100 bytes is done in one read; one of exactly 65536 bytes takes a second, which
  // returns 0 and sets eof_.
  drained_ = n < kTextChunk;
  if (n == 0) eof_ = true;
}

int TextReader::Peek() {
  Fill();
  if (eof_) return -1;
  unsigned char c = static_cast<unsigned char>(buffer_[pos_]);
  if (c == kEndOfFileByte) {
    eof_ = true;
    return -1;
  }
  return c;
}

int TextReader::Get() {
  int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

bool TextReader::ReadLine(std::string* line, size_t max_length) {
  line->clear();
  // Asked before the loop, so a last line without a line end still returns true, while the call
  // after a final LF returns false.
  if (AtEnd()) return false;
  for (;;) {
    int c = Get();
    if (c < 0 || c == '\n') break;
    if (c == '\r') {
      if (Peek() == '\n') Get();
      break;
    }
    if (line->size() >= max_length) RaiseFor(kErrOutOfStringSpace, file_.path(), "line too long");
    line->push_back(static_cast<char>(c));
  }
  return true;
}

void TextReader::SkipLineEnd() {
  int c = Peek();
  if (c == '\r') {
    Get();
    if (Peek() == '\n') Get();
  } else if (c == '\n') {
    Get();
  }
}

TextWriter::TextWriter(SharedFile& file, uint64_t expected_bytes)
    : capacity_(
          static_cast<size_t>(std::clamp<uint64_t>(expected_bytes, kLeastBuffer, kBufferSize))),
      buffers_{std::make_unique_for_overwrite<char[]>(capacity_), nullptr},
      offset_(file.Size()),
      writer_(file, false) {}

void TextWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // Only a full buffer is passed on, so n fits in what is left and Extend does not switch
    // buffers here.
    if (used_ == capacity_) PassOn();
    size_t n = std::min(capacity_ - used_, bytes.size());
    std::memcpy(Extend(n), bytes.data(), n);
    bytes.remove_prefix(n);
  }
}

void TextWriter::WriteLine(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

void TextWriter::PassOn() {
  if (used_ == 0) return;
  writer_.Submit(offset_, {std::string_view(buffers_[current_].get(), used_)});
  offset_ += used_;
  used_ = 0;
  // The other buffer's write, if any, ended in Submit.
  current_ ^= 1;
  if (!buffers_[current_]) buffers_[current_] = std::make_unique_for_overwrite<char[]>(capacity_);
}

void TextWriter::Flush() {
  // Waits for the other buffer's write, then writes this one before returning, so it can be filled
  // again without a switch.
  writer_.WriteLast(offset_, {std::string_view(buffers_[current_].get(), used_)});
  offset_ += used_;
  used_ = 0;
}

void AppendToLog(std::string_view name, std::string_view entry) {
  OpenOptions options;
  options.kind = NameKind::kFixed;
  SharedFile log = SharedFile::Open(name, options);
  if (!entry.empty()) {
    if (!LockForAppend(log.fd(), log.path(), kLogLockWaitMs)) {
      RaiseFor(kErrPermissionDenied, log.path(), "another program is writing the log");
    }
    // The size is read under the lock, since another writer may have appended during the wait.
    log.WriteAt(log.Size(), entry);
    UnlockForAppend(log.fd());
  }
  log.Close();
}

}  // namespace pel
