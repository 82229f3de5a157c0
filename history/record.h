// The CallerRecord: one call as 130 bytes of fixed-width text fields.
//
// The byte layout below is shared by every program and by every history file
// already on disk: never change it. Fields are single-byte text, left-aligned,
// filled with blanks and cut at their width; numbers are stored as number
// text (" 12"). The 29 reserved bytes are never set by the programs and are
// carried unchanged.
#ifndef PEL_HISTORY_RECORD_H_
#define PEL_HISTORY_RECORD_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pel {

inline constexpr size_t kRecordSize = 130;  // never change

enum class Field {
  kNode,
  kCallDate,
  kName,
  kTimeOn,
  kMinutesUsed,
  kConnectSpeed,
  kMessagesLeft,
  kFilesUploaded,
  kFilesDownloaded,
  kCps,
  kCityState,
};
inline constexpr int kFieldCount = 11;

// Where a field lies in the record.
struct FieldLayout {
  size_t offset;
  size_t width;
};

// In Field order. Never change.
inline constexpr std::array<FieldLayout, kFieldCount> kFieldLayouts = {{
    {0, 3},    // Node
    {3, 9},    // CallDate
    {12, 25},  // Name
    {37, 5},   // TimeOn
    {42, 4},   // MinutesUsed
    {46, 8},   // ConnectSpeed
    {54, 4},   // MessagesLeft
    {58, 4},   // FilesUploaded
    {62, 4},   // FilesDownloaded
    {66, 5},   // Cps
    {71, 30},  // CityState
}};
inline constexpr size_t kReservedOffset = 101;
inline constexpr size_t kReservedSize = 29;

constexpr FieldLayout LayoutOf(Field field) { return kFieldLayouts[static_cast<size_t>(field)]; }

constexpr bool FieldsAreBackToBack() {
  size_t end = 0;
  for (const FieldLayout& f : kFieldLayouts) {
    if (f.offset != end) return false;
    end = f.offset + f.width;
  }
  return end == kReservedOffset && kReservedOffset + kReservedSize == kRecordSize;
}
static_assert(FieldsAreBackToBack());

class CallerRecord {
 public:
  // Blanks in the eleven fields, zero bytes in the reserved ones: a record as
  // the logger composes it before its fields are set.
  CallerRecord();
  // The first 130 bytes of `bytes`, filled up with blanks.
  static CallerRecord FromBytes(std::string_view bytes);

  // Stores `text` from its start, filled with blanks or cut at the width.
  void SetField(Field field, std::string_view text);
  // Stores the number text of `value`.
  void SetNumberField(Field field, float value);
  // All of the field's bytes, trailing blanks included.
  std::string FieldText(Field field) const;
  std::string_view FieldView(Field field) const;
  // The first byte of Name is a blank: the editor's pack drops the record.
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

}  // namespace pel

#endif  // PEL_HISTORY_RECORD_H_
