#include "viewer/export.h"

#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "history/record.h"
#include "text/cp437.h"
#include "text/local_zone.h"
#include "text/number_text.h"

namespace pel::viewer {
namespace {

constexpr size_t kBlockRecords = 2048;
constexpr size_t kPieceRecords = 256;

// How one byte of a text field is written: up to 6 bytes, copied 8 at a time.
struct Encoded {
  std::array<char, 8> bytes{};
  uint8_t size = 0;
};
using EncodingTable = std::array<Encoded, 256>;

Encoded FromString(std::string_view text) {
  Encoded e;
  text.copy(e.bytes.data(), text.size());
  e.size = static_cast<uint8_t>(text.size());
  return e;
}

Encoded GlyphOf(uint8_t byte) {
  std::string utf8;
  AppendUtf8(utf8, Cp437ToUnicode(byte));
  return FromString(utf8);
}

EncodingTable BuildJsonTable() {
  EncodingTable table;
  for (int b = 0; b < 256; ++b) {
    if (b < 32 || b == 127) {
      static constexpr char kHex[] = "0123456789abcdef";
      table[b] = FromString(std::string("\\u00") + kHex[b >> 4] + kHex[b & 15]);
    } else if (b == '"' || b == '\\') {
      table[b] = FromString(std::string("\\") + static_cast<char>(b));
    } else if (b < 128) {
      table[b] = FromString(std::string(1, static_cast<char>(b)));
    } else {
      table[b] = GlyphOf(static_cast<uint8_t>(b));
    }
  }
  return table;
}

// For a quoted field; an unquoted one holds no quote.
EncodingTable BuildCsvTable() {
  EncodingTable table;
  for (int b = 0; b < 256; ++b) {
    if (b == '"') {
      table[b] = FromString("\"\"");
    } else if (b >= 32 && b < 127) {
      table[b] = FromString(std::string(1, static_cast<char>(b)));
    } else {
      table[b] = GlyphOf(static_cast<uint8_t>(b));
    }
  }
  return table;
}

const EncodingTable& JsonTable() {
  static const EncodingTable table = BuildJsonTable();
  return table;
}
const EncodingTable& CsvTable() {
  static const EncodingTable table = BuildCsvTable();
  return table;
}

// Eight bytes of a record as one word, the first byte lowest.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t EachByte(uint8_t b) { return uint64_t{0x0101010101010101} * b; }
constexpr uint64_t kHighBits = EachByte(0x80);
constexpr uint64_t kEightBlanks = EachByte(' ');

uint64_t WordAt(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The top bit of each byte of `word` that is not zero.
constexpr uint64_t NonZeroBytes(uint64_t word) {
  return (((word & ~kHighBits) + ~kHighBits) | word) & kHighBits;
}

// The first `width` (below 8) bytes of `word`, the rest blanks.
constexpr uint64_t BlankedFrom(uint64_t word, size_t width) {
  const uint64_t kept = (uint64_t{1} << (8 * width)) - 1;
  return (word & kept) | (kEightBlanks & ~kept);
}

// Inlined at every level: each call's field has a constant place and
// width, so that every build unrolls the loops below alike. The words read
// past a field lie within the record (the fields end at byte 101).
[[gnu::always_inline]] inline std::string_view TrimmedBlanks(const char* record, FieldLayout at) {
  const char* begin = record + at.offset;
  size_t size = at.width;
  // Fields are filled up with blanks: skip them eight at a time, then find
  // the last other byte of the word that holds it.
  while (size >= 8 && WordAt(begin + size - 8) == kEightBlanks) size -= 8;
  if (size >= 8) {
    const uint64_t others = NonZeroBytes(WordAt(begin + size - 8) ^ kEightBlanks);
    size -= static_cast<size_t>(std::countl_zero(others)) / 8;
  } else {
    const uint64_t others = NonZeroBytes(BlankedFrom(WordAt(begin), size) ^ kEightBlanks);
    size = others == 0 ? 0 : 8 - static_cast<size_t>(std::countl_zero(others)) / 8;
  }
  const char* end = begin + size;
  while (begin < end && *begin == ' ') ++begin;
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

template <size_t N>
char* Put(char* out, const char (&literal)[N]) {
  std::memcpy(out, literal, N - 1);
  return out + N - 1;
}

// Which of the 16 bytes at `at` are not printable ASCII or are the quote or
// the backslash (all bits set in those lanes). Printable ASCII, 32-126, is
// moved to the lowest signed values, -128 to -34, so that one signed
// comparison finds the rest.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using SignedBytes16 = signed char __attribute__((vector_size(16)));
inline auto NeedEncoding(const char* at) {
  Bytes16 v;
  std::memcpy(&v, at, sizeof v);
  const auto moved = reinterpret_cast<SignedBytes16>(v + 96);
  return (moved > -34) | (v == '"') | (v == '\\');
}

// Whether every byte of the record's eleven fields (its first 101 bytes) is
// printable ASCII other than the quote and the backslash, so that its text
// needs no encoding: the case of nearly every record. Checked 16 bytes at a
// time in the compilers' vector types, so that every build does it in the
// same few instructions (a byte loop is vectorised by some compilers and
// levels and not by others); the last 16 bytes read lie within the record
// and count as far as its fields go.
bool FieldsArePlain(const char* record) {
  static_assert(kReservedOffset == 101 && kRecordSize >= 112);
  auto bad = NeedEncoding(record);
#pragma GCC unroll 8
  for (size_t at = 16; at < 96; at += 16) bad |= NeedEncoding(record + at);
  constexpr decltype(bad) kFieldBytes = {-1, -1, -1, -1, -1};  // bytes 96-100
  bad |= NeedEncoding(record + 96) & kFieldBytes;
  uint64_t halves[2];
  std::memcpy(halves, &bad, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// How the text of one record is written.
struct TextRule {
  const EncodingTable* table;  // null: the record's text is plain, written as it is
  const char* record_end;      // the text lies before it
};

// A copy of a fixed size is much faster than one of variable size; the text
// is copied 32 bytes at a time (a field is at most 30 wide) wherever the
// record holds them. The output's room has the bytes to spare.
constexpr size_t kTextCopy = 32;

[[gnu::noinline]] char* PutThroughTable(char* out, std::string_view text,
                                        const EncodingTable& table) {
  for (char c : text) {
    const Encoded& e = table[static_cast<uint8_t>(c)];
    std::memcpy(out, e.bytes.data(), e.bytes.size());
    out += e.size;
  }
  return out;
}

// Inlined at every level: the plain text is a copy or two.
[[gnu::always_inline]] inline char* PutEncoded(char* out, std::string_view text,
                                               const TextRule& rule) {
  if (rule.table != nullptr) return PutThroughTable(out, text, *rule.table);
  if (text.data() + kTextCopy <= rule.record_end) {
    std::memcpy(out, text.data(), kTextCopy);
  } else {
    std::memcpy(out, text.data(), text.size());
  }
  return out + text.size();
}

[[gnu::always_inline]] inline char* PutJsonString(char* out, std::string_view text,
                                                  const TextRule& rule) {
  *out++ = '"';
  out = PutEncoded(out, text, rule);
  *out++ = '"';
  return out;
}

// A CSV text field. Unless formulas are kept, one that begins like a
// formula gets a "'" in front, so that a spreadsheet shows it as text.
char* PutCsvText(char* out, std::string_view text, const TextRule& rule, bool guard) {
  const bool quoted = text.find_first_of(",\"") != std::string_view::npos;
  if (quoted) *out++ = '"';
  if (guard && !text.empty()) {
    const char first = text.front();
    if (first == '=' || first == '+' || first == '-' || first == '@') *out++ = '\'';
  }
  out = PutEncoded(out, text, rule);
  if (quoted) *out++ = '"';
  return out;
}

// A value of the numeric value rule: whole numbers without a fraction, any
// other value in its shortest form that reads back as the same float.
char* PutValue(char* out, float value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15f) {
    return std::to_chars(out, out + 24, static_cast<int64_t>(value)).ptr;
  }
  return std::to_chars(out, out + 24, value).ptr;
}

// The numeric value of a number field. Most fields hold the digits of a
// whole number after the blank of its sign, or from the field's start, then
// blanks, as the suite stores numbers: up to 7 digits without a leading
// zero, which a float holds exactly, are their own text. Any other text
// takes the general rule, which gives such a number the same text. The
// field, at most 8 wide, is looked at as one word, without a branch per
// byte.
// Inlined at every level, as TrimmedBlanks.
[[gnu::always_inline]] inline char* PutNumberField(char* out, const char* record, FieldLayout at) {
  if (at.width <= 8) {
    uint64_t word = WordAt(record + at.offset);
    if (at.width < 8) word = BlankedFrom(word, at.width);
    if ((word & 0xff) == ' ') word = (word >> 8) | (kEightBlanks << 56);
    // A byte is a digit when it is below 10 once the "0" is taken off.
    const uint64_t values = word ^ EachByte('0');
    const uint64_t no_digits = (((values & ~kHighBits) + EachByte(0x80 - 10)) | values) & kHighBits;
    const uint64_t digits = ((no_digits ^ kHighBits) >> 7) * 0xff;  // 0xff in each digit byte
    // 1 to 7 digits from the first byte on, then only blanks.
    const bool whole = (digits & (digits + 1)) == 0 && digits - 1 < (uint64_t{1} << 56) - 1 &&
                       ((word ^ kEightBlanks) & ~digits) == 0;
    if (whole && ((word & 0xff) != '0' || digits == 0xff)) {
      std::memcpy(out, &word, sizeof word);
      return out + ((digits & EachByte(1)) * EachByte(1) >> 56);
    }
  }
  return PutValue(out, NumericValue(std::string_view(record + at.offset, at.width)));
}

int TwoDigits(char a, char b) {
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// `value` (0-99) as two digits.
char* PutTwoDigits(char* out, int value) {
  std::memcpy(out, &kDigitPairs[2 * static_cast<size_t>(value)], 2);
  return out + 2;
}

// The date of a CallDate field: "mm-dd-yy" or "mm/dd/yy" between blanks.
bool ParseCallDate(const char* record, int* year, int* month, int* day) {
  const std::string_view date = TrimmedBlanks(record, LayoutOf(Field::kCallDate));
  if (date.size() != 8) return false;
  auto separator = [&date](size_t at) { return date[at] == '-' || date[at] == '/'; };
  const int mm = TwoDigits(date[0], date[1]), dd = TwoDigits(date[3], date[4]),
            yy = TwoDigits(date[6], date[7]);
  if (mm < 1 || dd < 1 || yy < 0 || !separator(2) || !separator(5)) return false;
  const int yyyy = yy < 80 ? 2000 + yy : 1900 + yy;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mm > 12 || dd > kDays[mm - 1]) return false;
  const bool leap = (yyyy % 4 == 0 && yyyy % 100 != 0) || yyyy % 400 == 0;
  if (mm == 2 && dd == 29 && !leap) return false;
  *year = yyyy, *month = mm, *day = dd;
  return true;
}

// The log-on time of a TimeOn field in minutes: "hh:mm", or "h:mm" as some
// BBSes write the hours before ten; -1 when it is none.
int ParseTimeOn(const char* record) {
  const char* t = record + LayoutOf(Field::kTimeOn).offset;
  int hour = TwoDigits(t[0], t[1]), minute = TwoDigits(t[3], t[4]);
  if (t[2] != ':' || hour < 0 || minute < 0) {  // not the usual "hh:mm"
    const std::string_view time = TrimmedBlanks(record, LayoutOf(Field::kTimeOn));
    if (time.size() < 4 || time[time.size() - 3] != ':') return -1;
    hour = time.size() == 5 ? TwoDigits(time[0], time[1]) : TwoDigits('0', time[0]);
    minute = TwoDigits(time[time.size() - 2], time[time.size() - 1]);
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return -1;
  return hour * 60 + minute;
}

// A call's date and log-on time, as far as they are valid.
struct CallMoment {
  const CallDay* day = nullptr;  // none: CallDate is no valid date
  int minutes = -1;              // of the day; -1: TimeOn is no valid time
  bool has_time() const { return day != nullptr && minutes >= 0; }
  int64_t LocalSeconds() const { return day->local_start + minutes * 60; }
  // The UTC offset at the call's time.
  int Offset() const { return day->uniform ? day->offset : ReadZone(LocalSeconds()).utc_offset; }
};

}  // namespace

const CallDay* CallClock::DayOf(const char* record) {
  const char* date = record + LayoutOf(Field::kCallDate).offset;
  if (std::memcmp(date, day_.key, sizeof day_.key) != 0 || !known_) {
    std::memcpy(day_.key, date, sizeof day_.key);
    known_ = true;
    int year, month, day;
    day_.valid = ParseCallDate(record, &year, &month, &day);
    if (day_.valid) {
      day_.local_start = DaysFromCivil(year, month, day) * 86400;
      char* out = PutTwoDigits(day_.iso, year / 100);
      out = PutTwoDigits(out, year % 100);
      *out++ = '-';
      out = PutTwoDigits(out, month);
      *out++ = '-';
      PutTwoDigits(out, day);
      // A day on which the clock is not put forward or back has one offset.
      day_.offset = ReadZone(day_.local_start).utc_offset;
      day_.uniform = ReadZone(day_.local_start + 86399).utc_offset == day_.offset;
      PutUtcOffset(day_.offset_text, day_.offset);
    }
  }
  return day_.valid ? &day_ : nullptr;
}

namespace {

CallMoment ReadMoment(const char* record, CallClock& clock) {
  CallMoment m;
  m.day = clock.DayOf(record);
  if (m.day != nullptr) m.minutes = ParseTimeOn(record);
  return m;
}

// "yyyy-mm-dd" (10 bytes).
char* PutIsoDate(char* out, const CallMoment& m) {
  std::memcpy(out, m.day->iso, sizeof m.day->iso);
  return out + sizeof m.day->iso;
}

// "yyyy-mm-ddThh:mm:00+hh:mm" (25 bytes).
char* PutIsoTime(char* out, const CallMoment& m) {
  out = PutIsoDate(out, m);
  *out++ = 'T';
  out = PutTwoDigits(out, m.minutes / 60);
  *out++ = ':';
  out = PutTwoDigits(out, m.minutes % 60);
  out = Put(out, ":00");
  if (m.day->uniform) {
    std::memcpy(out, m.day->offset_text, sizeof m.day->offset_text);
  } else {
    PutUtcOffset(out, m.Offset());
  }
  return out + 6;
}

// The name without the logger's marks after it, and the marks.
struct MarkedName {
  std::string_view name;
  bool abnormal_exit = false;
  bool password_failures = false;
};

MarkedName SplitMarks(std::string_view name) {
  MarkedName m;
  if (!name.empty() && name.back() == static_cast<char>(254)) {
    m.password_failures = true;
    name.remove_suffix(1);
  }
  if (!name.empty() && name.back() == '.') {
    m.abnormal_exit = true;
    name.remove_suffix(1);
  }
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  m.name = name;
  return m;
}

char* PutBool(char* out, bool value) { return value ? Put(out, "true") : Put(out, "false"); }

bool IsBlanked(const char* record) { return record[LayoutOf(Field::kName).offset] == ' '; }

std::string_view WholeField(const char* record, Field field) {
  const FieldLayout at = LayoutOf(field);
  return std::string_view(record + at.offset, at.width);
}

constexpr std::string_view kJsonNames[kFieldCount] = {
    "{\"node\":",          ",\"call_date\":",      ",\"name\":",
    ",\"time_on\":",       ",\"minutes_used\":",   ",\"connect_speed\":",
    ",\"messages_left\":", ",\"files_uploaded\":", ",\"files_downloaded\":",
    ",\"cps\":",           ",\"city_state\":"};

char* PutName(char* out, std::string_view name) {
  std::memcpy(out, name.data(), name.size());
  return out + name.size();
}

size_t FormatJson(const char* record, CallClock& clock, char* start) {
  const TextRule text{FieldsArePlain(record) ? nullptr : &JsonTable(), record + kRecordSize};
  const CallMoment moment = ReadMoment(record, clock);
  const MarkedName name = SplitMarks(TrimmedBlanks(record, LayoutOf(Field::kName)));
  char* out = Put(start, "{\"node\":");
  out = PutNumberField(out, record, LayoutOf(Field::kNode));
  out = Put(out, ",\"call_date\":");
  if (moment.day != nullptr) {
    *out++ = '"';
    out = PutIsoDate(out, moment);
    *out++ = '"';
  } else {
    out = Put(out, "null");
  }
  out = Put(out, ",\"name\":");
  out = PutJsonString(out, name.name, text);
  out = Put(out, ",\"time_on\":");
  out = PutJsonString(out, TrimmedBlanks(record, LayoutOf(Field::kTimeOn)), text);
  out = Put(out, ",\"minutes_used\":");
  out = PutNumberField(out, record, LayoutOf(Field::kMinutesUsed));
  out = Put(out, ",\"connect_speed\":");
  out = PutJsonString(out, TrimmedBlanks(record, LayoutOf(Field::kConnectSpeed)), text);
  out = Put(out, ",\"messages_left\":");
  out = PutNumberField(out, record, LayoutOf(Field::kMessagesLeft));
  out = Put(out, ",\"files_uploaded\":");
  out = PutNumberField(out, record, LayoutOf(Field::kFilesUploaded));
  out = Put(out, ",\"files_downloaded\":");
  out = PutNumberField(out, record, LayoutOf(Field::kFilesDownloaded));
  out = Put(out, ",\"cps\":");
  out = PutNumberField(out, record, LayoutOf(Field::kCps));
  out = Put(out, ",\"city_state\":");
  out = PutJsonString(out, TrimmedBlanks(record, LayoutOf(Field::kCityState)), text);
  out = Put(out, ",\"call_time\":");
  if (moment.has_time()) {
    *out++ = '"';
    out = PutIsoTime(out, moment);
    *out++ = '"';
  } else {
    out = Put(out, "null");
  }
  out = Put(out, ",\"abnormal_exit\":");
  out = PutBool(out, name.abnormal_exit);
  out = Put(out, ",\"password_failures\":");
  out = PutBool(out, name.password_failures);
  out = Put(out, "}\n");
  return static_cast<size_t>(out - start);
}

size_t FormatCsv(const char* record, CallClock& clock, char* start, bool guard) {
  const TextRule text{FieldsArePlain(record) ? nullptr : &CsvTable(), record + kRecordSize};
  const CallMoment moment = ReadMoment(record, clock);
  const MarkedName name = SplitMarks(TrimmedBlanks(record, LayoutOf(Field::kName)));
  char* out = PutNumberField(start, record, LayoutOf(Field::kNode));
  *out++ = ',';
  if (moment.day != nullptr) out = PutIsoDate(out, moment);
  *out++ = ',';
  out = PutCsvText(out, name.name, text, guard);
  *out++ = ',';
  out = PutCsvText(out, TrimmedBlanks(record, LayoutOf(Field::kTimeOn)), text, guard);
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kMinutesUsed));
  *out++ = ',';
  out = PutCsvText(out, TrimmedBlanks(record, LayoutOf(Field::kConnectSpeed)), text, guard);
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kMessagesLeft));
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kFilesUploaded));
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kFilesDownloaded));
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kCps));
  *out++ = ',';
  out = PutCsvText(out, TrimmedBlanks(record, LayoutOf(Field::kCityState)), text, guard);
  *out++ = ',';
  if (moment.has_time()) out = PutIsoTime(out, moment);
  *out++ = ',';
  out = PutBool(out, name.abnormal_exit);
  *out++ = ',';
  out = PutBool(out, name.password_failures);
  out = Put(out, "\r\n");
  return static_cast<size_t>(out - start);
}

