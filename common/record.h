// The caller history: 130-byte CallerRecords in files of back-to-back records
// with no header (peltemp.<node>, peltemp.all and their copies).
//
// The byte layout below is shared by every program and by every history file
// already on disk: never change it. Fields are single-byte text, left-aligned,
// filled with blanks and cut at their width; numbers are stored as number
// text (" 12"). The 29 reserved bytes are carried unchanged.
//
// Record n (from 1) occupies bytes 130(n-1) .. 130n-1. The record count is
// the length divided by 130 (fractional for a broken last record); offsets
// and counts are computed from the 64-bit length, never in float.
#ifndef PEL_COMMON_RECORD_H_
#define PEL_COMMON_RECORD_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"

namespace pel {

inline constexpr size_t kRecordSize = 130;  // never change

enum class Field {
  kNode,             // offset 0, width 3
  kCallDate,         // 3, 9
  kName,             // 12, 25
  kTimeOn,           // 37, 5
  kMinutesUsed,      // 42, 4
  kConnectSpeed,     // 46, 8
  kMessagesLeft,     // 54, 4
  kFilesUploaded,    // 58, 4
  kFilesDownloaded,  // 62, 4
  kCps,              // 66, 5
  kCityState,        // 71, 30
};
inline constexpr int kFieldCount = 11;
inline constexpr size_t kReservedOffset = 101;  // 29 reserved bytes
inline constexpr size_t kReservedSize = 29;

struct FieldLayout {
  size_t offset;
  size_t width;
};
FieldLayout LayoutOf(Field field);

class CallerRecord {
 public:
  // Blanks in the eleven fields, zero bytes in the reserved ones.
  CallerRecord();
  static CallerRecord FromBytes(std::string_view bytes);  // padded with blanks

  // Stores `text` from its start, filled with blanks or cut at the width.
  void SetField(Field field, std::string_view text);
  // Stores the number text of `value`.
  void SetNumberField(Field field, float value);
  // All of the field's bytes, trailing blanks included.
  std::string FieldText(Field field) const;
  // The first byte of Name is a blank.
  bool IsDeleted() const;
  // Node + Name + TimeOn + MinutesUsed at full widths: 37 characters.
  std::string CallerKey() const;
  // Sets the eleven fields to blanks; the reserved bytes keep their content.
  void BlankFields();

  const std::array<char, kRecordSize>& bytes() const { return bytes_; }
  std::array<char, kRecordSize>& bytes() { return bytes_; }
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  bool operator==(const CallerRecord&) const = default;

 private:
  std::array<char, kRecordSize> bytes_;
};

// An open history file. Opening goes through RetryOnLock, so a refusal by
// another node is handled by the program's error handler (wait and open again
// by name, or report).
class RecordFile {
 public:
  RecordFile() = default;
  static RecordFile Open(std::string_view name, Share share,
                         NameKind kind = NameKind::kFixed);

  // Length / 130 as the programs hold it (single precision, fractional for a
  // broken file), and exactly.
  float RecordCount() const;
  double ExactRecordCount() const;
  uint64_t Length() const;

  // Record n (n >= 1, else 63). Bytes past the end of the file read as
  // blanks, so a read past the end gives a record of blanks.
  CallerRecord Read(int64_t n) const;
  // Records first .. first+count-1 into `out` in one read (for long loops).
  void ReadMany(int64_t first, size_t count, std::vector<CallerRecord>* out) const;
  // Writes record n (n >= 1, else 63) in one positioned write; a failed or
  // short write leaves the file as it was and raises 61 or 57.
  void Write(int64_t n, const CallerRecord& record);
  // Writes at the end the file has now (count + 1, rounded).
  void Append(const CallerRecord& record);
  // Cuts the file to length 0 (a copy file left by an interrupted run).
  void Empty();
  // Flushes this copy to disk, gives it the mode of `target`, renames it over
  // the target's name while the target is still held; then closes both.
  void ReplaceAndClose(RecordFile& target);
  void Close();
  bool is_open() const { return file_.is_open(); }
  SharedFile& file() { return file_; }

 private:
  SharedFile file_;
};

// Open, count, write at count + 1, close.
void AppendRecord(std::string_view name, Share share, const CallerRecord& record,
                  NameKind kind = NameKind::kFixed);
// Open, count, read the last record (when count >= 1), close.
std::optional<CallerRecord> ReadLastRecord(std::string_view name, Share share,
                                           NameKind kind = NameKind::kFixed);

}  // namespace pel

#endif  // PEL_COMMON_RECORD_H_
