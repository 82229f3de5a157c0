#include "common/record.h"

#include <algorithm>
#include <limits>

#include "common/errors.h"
#include "common/text.h"

namespace pel {
namespace {

// The byte layout of a CallerRecord, in Field order.
constexpr FieldLayout kLayout[kFieldCount] = {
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
};
static_assert(kLayout[kFieldCount - 1].offset + kLayout[kFieldCount - 1].width == kReservedOffset);
static_assert(kReservedOffset + kReservedSize == kRecordSize);

// Byte offset of record n (n >= 1), or none when it is beyond any file.
bool OffsetOf(int64_t n, uint64_t* offset) {
  uint64_t index = static_cast<uint64_t>(n - 1);
  if (index > std::numeric_limits<uint64_t>::max() / kRecordSize / 2) return false;
  *offset = index * kRecordSize;
  return true;
}

void CheckRecordNumber(int64_t n) {
  if (n < 1) Raise(kErrBadRecordNumber, "record " + std::to_string(n));
}

}  // namespace

FieldLayout LayoutOf(Field field) { return kLayout[static_cast<int>(field)]; }

CallerRecord::CallerRecord() {
  std::fill(bytes_.begin(), bytes_.begin() + kReservedOffset, ' ');
  std::fill(bytes_.begin() + kReservedOffset, bytes_.end(), '\0');
}

CallerRecord CallerRecord::FromBytes(std::string_view bytes) {
  CallerRecord record;
  // Unlike the constructor, this blanks the reserved bytes too, so a short input leaves blanks
  // there, not zeros.
  std::fill(record.bytes_.begin(), record.bytes_.end(), ' ');
  std::copy_n(bytes.begin(), std::min(bytes.size(), kRecordSize), record.bytes_.begin());
  return record;
}

void CallerRecord::SetField(Field field, std::string_view text) {
  FieldLayout at = LayoutOf(field);
  size_t n = std::min(text.size(), at.width);
  std::copy_n(text.begin(), n, bytes_.begin() + at.offset);
  std::fill(bytes_.begin() + at.offset + n, bytes_.begin() + at.offset + at.width, ' ');
}

void CallerRecord::SetNumberField(Field field, float value) { SetField(field, NumberText(value)); }

std::string CallerRecord::FieldText(Field field) const {
  FieldLayout at = LayoutOf(field);
  return std::string(bytes_.data() + at.offset, at.width);
}

bool CallerRecord::IsDeleted() const { return bytes_[LayoutOf(Field::kName).offset] == ' '; }

std::string CallerRecord::CallerKey() const {
  return FieldText(Field::kNode) + FieldText(Field::kName) + FieldText(Field::kTimeOn) +
         FieldText(Field::kMinutesUsed);
}

void CallerRecord::BlankFields() {
  // This blanks the first byte of Name as well, so IsDeleted is true afterwards.
  std::fill(bytes_.begin(), bytes_.begin() + kReservedOffset, ' ');
}

// ---------------------------------------------------------------------------
// RecordFile

RecordFile RecordFile::Open(std::string_view name, Share share, NameKind kind) {
  RecordFile file;
  file.file_ = RetryOnLock([&] { return SharedFile::Open(name, share, true, kind); });
  return file;
}

uint64_t RecordFile::Length() const { return file_.Size(); }

float RecordFile::RecordCount() const { return static_cast<float>(ExactRecordCount()); }

double RecordFile::ExactRecordCount() const {
  return static_cast<double>(Length()) / static_cast<double>(kRecordSize);
}

CallerRecord RecordFile::Read(int64_t n) const {
  CheckRecordNumber(n);
  uint64_t offset = 0;
  if (!OffsetOf(n, &offset)) return CallerRecord::FromBytes({});
  char buffer[kRecordSize];
  size_t got = file_.ReadAt(offset, buffer, kRecordSize);
  return CallerRecord::FromBytes(std::string_view(buffer, got));
}

void RecordFile::ReadMany(int64_t first, size_t count, std::vector<CallerRecord>* out) const {
  CheckRecordNumber(first);
  out->clear();
  out->reserve(count);
  uint64_t offset = 0;
  std::string buffer;
  if (OffsetOf(first, &offset) && count > 0) {
    buffer.resize(count * kRecordSize);
    buffer.resize(file_.ReadAt(offset, buffer.data(), buffer.size()));
  }
  std::string_view all(buffer);
  for (size_t i = 0; i < count; ++i) {
    size_t start = i * kRecordSize;
    std::string_view piece = start < all.size() ? all.substr(start, kRecordSize) : std::string_view();
    out->push_back(CallerRecord::FromBytes(piece));
  }
}

void RecordFile::Write(int64_t n, const CallerRecord& record) {
  CheckRecordNumber(n);
  uint64_t offset = 0;
  if (!OffsetOf(n, &offset)) Raise(kErrBadRecordNumber, "record " + std::to_string(n));
  file_.WriteAt(offset, record.view());
}

void RecordFile::Append(const CallerRecord& record) {
  // count + 1 of a broken file rounds to the record after its last whole one
  // or its broken one, as the programs always did; from the exact length.
  Write(RoundHalfEven(ExactRecordCount() + 1.0), record);
}

void RecordFile::Empty() { file_.Truncate(0); }

void RecordFile::ReplaceAndClose(RecordFile& target) {
  file_.Sync();
  file_.SetMode(target.file_.Mode());
  file_.RenameOver(target.file_.path());
  file_.Close();
  target.Close();
}

void RecordFile::Close() { file_.Close(); }

void AppendRecord(std::string_view name, Share share, const CallerRecord& record, NameKind kind) {
  RecordFile file = RecordFile::Open(name, share, kind);
  file.Append(record);
  file.Close();
}

std::optional<CallerRecord> ReadLastRecord(std::string_view name, Share share, NameKind kind) {
  RecordFile file = RecordFile::Open(name, share, kind);
  std::optional<CallerRecord> last;
  double count = file.ExactRecordCount();
  if (count >= 1.0) last = file.Read(RoundHalfEven(count));
  file.Close();
  return last;
}

}  // namespace pel
