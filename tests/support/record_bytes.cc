/*
 * Builds history records by joining padded texts, and takes such bytes apart again. The generators
 * turn a number into a RecordFields and 29 reserved bytes, and RecordBytes brings each field to
 * its width with Fit. SplitRecords and CountRecord step through the bytes in strides of kRecord
 * from offset 0, so a history that lost or gained a byte no longer lines up.
 */
#include "tests/support/record_bytes.h"

namespace pel::test {
namespace {

// Cuts first and pads after, so the result has exactly `width` bytes: "CALLER 7" at width 25 gets
// 17 blanks.
std::string Fit(std::string_view text, size_t width, char fill) {
  std::string out(text.substr(0, width));
  out.resize(width, fill);
  return out;
}

}  // namespace

std::string RecordBytes(const RecordFields& f, std::string_view reserved) {
  return Fit(f.node, 3, ' ') + Fit(f.date, 9, ' ') + Fit(f.name, 25, ' ') + Fit(f.time_on, 5, ' ') +
         Fit(f.minutes, 4, ' ') + Fit(f.speed, 8, ' ') + Fit(f.messages, 4, ' ') +
         Fit(f.uploads, 4, ' ') + Fit(f.downloads, 4, ' ') + Fit(f.cps, 5, ' ') +
         Fit(f.city, 30, ' ') + Fit(reserved, 29, '\0');
}

std::string BlankedRecord(const std::string& record) {
  // The eleven field widths add up to 101, where the reserved bytes start; a shorter record makes
  // substr throw.
  return std::string(101, ' ') + record.substr(101, 29);
}

std::string NumberedRecord(int n) {
  std::string reserved(29, '\0');
  for (size_t i = 0; i < reserved.size(); ++i) {
    reserved[i] = static_cast<char>((n + static_cast<int>(i)) & 0xff);
  }
  const std::string number = std::to_string(n);
  return RecordBytes({"1", "03-11-26", "CALLER " + number, "10:00", " 5", "9600", " 0", " 0", " 0",
                      " 100", "TOWN " + number},
                     reserved);
}

std::string NumberedRecords(int first, int last) {
  std::string out;
  for (int n = first; n <= last; ++n) out += NumberedRecord(n);
  return out;
}

std::string FillerRecord(int n, bool blanked) {
  std::string reserved(29, '\0');
  for (size_t i = 0; i < reserved.size(); ++i) {
    reserved[i] = static_cast<char>((n * 7 + static_cast<int>(i)) & 0xff);
  }
  const std::string number = std::to_string(n);
  // For n = 75 this gives 75 % 60 / 10 = 1 and 75 % 10 = 5, so minute 15; the result stays below
  // 60.
  const std::string minute = std::to_string(n % 60 / 10) + std::to_string(n % 10);
  return RecordBytes(
      {std::to_string(n % 8 + 1), "02-11-26", blanked ? "" : "Earlier Caller " + number,
       "08:" + minute, " 3", " 2400", " 1", " 0", " 1", " 1200", "OLD TOWN " + number},
      reserved);
}

std::string Fillers(int first, int last) {
  std::string bytes;
  for (int n = first; n <= last; ++n) bytes += FillerRecord(n);
  return bytes;
}

std::vector<std::string> SplitRecords(std::string_view bytes) {
  std::vector<std::string> records;
  for (size_t at = 0; at < bytes.size(); at += kRecord) {
    records.emplace_back(bytes.substr(at, kRecord));
  }
  return records;
}

int CountRecord(std::string_view bytes, std::string_view record) {
  int n = 0;
  for (size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
    if (bytes.substr(at, kRecord) == record) ++n;
  }
  return n;
}

std::string NameOf(std::string_view record) {
  if (record.size() < 37) return {};
  std::string name(record.substr(12, 25));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace pel::test
