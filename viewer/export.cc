#include "viewer/export.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/cp437.h"
#include "common/record.h"
#include "common/number_text.h"
#include "common/strings.h"

namespace pel::viewer {
namespace {

constexpr size_t kBlockRecords = 2048;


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

std::string_view TrimmedBlanks(const char* record, FieldLayout at) {
  static constexpr uint64_t kEightBlanks = 0x2020202020202020;
  const char* begin = record + at.offset;
  const char* end = begin + at.width;
  // Fields are filled up with blanks: skip them eight at a time first.
  for (uint64_t eight; end - begin >= 8; end -= 8) {
    std::memcpy(&eight, end - 8, 8);
    if (eight != kEightBlanks) break;
  }
  while (end > begin && end[-1] == ' ') --end;
  while (begin < end && *begin == ' ') ++begin;
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

template <size_t N>
char* Put(char* out, const char (&literal)[N]) {
  std::memcpy(out, literal, N - 1);
  return out + N - 1;
}

// Whether every byte of the record's eleven fields is printable ASCII other
// than the quote and the backslash, so that its text needs no encoding: the
// case of nearly every record, checked in one pass the compiler turns into
// vector code.
bool FieldsArePlain(const char* record) {
  unsigned bad = 0;
  for (size_t i = 0; i < kReservedOffset; ++i) {
    const auto b = static_cast<unsigned char>(record[i]);
    bad |= static_cast<unsigned>(static_cast<unsigned char>(b - 32) > 94) |
           static_cast<unsigned>(b == '"') | static_cast<unsigned>(b == '\\');
  }
  return bad == 0;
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

char* PutEncoded(char* out, std::string_view text, const TextRule& rule) {
  if (rule.table == nullptr) {
    if (text.data() + kTextCopy <= rule.record_end) {
      std::memcpy(out, text.data(), kTextCopy);
    } else {
      std::memcpy(out, text.data(), text.size());
    }
    return out + text.size();
  }
  for (char c : text) {
    const Encoded& e = (*rule.table)[static_cast<uint8_t>(c)];
    std::memcpy(out, e.bytes.data(), e.bytes.size());
    out += e.size;
  }
  return out;
}

char* PutJsonString(char* out, std::string_view text, const TextRule& rule) {
  *out++ = '"';
  out = PutEncoded(out, text, rule);
  *out++ = '"';
  return out;
}

char* PutCsvText(char* out, std::string_view text, const TextRule& rule) {
  const bool quoted = text.find_first_of(",\"") != std::string_view::npos;
  if (quoted) *out++ = '"';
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
// whole number between blanks, as the suite stores numbers: up to 7 digits
// without a leading zero, which a float holds exactly, are their own text.
// Any other text takes the general rule.
char* PutNumberField(char* out, const char* record, FieldLayout at) {
  char digits[8];
  size_t count = 0;
  bool after_digits = false, whole = at.width <= sizeof digits;
  for (size_t i = 0; i < at.width && whole; ++i) {
    const char c = record[at.offset + i];
    if (c == ' ') {
      after_digits = count > 0;
    } else if (c >= '0' && c <= '9' && !after_digits) {
      digits[count++] = c;
    } else {
      whole = false;
    }
  }
  whole = whole && count > 0 && count <= 7 && (count == 1 || digits[0] != '0');
  if (whole) {
    std::memcpy(out, digits, sizeof digits);
    return out + count;
  }
  return PutValue(out, NumericValue(std::string_view(record + at.offset, at.width)));
}

// "yyyy-mm-dd" into `out` (10 bytes), or false.
bool PutIsoDate(const char* record, char* out) {
  const std::string_view date = TrimmedBlanks(record, LayoutOf(Field::kCallDate));
  if (date.size() != 8) return false;
  auto two_digits = [&date](size_t at, int* value) {
    const char a = date[at], b = date[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    *value = (a - '0') * 10 + (b - '0');
    return true;
  };
  auto separator = [&date](size_t at) { return date[at] == '-' || date[at] == '/'; };
  int month = 0, day = 0, yy = 0;
  if (!two_digits(0, &month) || !separator(2) || !two_digits(3, &day) || !separator(5) ||
      !two_digits(6, &yy)) {
    return false;
  }
  const int year = yy < 80 ? 2000 + yy : 1900 + yy;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  std::memcpy(out, year < 2000 ? "19" : "20", 2);
  out[2] = date[6], out[3] = date[7], out[4] = '-';
  out[5] = date[0], out[6] = date[1], out[7] = '-';
  out[8] = date[3], out[9] = date[4];
  return true;
}

bool IsBlanked(const char* record) { return record[LayoutOf(Field::kName).offset] == ' '; }

size_t FormatJson(const char* record, char* start) {
  const TextRule text{FieldsArePlain(record) ? nullptr : &JsonTable(), record + kRecordSize};
  char* out = Put(start, "{\"node\":");
  out = PutNumberField(out, record, LayoutOf(Field::kNode));
  out = Put(out, ",\"call_date\":");
  if (PutIsoDate(record, out + 1)) {
    out[0] = '"';
    out[11] = '"';
    out += 12;
  } else {
    out = Put(out, "null");
  }
  out = Put(out, ",\"name\":");
  out = PutJsonString(out, TrimmedBlanks(record, LayoutOf(Field::kName)), text);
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
  out = Put(out, "}\n");
  return static_cast<size_t>(out - start);
}

size_t FormatCsv(const char* record, char* start) {
  const TextRule text{FieldsArePlain(record) ? nullptr : &CsvTable(), record + kRecordSize};
  char* out = PutNumberField(start, record, LayoutOf(Field::kNode));
  *out++ = ',';
  if (PutIsoDate(record, out)) out += 10;
  *out++ = ',';
  out = PutCsvText(out, TrimmedBlanks(record, LayoutOf(Field::kName)), text);
  *out++ = ',';
  out = PutCsvText(out, TrimmedBlanks(record, LayoutOf(Field::kTimeOn)), text);
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kMinutesUsed));
  *out++ = ',';
  out = PutCsvText(out, TrimmedBlanks(record, LayoutOf(Field::kConnectSpeed)), text);
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kMessagesLeft));
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kFilesUploaded));
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kFilesDownloaded));
  *out++ = ',';
  out = PutNumberField(out, record, LayoutOf(Field::kCps));
  *out++ = ',';
  out = PutCsvText(out, TrimmedBlanks(record, LayoutOf(Field::kCityState)), text);
  out = Put(out, "\r\n");
  return static_cast<size_t>(out - start);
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

  BlockExport(uint64_t size, const ReadAt& read, const ExportOptions& options, const Write& write)
      : read_(read), write_(write), options_(options), whole_records_(size / kRecordSize),
        blocks_((whole_records_ + kBlockRecords - 1) / kBlockRecords),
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
    bool last = false;             // a short read: no later block is written
    uint64_t partial = 0;          // with `last`: bytes of the broken record
    std::exception_ptr error;      // the helper failed on this block
    std::atomic<uint32_t> state{0};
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

  // Reads and formats block `b` into `slot`.
  void Fill(Slot& slot, uint64_t b) {
    if (!slot.records) {
      slot.records = std::make_unique_for_overwrite<char[]>(kBlockRecords * kRecordSize);
      slot.room =
          std::make_unique_for_overwrite<char[]>(kWriteUnit + kBlockRecords * kMaxExportLine);
    }
    const uint64_t first_record = b * kBlockRecords;
    const size_t count =
        static_cast<size_t>(std::min<uint64_t>(kBlockRecords, whole_records_ - first_record));
    const size_t got = read_(first_record * kRecordSize, slot.records.get(), count * kRecordSize);
    const size_t records = got / kRecordSize;
    slot.used = 0;
    slot.lines = 0;
    for (size_t i = 0; i < records; ++i) {
      const char* record = slot.records.get() + i * kRecordSize;
      if (!options_.include_blanked && IsBlanked(record)) continue;
      slot.used += FormatRecordLine(record, options_.format, slot.lines_start() + slot.used);
      ++slot.lines;
    }
    slot.last = records < count;
    slot.partial = got % kRecordSize;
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

  const ReadAt& read_;
  const Write& write_;
  const ExportOptions& options_;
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

std::string_view CsvHeader() {
  return "node,call_date,name,time_on,minutes_used,connect_speed,messages_left,"
         "files_uploaded,files_downloaded,cps,city_state\r\n";
}

size_t FormatRecordLine(const char* record, ExportFormat format, char* out) {
  return format == ExportFormat::kCsv ? FormatCsv(record, out) : FormatJson(record, out);
}

std::string RecordLine(std::string_view record, ExportFormat format) {
  const CallerRecord padded = CallerRecord::FromBytes(record);
  char line[kMaxExportLine];
  return std::string(line, FormatRecordLine(padded.bytes().data(), format, line));
}

std::optional<std::string> IsoCallDate(std::string_view call_date) {
  CallerRecord record;
  record.SetField(Field::kCallDate, call_date);
  char iso[10];
  if (!PutIsoDate(record.bytes().data(), iso)) return std::nullopt;
  return std::string(iso, sizeof iso);
}

ExportResult ExportHistory(uint64_t size, const ReadAt& read, const ExportOptions& options,
                           const Write& write) {
  return BlockExport(size, read, options, write)
      .Run(options.format == ExportFormat::kCsv ? CsvHeader() : std::string_view());
}

}  // namespace pel::viewer