// The raw form: every field as the text stored, in either format.
size_t FormatRaw(const char* record, char* start, ExportFormat format, bool guard) {
  const bool json = format == ExportFormat::kJsonLines;
  const TextRule text{FieldsArePlain(record) ? nullptr
                      : json                 ? &JsonTable()
                                             : &CsvTable(),
                      record + kRecordSize};
  char* out = start;
  for (int f = 0; f < kFieldCount; ++f) {
    const std::string_view field = WholeField(record, static_cast<Field>(f));
    if (json) {
      out = PutName(out, kJsonNames[f]);
      out = PutJsonString(out, field, text);
    } else {
      if (f > 0) *out++ = ',';
      out = PutCsvText(out, field, text, guard);
    }
  }
  out = json ? Put(out, "}\n") : Put(out, "\r\n");
  return static_cast<size_t>(out - start);
}

std::optional<int64_t> InstantOf(const char* record, CallClock& clock) {
  const CallMoment moment = ReadMoment(record, clock);
  if (!moment.has_time()) return std::nullopt;
  return moment.LocalSeconds() - moment.Offset();
}

// Which records an export writes.
class Selection {
 public:
  explicit Selection(const ExportOptions& options)
      : options_(options), filtering_(!options.nodes.empty() || options.since.has_value()) {}

