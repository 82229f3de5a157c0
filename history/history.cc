/*
 * Reads, writes and appends fixed-size caller records by number in a shared file, and walks ranges
 * of them in blocks. Record numbers are checked and turned into byte offsets here, and one integer
 * rounding rule decides both where loops end and where appends begin. Reads fill what the file
 * lacks with blanks, except ReadRecords, which reports the bytes it got. RecordBlocks borrows an
 * open HistoryFile and alternates between two slots, mapping a block where it can and otherwise
 * going through ReadBlock.
 */
#include "history/history.h"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/platform.h"
#include "text/number_text.h"

namespace pel {
namespace {

// Byte offset of record n (n >= 1), or none when it lies beyond any file.
bool OffsetOf(int64_t n, uint64_t* offset) {
  const uint64_t index = static_cast<uint64_t>(n - 1);
  // The limit keeps every offset below 2^63, so it also fits a signed file offset.
  if (index > std::numeric_limits<uint64_t>::max() / kRecordSize / 2) return false;
  *offset = index * kRecordSize;
  return true;
}

void CheckRecordNumber(int64_t n, const std::string& path) {
  if (n < 1) RaiseFor(kErrBadRecordNumber, path, "record number " + std::to_string(n));
}

// The count (whole + rest/130), plus `add`, rounded half to even.
int64_t RoundedCount(uint64_t length, uint64_t add) {
  // Doubling the rest compares it with half a record without fractions. For 325 bytes (2 records
  // and 65 bytes) the rest is exactly half: with add 0 the even 2 stays, with add 1 the odd 3
  // becomes 4. For 195 bytes both calls give 2.
  const uint64_t whole = length / kRecordSize + add;
  const uint64_t twice_rest = 2 * (length % kRecordSize);
  if (twice_rest < kRecordSize) return static_cast<int64_t>(whole);
  if (twice_rest > kRecordSize) return static_cast<int64_t>(whole + 1);
  return static_cast<int64_t>(whole % 2 == 0 ? whole : whole + 1);
}

}  // namespace

std::string NodeHistoryName(std::string_view work_path, std::string_view node_text) {
  // The parts are joined as they stand, so work_path must bring its own trailing separator.
  return std::string(work_path) + "peltemp." + std::string(node_text);
}
std::string AllHistoryName(std::string_view work_path) {
  return std::string(work_path) + "peltemp.all";
}
std::string JournalName(std::string_view work_path, std::string_view node_text) {
  return std::string(work_path) + "pelpend." + std::string(node_text);
}
std::string TrimCopyName(std::string_view work_path) {
  return std::string(work_path) + "temppel.all";
}
std::string EditorHistoryName(std::string_view suffix) { return "PELTEMP." + std::string(suffix); }
std::string PackCopyName(std::string_view suffix) { return "tempfile." + std::string(suffix); }

float RecordCountOf(uint64_t length) {
  // The division is done in double and narrowed once at the end: 195 bytes give 1.5.
  return static_cast<float>(static_cast<double>(length) / static_cast<double>(kRecordSize));
}
int64_t LastRecordOf(uint64_t length) { return RoundedCount(length, 0); }
int64_t AppendRecordOf(uint64_t length) { return RoundedCount(length, 1); }

// ---------------------------------------------------------------------------

namespace {

OpenOptions HistoryOptions(Share share, NameKind kind) {
  OpenOptions options;
  options.share = share;
  options.kind = kind;
  options.owner_trusted_only = true;
  return options;
}

}  // namespace

HistoryFile HistoryFile::Open(std::string_view name, Share share, NameKind kind) {
  HistoryFile file;
  const OpenOptions options = HistoryOptions(share, kind);
  file.file_ = RetryOnLock([&] { return SharedFile::Open(name, options); });
  // This check stands outside the retry, so only the open itself is repeated.
  file.file_.RequireSafeSharing();
  return file;
}

std::optional<HistoryFile> HistoryFile::OpenIfFree(std::string_view name, Share share,
                                                   NameKind kind) {
  HistoryFile file;
  try {
    file.file_ = SharedFile::Open(name, HistoryOptions(share, kind));
    file.file_.RequireSafeSharing();
  } catch (const PelError&) {
    // Any PelError ends here, one from the sharing check included; other exceptions pass through.
    return std::nullopt;
  }
  return file;
}

HistoryFile HistoryFile::OpenForReading(std::string_view name, NameKind kind) {
  HistoryFile file;
  // Unlike Open, this does not call RequireSafeSharing; a caller that needs the check makes it on
  // the result.
  file.file_ = RetryOnLock([&] { return SharedFile::OpenForReading(name, kind); });
  return file;
}

CallerRecord HistoryFile::Read(int64_t n) const {
  CheckRecordNumber(n, path());
  CallerRecord record;
  ReadBlock(n, 1, record.bytes().data());
  return record;
}

void HistoryFile::ReadBlock(int64_t first, size_t count, char* out) const {
  CheckRecordNumber(first, path());
  const size_t size = count * kRecordSize;
  uint64_t offset = 0;
  size_t got = 0;
  // When the offset is out of range, got stays 0 and the whole buffer becomes blanks. In a file of
  // 200 bytes, record 2 gets 70 bytes from offset 130 and 60 blanks.
  if (OffsetOf(first, &offset)) got = file_.ReadAt(offset, out, size);
  std::memset(out + got, ' ', size - got);
}

size_t HistoryFile::ReadRecords(int64_t first, size_t count, char* out) const {
  CheckRecordNumber(first, path());
  uint64_t offset = 0;
  if (!OffsetOf(first, &offset)) return 0;
  return file_.ReadAt(offset, out, count * kRecordSize);
}

void HistoryFile::Write(int64_t n, const CallerRecord& record) {
  CheckRecordNumber(n, path());
  uint64_t offset = 0;
  // A number too large reads as blanks but cannot be written, so here it is an error.
  if (!OffsetOf(n, &offset)) RaiseFor(kErrBadRecordNumber, path(), "record number too large");
  file_.WriteAt(offset, record.view());
}

int64_t HistoryFile::Append(std::string_view records) {
  const uint64_t length = Length();
  // A length of 260 gives record 3 at offset 260, the plain case. A length of 200 also gives
  // record 3, so 60 blanks complete record 2 first. A length of 170 gives record 2 at offset 130,
  // over the broken 40 bytes.
  const int64_t first = AppendRecordOf(length);
  const uint64_t offset = static_cast<uint64_t>(first - 1) * kRecordSize;
  if (offset > length) {
    // A broken last record the count keeps: filled up with blanks, as every
    // reader already shows it, in the same write.
    std::string padded(offset - length, ' ');
    padded.append(records);
    file_.WriteAtEnd(length, padded);
  } else if (offset == length) {
    file_.WriteAtEnd(length, records);  // the length is known: not asked for again
  } else {
    // The broken rest is at most 65 bytes here, so one whole record covers it and no old bytes
    // remain behind.
    file_.WriteAt(offset, records);
  }
  return first;
}

void HistoryFile::Sync() { file_.Sync(); }
void HistoryFile::Close() { file_.Close(); }

void AppendRecord(std::string_view name, Share share, const CallerRecord& record, NameKind kind) {
  HistoryFile file = HistoryFile::Open(name, share, kind);
  file.Append(record.view());
  file.Close();
}

std::optional<CallerRecord> ReadLastRecord(std::string_view name, Share share, NameKind kind) {
  HistoryFile file = HistoryFile::Open(name, share, kind);
  std::optional<CallerRecord> last;
  // An exact half rounds to the even 0, so 65 bytes hold no last record while 66 bytes hold record
  // 1.
  const int64_t n = LastRecordOf(file.Length());
  if (n >= 1) last = file.Read(n);
  file.Close();
  return last;
}

// ---------------------------------------------------------------------------

RecordBlocks::RecordBlocks(const HistoryFile& file, int64_t first, int64_t last,
                           Direction direction, size_t block_records)
    : file_(file),
      low_(first),
      high_(last),
      direction_(direction),
      block_records_(block_records),
      mappable_last_(
          file.file_.is_network() ? 0 : static_cast<int64_t>(WholeRecordsOf(file.Length()))) {
  // An empty range is accepted whatever its first number, and Next then returns false at once.
  if (first < 1 && first <= last) CheckRecordNumber(first, file.path());
}

RecordBlocks::~RecordBlocks() {
  // Without post, the last mappings are let go on this thread, before the destructor returns.
  for (Slot& slot : slots_) Unmap(slot);
}

void RecordBlocks::Unmap(Slot& slot, bool post) {
  if (slot.map == nullptr) return;
  // A history closed before its last block let go keeps that block's pages.
  const int forget_fd = forget_ ? file_.file_.fd() : -1;
  // The values are captured by copy because the slot is filled again while a posted errand may
  // still be waiting. The descriptor is only a number, so the file must stay open until the errand
  // has run.
  auto let_go = [map = slot.map, length = slot.map_length, offset = slot.map_offset, forget_fd] {
    ::munmap(map, length);
    if (forget_fd >= 0) ForgetCachedPages(forget_fd, offset, length);
  };
  if (post && errands_ != nullptr) {
    errands_->Post(let_go);
  } else {
    let_go();
  }
  // Marks the slot as unmapped, so a later call or the destructor does not unmap the same range
  // twice.
  slot.map = nullptr;
}

bool RecordBlocks::Map(Slot& slot, int64_t block_last) {
  static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t begin = static_cast<uint64_t>(block_first_ - 1) * kRecordSize;
  const uint64_t end = static_cast<uint64_t>(block_last) * kRecordSize;
  // mmap takes only offsets that are multiples of the page size, so the mapping starts at or
  // before the block and data_ skips the difference. With 4096-byte pages, record 101 begins at
  // 13000, the mapping at 12288, and data_ points 712 bytes in.
  const uint64_t aligned = begin / page * page;
  // Populated at once: one call instead of a fault per page.
  void* map = ::mmap(nullptr, end - aligned, PROT_READ, MAP_SHARED | MAP_POPULATE, file_.file_.fd(),
                     static_cast<off_t>(aligned));
  // The slot is still untouched here, so Next can go on to its buffer.
  if (map == MAP_FAILED) return false;
  slot.map = map;
  slot.map_length = end - aligned;
  slot.map_offset = aligned;
  data_ = static_cast<const char*>(map) + (begin - aligned);
  return true;
}

bool RecordBlocks::Next() {
  if (low_ > high_) return false;
  const uint64_t left = static_cast<uint64_t>(high_ - low_) + 1;
  // block_records_ must be at least 1, or the range would never shrink. Newest first over records
  // 1 to 40000 with blocks of 16384 gives 23617 to 40000, then 7233 to 23616, then the short block
  // 1 to 7232.
  block_count_ = static_cast<size_t>(std::min<uint64_t>(left, block_records_));
  if (direction_ == Direction::kForwards) {
    block_first_ = low_;
    low_ += static_cast<int64_t>(block_count_);
  } else {
    block_first_ = high_ - static_cast<int64_t>(block_count_) + 1;
    high_ = block_first_ - 1;
  }
  const int64_t block_last = block_first_ + static_cast<int64_t>(block_count_) - 1;
  // The slot of the block before the last one given is free now.
  slot_ ^= 1;
  Slot& slot = slots_[slot_];
  Unmap(slot, /*post=*/true);
  // A block that reaches past the last whole record counted at construction is read into the
  // buffer entirely, because touching mapped pages beyond the end of a file raises SIGBUS.
  if (block_first_ >= 1 && block_last <= mappable_last_ && Map(slot, block_last)) return true;
  // Room for this block (a short history's only block is short); the
  // bytes are read over, never zeroed first.
  if (slot.buffer_records < block_count_) {
    slot.buffer = std::make_unique_for_overwrite<char[]>(block_count_ * kRecordSize);
    slot.buffer_records = block_count_;
  }
  file_.ReadBlock(block_first_, block_count_, slot.buffer.get());
  data_ = slot.buffer.get();
  return true;
}

}  // namespace pel
