// History files: back-to-back 130-byte CallerRecords with no header
// (peltemp.<node>, peltemp.all and their copies). This is the only code that
// reads or writes them.
//
// Numbering. Record n (from 1) occupies bytes 130(n-1) .. 130n-1. The record
// count is the length divided by 130, fractional for a broken last record;
// the screens show it so. Loops over the records go from or to the last
// record, the count rounded to the nearest integer (an exact half to the
// even neighbour): a broken last record counts when its fraction rounds up,
// and then reads as its bytes filled up with blanks. Offsets and counts are
// computed from the 64-bit length, never in float.
//
// Appends write whole records at the end the file has at the moment of
// writing, in one write that either lands whole or is cut back (61 on a full
// disk). They write at record AppendRecordOf(length): a broken last record
// before that number is filled up with blanks first (as readers show it),
// one at that number is written over, so an append always leaves a file of
// whole records. (At exactly half a record with an even count before it,
// loops drop the broken record but an append keeps it: both round to even.)
//
// Replacing a history whole (the trim and the pack) is rewrite.h's.
#ifndef PEL_HISTORY_HISTORY_H_
#define PEL_HISTORY_HISTORY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "files/errands.h"
#include "files/shared_file.h"
#include "history/history_identity.h"
#include "history/record.h"

namespace pel {

// ---------------------------------------------------------------------------
// Names, built here and nowhere else.

// WorkPath + "peltemp." + node text: the node's own history.
std::string NodeHistoryName(std::string_view work_path, std::string_view node_text);
// WorkPath + "peltemp.all": the all-nodes history.
std::string AllHistoryName(std::string_view work_path);
// WorkPath + "pelpend." + node text: the node's journal.
std::string JournalName(std::string_view work_path, std::string_view node_text);
// WorkPath + "temppel.all": the trim's copy.
std::string TrimCopyName(std::string_view work_path);
// "PELTEMP." + suffix in the current folder: the editor's history.
std::string EditorHistoryName(std::string_view suffix);
// "tempfile." + suffix in the current folder: the pack's copy.
std::string PackCopyName(std::string_view suffix);

// ---------------------------------------------------------------------------
// Counting.

// length / 130 in single precision, as screens and the bulletin print it.
float RecordCountOf(uint64_t length);
// The number of the last record a loop reads: the count rounded.
int64_t LastRecordOf(uint64_t length);
// The record number an append writes at: count + 1, rounded.
int64_t AppendRecordOf(uint64_t length);
// The whole records (a broken last record left out).
inline uint64_t WholeRecordsOf(uint64_t length) { return length / kRecordSize; }

// ---------------------------------------------------------------------------
// One open history.

class HistoryFile {
 public:
  HistoryFile() = default;
  // Opens (a missing file is created empty) with `share`, through
  // RetryOnLock: a refusal by another node goes to the program's handler.
  // In a sticky folder others may write in, only a history of this account
  // or the folder's owner is opened (75).
  static HistoryFile Open(std::string_view name, Share share, NameKind kind = NameKind::kFixed);
  // As Open, tried once: nothing when another node holds the file right
  // now, or when the open fails at all (the caller then takes the way that
  // waits, which reports the failure).
  static std::optional<HistoryFile> OpenIfFree(std::string_view name, Share share,
                                               NameKind kind = NameKind::kFixed);
  // Opens for reading only, sharing everything, a missing file raising 53
  // (SharedFile::OpenForReading), through RetryOnLock: for readers that let
  // nodes go on appending.
  static HistoryFile OpenForReading(std::string_view name, NameKind kind = NameKind::kFixed);

  uint64_t Length() const { return file_.Size(); }
  float RecordCount() const { return RecordCountOf(Length()); }
  const std::string& path() const { return file_.path(); }
  Access access() const { return file_.access(); }
  // Which file this is, as a journal's marker names it.
  HistoryIdentity Identify() const { return IdentifyHistory(file_.fd(), file_.path()); }
  SharedFile::Status Status() const { return file_.GetStatus(); }
  bool is_open() const { return file_.is_open(); }
  // Raises 73 where the history cannot be kept safe between machines, as
  // every writer's open does (SharedFile::RequireSafeSharing).
  void RequireSafeSharing() const { file_.RequireSafeSharing(); }