  bool Selects(const char* record, CallClock& clock) const {
    if (!options_.include_blanked && IsBlanked(record)) return false;
    return !filtering_ || Filter(record, clock);
  }

 private:
  bool Filter(const char* record, CallClock& clock) const {
    if (!options_.nodes.empty()) {
      const float node = FieldNumericValue(WholeField(record, Field::kNode));
      bool named = false;
      for (int n : options_.nodes) named = named || node == static_cast<float>(n);
      if (!named) return false;
    }
    if (options_.since) {
      const std::optional<int64_t> instant = InstantOf(record, clock);
      if (!instant || *instant < *options_.since) return false;
    }
    return true;
  }

  const ExportOptions& options_;  // the export's, which outlive the selection
  const bool filtering_;
};

// The first record of the newest `options.newest` calls the selection
// takes, found by reading blocks from the end; 0 when there are no more.
uint64_t FirstOfNewest(uint64_t whole_records, const ReadRecords& read,
                       const ExportOptions& options) {
  const Selection selection(options);
  CallClock clock;
  int64_t wanted = *options.newest;
  if (wanted <= 0) return whole_records;
  const auto block = std::make_unique_for_overwrite<char[]>(kBlockRecords * kRecordSize);
  for (uint64_t end = whole_records; end > 0;) {
    const uint64_t first = end > kBlockRecords ? end - kBlockRecords : 0;
    const size_t count = static_cast<size_t>(end - first);
    // Records a cut file no longer holds are no calls.
    const size_t records = read(first, count, block.get()) / kRecordSize;
    for (size_t i = records; i-- > 0;) {
      if (selection.Selects(block.get() + i * kRecordSize, clock) && --wanted == 0) {
        return first + i;
      }
    }
    end = first;
  }
  return 0;
}

