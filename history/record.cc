/*
 * Each field access takes its offset and width from LayoutOf, so setters and getters agree on one
 * table and writing a field touches neither its neighbours nor the reserved bytes.
 */
#include "history/record.h"

#include <algorithm>

#include "text/number_text.h"

namespace pel {

CallerRecord::CallerRecord() {
  std::fill(bytes_.begin(), bytes_.begin() + kReservedOffset, ' ');
  std::fill(bytes_.begin() + kReservedOffset, bytes_.end(), '\0');
}

// Blanks go everywhere first, so input shorter than 130 bytes leaves blanks in the reserved bytes
// too, where a composed record has zeros; the two then compare unequal.
CallerRecord CallerRecord::FromBytes(std::string_view bytes) {
  CallerRecord record;
  std::fill(record.bytes_.begin(), record.bytes_.end(), ' ');
  std::copy_n(bytes.begin(), std::min(bytes.size(), kRecordSize), record.bytes_.begin());
  return record;
}

void CallerRecord::SetField(Field field, std::string_view text) {
  const FieldLayout at = LayoutOf(field);
  const size_t n = std::min(text.size(), at.width);
  std::copy_n(text.begin(), n, bytes_.begin() + at.offset);
  // Blanking the rest removes a longer earlier value: "7" in Node is stored as "7" and two blanks.
  std::fill(bytes_.begin() + at.offset + n, bytes_.begin() + at.offset + at.width, ' ');
}

void CallerRecord::SetNumberField(Field field, float value) { SetField(field, NumberText(value)); }

std::string CallerRecord::FieldText(Field field) const { return std::string(FieldView(field)); }

// The view points into this record: it must not outlive it, and it shows later changes.
std::string_view CallerRecord::FieldView(Field field) const {
  const FieldLayout at = LayoutOf(field);
  return std::string_view(bytes_.data() + at.offset, at.width);
}

bool CallerRecord::IsDeleted() const { return bytes_[LayoutOf(Field::kName).offset] == ' '; }

std::string CallerRecord::CallerKey() const {
  return FieldText(Field::kNode) + FieldText(Field::kName) + FieldText(Field::kTimeOn) +
         FieldText(Field::kMinutesUsed);
}

void CallerRecord::BlankFields() {
  std::fill(bytes_.begin(), bytes_.begin() + kReservedOffset, ' ');
}

}  // namespace pel