  // Record n (n >= 1, else 63); bytes past the end read as blanks.
  CallerRecord Read(int64_t n) const;
  // Reads `count` records from record `first` into `out` (count * 130
  // bytes); bytes past the end read as blanks.
  void ReadBlock(int64_t first, size_t count, char* out) const;
  // Reads up to `count` records from record `first` (>= 1) into `out` and
  // returns the bytes read: whole records, then at the end of the file
  // (which may be cut meanwhile) the bytes of a broken one. Nothing is
  // filled in; it may be called from several threads at once.
  size_t ReadRecords(int64_t first, size_t count, char* out) const;
  // Writes record n in place (n >= 1, else 63); whole or not at all.
  void Write(int64_t n, const CallerRecord& record);
  // Appends whole records (a multiple of 130 bytes) at the end as the header
  // says; returns the number of the first record written.
  int64_t Append(std::string_view records);
  // Flushes to disk.
  void Sync();
  void Close();

 private:
  friend class RecordBlocks;
  SharedFile file_;
};

// Opens, appends one record, closes.
void AppendRecord(std::string_view name, Share share, const CallerRecord& record,
                  NameKind kind = NameKind::kFixed);

// The last record of a history (its last record number, see Counting), or
// none for a history of less than half a record. Opened with `share`.
std::optional<CallerRecord> ReadLastRecord(std::string_view name, Share share,
                                           NameKind kind = NameKind::kFixed);

// ---------------------------------------------------------------------------
// Walking records in blocks.

// Records `first` .. `last` of an open history, walked in blocks, forwards or
// newest first; within a block the records stand in file order. The bytes of
// a block stay valid until the second call of Next after the one that gave
// it, so that one block can be written out while the next is looked at. On a
// local file system whole records are read through a mapping of the block
// (no copy, and never more of the file mapped than two blocks); a broken
// last record, records past the end and network file systems are read into
// a buffer. The file may grow meanwhile, never shrink below the length it
// had (no program shortens a history in place).
class RecordBlocks {
 public:
  enum class Direction { kForwards, kNewestFirst };
  static constexpr size_t kDefaultBlock = 16384;
  RecordBlocks(const HistoryFile& file, int64_t first, int64_t last, Direction direction,
               size_t block_records = kDefaultBlock);
  ~RecordBlocks();
  RecordBlocks(const RecordBlocks&) = delete;
  RecordBlocks& operator=(const RecordBlocks&) = delete;

  // The next block; false when every record has been given.
  bool Next();
  // For a history about to be replaced: each block's pages leave the page
  // cache once the block is given up, work the kernel would do anyway when
  // the old file goes, done here while the copy is written. Given
  // `errands`, a block given up is let go there (its mapping and its
  // pages), not on the walking thread; the errands must be drained while
  // the history is still open.
  void ForgetWalkedPages(Errands* errands = nullptr) {
    forget_ = true;
    errands_ = errands;
  }
  // The block given last is the last one.
  bool at_end() const { return low_ > high_; }
  int64_t first() const { return block_first_; }  // number of the block's first record
  size_t count() const { return block_count_; }   // records in the block
  const char* record(size_t i) const { return data_ + i * kRecordSize; }
  const char* bytes() const { return data_; }

 private:
  // Where one block's bytes are: a mapping, or the slot's buffer.
  struct Slot {
    void* map = nullptr;
    size_t map_length = 0;
    uint64_t map_offset = 0;
    std::unique_ptr<char[]> buffer;
    size_t buffer_records = 0;  // the room of `buffer`
  };
  // Maps records block_first_ .. block_last into `slot`; false when the
  // mapping is refused.
  bool Map(Slot& slot, int64_t block_last);
  // Lets go of the slot's mapping: on the errands' thread when `post` and
  // errands were given.
  void Unmap(Slot& slot, bool post = false);

  const HistoryFile& file_;  // the caller's, open while these blocks are walked
  int64_t low_, high_;       // records still to give
  Direction direction_;
  size_t block_records_;
  int64_t mappable_last_;  // the last whole record, or 0 where nothing is mapped
  Slot slots_[2];          // the block given last and the one before it
  int slot_ = 0;
  bool forget_ = false;
  Errands* errands_ = nullptr;  // where blocks given up are let go, or null
  const char* data_ = nullptr;
  int64_t block_first_ = 0;
  size_t block_count_ = 0;
};

}  // namespace pel

#endif  // PEL_HISTORY_HISTORY_H_