// The blocks of an export. Helper threads read and format blocks into a
// ring of slots, taking blocks in order; the calling thread writes the slots
// out in block order, so the writing never waits for a hand-over between
// threads. With one thread it formats and writes each block in turn.
//
// A slot's state is one counter that its users wait on: 2b means free for
// block b to be formatted into, 2b + 1 means block b is formatted and waits
// to be written. No lock is shared, so the helpers never hold up the writer.
// The writer and a helper holding a later block may wait on the same slot
// for different states, so every change wakes all its waiters.
//
// The output is written in whole units of kWriteUnit but for the last
// piece: a buffered write into the page cache at aligned offsets costs
// noticeably less. What a block leaves over waits in the carry, which the
// next block's output is put behind.
class BlockExport {
 public:
  static constexpr size_t kWriteUnit = 64 * 1024;

  // Exports the whole records of `size` from `first_record` on.
  BlockExport(uint64_t size, uint64_t first_record, const ReadRecords& read,
              const ExportOptions& options, const Write& write)
      : read_(read),
        write_(write),
        options_(options),
        selection_(options),
        first_record_(std::min(first_record, size / kRecordSize)),
        whole_records_(size / kRecordSize),
        blocks_((whole_records_ - first_record_ + kBlockRecords - 1) / kBlockRecords),
        end_block_(blocks_),
        carry_(std::make_unique_for_overwrite<char[]>(kWriteUnit)) {
    result_.partial_bytes = size % kRecordSize;
  }

