// Fuzz target: the bulletin's caller line for any colour values and any
// record.
//
// Input: five lines, the colour values of the node/speed, date/messages,
// name, time and city columns, then the record's bytes (the first 130,
// filled up with blanks).
// The line is exactly 106 bytes, the same from the formatter and from
// FormatCallerLine, and untouched by the reserved bytes. Record fields
// reach it only as safe bytes: the line is the one of the record with its
// bytes 0-31, 127 and "@" made "?", and wherever the line holds such a byte
// the line of a record of plain letters holds it too (a colour code). It is
// the line the fourteen columns of the bulletin's layout make, written
// plainly one after the other.
#include <memory>
#include <string>

#include "base/strings.h"
#include "bulletin/bulletin.h"
#include "fuzz/support.h"
#include "history/record.h"

namespace {

using pel::bulletin::CallerLineFormatter;
using pel::fuzz::Escaped;

bool Unsafe(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b < 32 || b == 127 || b == '@';
}

// The line through a buffer of exactly the line's size, so a write past it
// is caught by the address checker.
std::string LineOf(const CallerLineFormatter& formatter, const pel::CallerRecord& record) {
  auto out = std::make_unique<char[]>(CallerLineFormatter::kLineSize);
  formatter.Format(record.bytes().data(), out.get());
  return std::string(out.get(), CallerLineFormatter::kLineSize);
}

// The minutes column: trailing blanks removed, then two blanks before two
// characters, one before three.
std::string MinutesRule(std::string minutes) {
  while (!minutes.empty() && minutes.back() == ' ') minutes.pop_back();
  if (minutes.size() == 2) return "  " + minutes;
  if (minutes.size() == 3) return " " + minutes;
  return minutes;
}

// The caller line column by column, each its content cut or filled with
// blanks to its width.
std::string LaidOut(const pel::bulletin::BulletinColours& c, const pel::CallerRecord& r) {
  using pel::Field;
  using pel::PadTo;
  auto field = [&](Field f) { return r.FieldText(f); };
  const std::string date = field(Field::kCallDate);
  std::string line;
  line += PadTo(c.node_and_speed + field(Field::kNode), 7);
  line += PadTo(c.date_and_msgs + date.substr(0, 2) + "/" + date.substr(3, 2), 11);
  line += PadTo(c.name + field(Field::kName), 22);
  line += ' ';
  line += PadTo(pel::TrimBlanksLeft(c.city + pel::TrimBlanksLeft(field(Field::kCityState))), 21);
  line += ' ';
  line += PadTo(c.time_on + field(Field::kTimeOn), 9);
  line += ' ';
  line += PadTo(MinutesRule(field(Field::kMinutesUsed)), 5);
  line += ' ';
  line += PadTo(c.node_and_speed + field(Field::kConnectSpeed), 11);
  line += PadTo(c.date_and_msgs + field(Field::kMessagesLeft), 8);
  line += PadTo(field(Field::kFilesUploaded), 4);
  line += PadTo(field(Field::kFilesDownloaded), 4);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = pel::fuzz::AsText(data, size);
  pel::bulletin::BulletinColours colours;
  colours.node_and_speed = pel::fuzz::TakeLine(rest);
  colours.date_and_msgs = pel::fuzz::TakeLine(rest);
  colours.name = pel::fuzz::TakeLine(rest);
  colours.time_on = pel::fuzz::TakeLine(rest);
  colours.city = pel::fuzz::TakeLine(rest);
  const pel::CallerRecord record = pel::CallerRecord::FromBytes(rest);

  const CallerLineFormatter formatter(colours);
  const std::string line = LineOf(formatter, record);
  const std::string whole = pel::bulletin::FormatCallerLine(record, colours);
  PEL_FUZZ_CHECK(whole.size() == CallerLineFormatter::kLineSize,
                 "a caller line of " + std::to_string(whole.size()) + " bytes");
  PEL_FUZZ_CHECK(whole == line, "the formatter and FormatCallerLine disagree: " + Escaped(line) +
                                    " and " + Escaped(whole));

  pel::CallerRecord other_reserved = record;
  for (size_t i = pel::kReservedOffset; i < pel::kRecordSize; ++i) {
    other_reserved.bytes()[i] = static_cast<char>(~record.bytes()[i]);
  }
  PEL_FUZZ_CHECK(LineOf(formatter, other_reserved) == line, "the reserved bytes change the line");

  pel::CallerRecord safe = record;
  for (size_t i = 0; i < pel::kReservedOffset; ++i) {
    if (Unsafe(safe.bytes()[i])) safe.bytes()[i] = '?';
  }
  PEL_FUZZ_CHECK(LineOf(formatter, safe) == line,
                 "a control or \"@\" of a field is not written as \"?\": " + Escaped(line));

  const std::string laid_out = LaidOut(colours, safe);
  PEL_FUZZ_CHECK(line == laid_out,
                 "the line " + Escaped(line) + " is not the laid-out " + Escaped(laid_out));

  pel::CallerRecord letters;
  for (char& c : letters.bytes()) c = 'x';
  const std::string plain = LineOf(formatter, letters);
  for (size_t p = 0; p < line.size(); ++p) {
    PEL_FUZZ_CHECK(!Unsafe(line[p]) || plain[p] == line[p],
                   "byte " + std::to_string(p) + " of the line, " + Escaped(line.substr(p, 1)) +
                       ", comes from a record field: " + Escaped(line));
  }

  PEL_FUZZ_CHECK(pel::bulletin::MinutesColumn(rest).size() <= 5, "a minutes column wider than 5");
  return 0;
}