  ExportResult Run(std::string_view first_bytes) {
    first_bytes.copy(carry_.get(), first_bytes.size());
    carry_size_ = first_bytes.size();
    // Helpers pay off from a few blocks on.
    if (options_.threads > 1 && blocks_ > 2) {
      RunWithHelpers(options_.threads);
    } else {
      Slot slot;
      for (uint64_t b = 0; b < blocks_; ++b) {
        Fill(slot, b);
        WriteOut(slot);
        if (slot.last) break;
      }
    }
    if (carry_size_ > 0) write_(std::string_view(carry_.get(), carry_size_));
    return result_;
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> records;
    std::unique_ptr<char[]> room;  // kWriteUnit for the carry, then the lines
    size_t used = 0;               // bytes of lines
    int64_t lines = 0;
    bool last = false;         // a short read: no later block is written
    uint64_t partial = 0;      // with `last`: bytes of the broken record
    std::exception_ptr error;  // the helper failed on this block
    std::atomic<uint32_t> state{0};
    CallClock clock;  // what the slot's lines remember between records
    char* lines_start() { return room.get() + kWriteUnit; }
  };

  static uint32_t FreeFor(uint64_t b) { return static_cast<uint32_t>(2 * b); }
  static uint32_t FilledWith(uint64_t b) { return static_cast<uint32_t>(2 * b + 1); }

  // Waits until `slot` has state `wanted`; false when the export was aborted.
  bool AwaitState(const Slot& slot, uint32_t wanted) const {
    for (;;) {
      if (aborted_.load()) return false;
      const uint32_t now = slot.state.load(std::memory_order_acquire);
      if (now == wanted) return true;
      slot.state.wait(now);
    }
  }

  // Reads and formats block `b` into `slot`, a piece of kPieceRecords at a
  // time: the records read stay in the core's nearest caches until they are
  // formatted.
  void Fill(Slot& slot, uint64_t b) {
    if (!slot.records) {
      slot.records = std::make_unique_for_overwrite<char[]>(kPieceRecords * kRecordSize);
      slot.room =
          std::make_unique_for_overwrite<char[]>(kWriteUnit + kBlockRecords * kMaxExportLine);
    }
    const uint64_t first_record = first_record_ + b * kBlockRecords;
    const size_t count =
        static_cast<size_t>(std::min<uint64_t>(kBlockRecords, whole_records_ - first_record));
    slot.used = 0;
    slot.lines = 0;
    slot.last = false;
    slot.partial = 0;
    for (size_t done = 0; done < count && !slot.last;) {
      const size_t wanted = std::min(kPieceRecords, count - done);
      const size_t got = read_(first_record + done, wanted, slot.records.get());
      const size_t records = got / kRecordSize;
      for (size_t i = 0; i < records; ++i) {
        const char* record = slot.records.get() + i * kRecordSize;
        if (!selection_.Selects(record, slot.clock)) continue;
        slot.used +=
            FormatRecordLine(record, options_.form, slot.clock, slot.lines_start() + slot.used);
        ++slot.lines;
      }
      done += records;
      slot.last = records < wanted;
      slot.partial = got % kRecordSize;
    }
  }

  // Writes the carry and the slot's lines in whole units; keeps the rest as
  // the new carry.
  void WriteOut(Slot& slot) {
    char* start = slot.lines_start() - carry_size_;
    std::memcpy(start, carry_.get(), carry_size_);
    const size_t size = carry_size_ + slot.used;
    const size_t whole = size / kWriteUnit * kWriteUnit;
    if (whole > 0) write_(std::string_view(start, whole));
    carry_size_ = size - whole;
    std::memcpy(carry_.get(), start + whole, carry_size_);
    result_.lines += slot.lines;
    if (slot.last) result_.partial_bytes = slot.partial;
  }

  void RunWithHelpers(int helpers) {
    slots_ = std::vector<Slot>(2 * static_cast<size_t>(helpers));
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i].state = FreeFor(i);
    std::vector<std::thread> threads;
    for (int t = 0; t < helpers; ++t) threads.emplace_back([this] { Format(); });
    try {
      for (uint64_t b = 0; b < blocks_; ++b) {
        Slot& slot = slots_[b % slots_.size()];
        AwaitState(slot, FilledWith(b));
        if (slot.error) std::rethrow_exception(slot.error);
        WriteOut(slot);
        if (slot.last) break;
        slot.state.store(FreeFor(b + slots_.size()), std::memory_order_release);
        slot.state.notify_all();
      }
    } catch (...) {
      Stop(threads);
      throw;
    }
    Stop(threads);
  }

  // A helper: takes the next block, waits until its slot is free for it,
  // fills it. A failure is handed to the writer in the slot. After a failure
  // or a short read at block k no later block is taken; the writer stops at
  // k, so it never waits for those.
  void Format() {
    for (;;) {
      const uint64_t b = next_block_.fetch_add(1);
      if (b >= end_block_.load()) return;
      Slot& slot = slots_[b % slots_.size()];
      if (!AwaitState(slot, FreeFor(b))) return;
      try {
        Fill(slot, b);
        slot.error = nullptr;
      } catch (...) {
        slot.error = std::current_exception();
      }
      if (slot.last || slot.error) {
        uint64_t end = end_block_.load();
        while (b + 1 < end && !end_block_.compare_exchange_weak(end, b + 1)) {
        }
      }
      slot.state.store(FilledWith(b), std::memory_order_release);
      slot.state.notify_all();
    }
  }

  // Ends the helpers: the writer is done or failed. Every slot's state
  // changes, so a helper waiting on one wakes and sees the abort.
  void Stop(std::vector<std::thread>& threads) {
    aborted_.store(true);
    for (Slot& slot : slots_) {
      slot.state.fetch_add(2);
      slot.state.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
  }

  // ExportHistory's arguments, which outlive the export and its threads.
  const ReadRecords& read_;
  const Write& write_;
  const ExportOptions& options_;
  const Selection selection_;
  const uint64_t first_record_;
  const uint64_t whole_records_;
  const uint64_t blocks_;
  std::vector<Slot> slots_;
  std::atomic<uint64_t> next_block_{0};  // the next block a helper takes
  std::atomic<uint64_t> end_block_;      // no block from here on is taken
  std::atomic<bool> aborted_{false};
  ExportResult result_;

  // Output not yet written, less than kWriteUnit; only the writing thread
  // touches it.
  std::unique_ptr<char[]> carry_;
  size_t carry_size_ = 0;
};

}  // namespace

std::string_view CsvHeader(bool raw) {
  if (raw) {
    return "node,call_date,name,time_on,minutes_used,connect_speed,messages_left,"
           "files_uploaded,files_downloaded,cps,city_state\r\n";
  }
  return "node,call_date,name,time_on,minutes_used,connect_speed,messages_left,"
         "files_uploaded,files_downloaded,cps,city_state,call_time,abnormal_exit,"
         "password_failures\r\n";
}

size_t FormatRecordLine(const char* record, const LineForm& form, CallClock& clock, char* out) {
  const bool guard = !form.keep_formulas;
  if (form.raw) return FormatRaw(record, out, form.format, guard);
  return form.format == ExportFormat::kCsv ? FormatCsv(record, clock, out, guard)
                                           : FormatJson(record, clock, out);
}

std::string RecordLine(std::string_view record, const LineForm& form) {
  const CallerRecord padded = CallerRecord::FromBytes(record);
  char line[kMaxExportLine];
  CallClock clock;
  return std::string(line, FormatRecordLine(padded.bytes().data(), form, clock, line));
}

std::optional<std::string> IsoCallDate(std::string_view call_date) {
  CallerRecord record;
  record.SetField(Field::kCallDate, call_date);
  CallClock clock;
  const CallMoment moment = ReadMoment(record.bytes().data(), clock);
  if (moment.day == nullptr) return std::nullopt;
  return std::string(moment.day->iso, sizeof moment.day->iso);
}

std::optional<std::string> IsoCallTime(std::string_view call_date, std::string_view time_on) {
  CallerRecord record;
  record.SetField(Field::kCallDate, call_date);
  record.SetField(Field::kTimeOn, time_on);
  CallClock clock;
  const CallMoment moment = ReadMoment(record.bytes().data(), clock);
  if (!moment.has_time()) return std::nullopt;
  char iso[25];
  PutIsoTime(iso, moment);
  return std::string(iso, sizeof iso);
}

std::optional<int64_t> CallInstant(const char* record) {
  CallClock clock;
  return InstantOf(record, clock);
}

ExportResult ExportHistory(uint64_t size, const ReadRecords& read, const ExportOptions& options,
                           const Write& write) {
  uint64_t first = 0;
  if (options.newest) first = FirstOfNewest(size / kRecordSize, read, options);
  return BlockExport(size, first, read, options, write)
      .Run(options.form.format == ExportFormat::kCsv ? CsvHeader(options.form.raw)
                                                     : std::string_view());
}

}  // namespace pel::viewer
