#include "bulletin/bulletin.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "common/errors.h"
#include "common/text.h"

namespace pel {
namespace {

constexpr char kCrLf[] = "\r\n";
constexpr size_t kOutputBufferSize = 1 << 20;  // bytes written per flush
constexpr size_t kReadBlockRecords = 4096;     // records read per block
constexpr size_t kCallerLineSize = 106;

constexpr std::string_view kOpeningCodes = "@X00@CLS@";
constexpr std::string_view kClosingCode = "@XFF";
constexpr std::string_view kWorkingText = "               Working ";

// The progress frames, in order; each is eight characters.
constexpr std::array<std::string_view, 4> kFrames = {
    ".       ",
    ". .     ",
    ". . .   ",
    ". . . . ",
};

// Writes `colour` and then `data`, cut or filled with blanks to `width` in
// all, at `p`; returns the position after the column.
char* PutColumn(char* p, std::string_view colour, std::string_view data, size_t width) {
  size_t c = std::min(width, colour.size());
  std::memcpy(p, colour.data(), c);
  size_t d = std::min(width - c, data.size());
  std::memcpy(p + c, data.data(), d);
  std::memset(p + c + d, ' ', width - c - d);
  return p + width;
}

// The fields as they go into a caller line: bytes 0-31 and 127 as "?".
struct SafeRecord {
  explicit SafeRecord(const char* in) {
    for (size_t i = 0; i < kRecordSize; ++i) {
      unsigned char c = static_cast<unsigned char>(in[i]);
      bytes[i] = (c < 32 || c == 127) ? '?' : static_cast<char>(c);
    }
  }
  std::string_view field(FieldLayout layout) const {
    return std::string_view(bytes + layout.offset, layout.width);
  }
  char bytes[kRecordSize];
};

// Field layouts looked up once.
struct Layouts {
  FieldLayout node = LayoutOf(Field::kNode);
  FieldLayout date = LayoutOf(Field::kCallDate);
  FieldLayout name = LayoutOf(Field::kName);
  FieldLayout time_on = LayoutOf(Field::kTimeOn);
  FieldLayout minutes = LayoutOf(Field::kMinutesUsed);
  FieldLayout speed = LayoutOf(Field::kConnectSpeed);
  FieldLayout messages = LayoutOf(Field::kMessagesLeft);
  FieldLayout uploads = LayoutOf(Field::kFilesUploaded);
  FieldLayout downloads = LayoutOf(Field::kFilesDownloaded);
  FieldLayout city = LayoutOf(Field::kCityState);
};
const Layouts& FieldLayouts() {
  static const Layouts layouts;
  return layouts;
}

std::string_view SkipLeadingBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

std::string_view DropTrailingBlanks(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

// The minutes rule into `out` (at most 5 characters); returns the length.
size_t PutMinutes(char* out, std::string_view minutes_used) {
  std::string_view m = DropTrailingBlanks(minutes_used.substr(0, 5));
  size_t lead = m.size() == 2 ? 2 : m.size() == 3 ? 1 : 0;
  std::memset(out, ' ', lead);
  std::memcpy(out + lead, m.data(), m.size());
  return lead + m.size();
}

}  // namespace

BulletinColours BulletinColours::From(const ConfigValues& config) {
  BulletinColours c;
  c.node_and_speed = config.colors[0];
  c.date_and_msgs = config.colors[1];
  c.name = config.colors[2];
  c.time_on = config.colors[3];
  c.city = config.colors[5];
  return c;
}

std::string BulletinTitleLine() {
  std::string line(kOpeningCodes);
  line += kProductName;
  line += ' ';
  line += kEditionWord;
  line += " Version";
  line += kVersionText;
  return line;
}

std::string MinutesColumn(std::string_view minutes_used) {
  char minutes[8];
  return std::string(minutes, PutMinutes(minutes, minutes_used));
}

// The caller line of the 130 record bytes at `record`, appended to `out`.
void AppendCallerLineOf(const char* record, const BulletinColours& colours, std::string* out) {
  const Layouts& f = FieldLayouts();
  SafeRecord safe(record);
  std::string_view date = safe.field(f.date);
  const char date_text[5] = {date[0], date[1], '/', date[3], date[4]};
  char minutes[8];
  size_t minutes_size = PutMinutes(minutes, safe.field(f.minutes));
  // The city loses its leading blanks, and so does the colour code before it.
  std::string_view city_colour = SkipLeadingBlanks(colours.city);
  std::string_view city = SkipLeadingBlanks(safe.field(f.city));

  size_t start = out->size();
  out->resize(start + kCallerLineSize);
  char* p = out->data() + start;
  p = PutColumn(p, colours.node_and_speed, safe.field(f.node), 7);
  p = PutColumn(p, colours.date_and_msgs, std::string_view(date_text, 5), 11);
  p = PutColumn(p, colours.name, safe.field(f.name), 22);
  *p++ = ' ';
  p = PutColumn(p, city_colour, city, 21);
  *p++ = ' ';
  p = PutColumn(p, colours.time_on, safe.field(f.time_on), 9);
  *p++ = ' ';
  p = PutColumn(p, {}, std::string_view(minutes, minutes_size), 5);
  *p++ = ' ';
  p = PutColumn(p, colours.node_and_speed, safe.field(f.speed), 11);
  p = PutColumn(p, colours.date_and_msgs, safe.field(f.messages), 8);
  p = PutColumn(p, {}, safe.field(f.uploads), 4);
  PutColumn(p, {}, safe.field(f.downloads), 4);
}

void AppendCallerLine(const CallerRecord& record, const BulletinColours& colours,
                      std::string* out) {
  AppendCallerLineOf(record.bytes().data(), colours, out);
}

std::string FormatCallerLine(const CallerRecord& record, const BulletinColours& colours) {
  std::string line;
  line.reserve(106);
  AppendCallerLine(record, colours, &line);
  return line;
}

std::string TotalsLine(float record_count, const LocalTime& now) {
  std::string line = "Total Calls Tracked: ";
  line += NumberPrintForm(record_count);
  line += " End Run At: ";
  line += TimeText(now).substr(0, 5);
  line += " On ";
  line += DateText(now);
  line += kClosingCode;
  return line;
}

std::string RecordNumberPrintForm(float value) {
  // Whole numbers of up to seven digits print as their digits; anything
  // else takes the general rule.
  if (value > -1e7f && value < 1e7f) {
    long long whole = static_cast<long long>(value);
    if (static_cast<float>(whole) == value) {
      char text[16];
      text[0] = whole < 0 ? '-' : ' ';
      auto [end, ec] = std::to_chars(text + 1, text + sizeof text - 1, whole < 0 ? -whole : whole);
      (void)ec;
      *end++ = ' ';
      return std::string(text, end);
    }
  }
  return NumberPrintForm(value);
}

void ShowBulletinProgress(Screen& screen, float r, int* frame) {
  static const std::string name_and_working = std::string(kProductName) + std::string(kWorkingText);
  screen.MoveCursor(6, 3);
  screen.Print("Processing Record: " + RecordNumberPrintForm(r));
  screen.NewLine();
  screen.MoveCursor(4, 3);
  screen.Print(name_and_working);
  screen.NewLine();
  screen.MoveCursor(4, 10);
  screen.Print(kFrames[static_cast<size_t>(*frame) % kFrames.size()]);
  screen.NewLine();
  *frame = (*frame + 1) % static_cast<int>(kFrames.size());
  screen.MoveCursor(8, 1);
}

// ---------------------------------------------------------------------------

BulletinWriter::BulletinWriter(std::string_view name, Mode mode) {
  file_ = RetryOnLock([&] { return SharedFile::Open(name, Share::kDenyWrite, true); });
  // Emptied only once the lock is held.
  if (mode == Mode::kCreate) file_.Truncate(0);
  end_ = file_.Size();
  buffer_.reserve(kOutputBufferSize + 64 * 1024);
}

BulletinWriter::~BulletinWriter() {
  // On the error path the bulletin keeps what was written before the
  // failure; a failure here is not reported a second time.
  try {
    Close();
  } catch (...) {
  }
}

void BulletinWriter::Write(std::string_view bytes) {
  buffer_.append(bytes);
  FlushIfFull();
}

void BulletinWriter::WriteLine(std::string_view bytes) {
  buffer_.append(bytes);
  buffer_.append(kCrLf);
  FlushIfFull();
}

void BulletinWriter::Flush() {
  if (buffer_.empty()) return;
  // One positioned write of whole lines; the buffer keeps its capacity.
  file_.WriteAt(end_, buffer_);
  end_ += buffer_.size();
  buffer_.clear();
}

void BulletinWriter::FlushIfFull() {
  if (buffer_.size() >= kOutputBufferSize) Flush();
}

void BulletinWriter::Close() {
  if (!file_.is_open()) return;
  // Closed once, whatever happens: a failure here is not retried by the
  // destructor.
  struct Closer {
    SharedFile& f;
    ~Closer() {
      try {
        f.Close();
      } catch (...) {
      }
    }
  } closer{file_};
  Flush();
  file_.Close();
}

void CopyTextFile(std::string_view name, BulletinWriter& out) {
  std::optional<TextReader> reader;
  RetryOnLock([&] { reader.emplace(name); });
  std::string& buffer = out.buffer();
  bool line_open = false;
  for (;;) {
    int c = reader->Get();
    if (c < 0 || c == 26) break;
    if (c == '\r') {
      if (reader->Peek() == '\n') reader->Get();
      buffer.append(kCrLf);
      line_open = false;
    } else if (c == '\n') {
      buffer.append(kCrLf);
      line_open = false;
    } else {
      buffer.push_back(static_cast<char>(c));
      line_open = true;
    }
    out.FlushIfFull();
  }
  if (line_open) buffer.append(kCrLf);
  out.FlushIfFull();
}

float BuildBulletin(const ConfigValues& config, Console& console) {
  Screen& screen = console.screen();
  BulletinColours colours = BulletinColours::From(config);

  RecordFile history = RecordFile::Open(config.work_path + "peltemp.all", Share::kDenyWrite);
  float count = history.RecordCount();

  {
    BulletinWriter bulletin(config.bulletin_file, BulletinWriter::Mode::kCreate);
    bulletin.WriteLine(BulletinTitleLine());
    CopyTextFile(config.header_file, bulletin);
    bulletin.Close();
  }

  {
    BulletinWriter bulletin(config.bulletin_file, BulletinWriter::Mode::kAppend);
    RecordSteps steps = DescendingSteps(count, 1);
    // Blocks of records read in one go, newest first; bytes past the end of
    // a broken last record read as blanks.
    std::string block;
    block.reserve(kReadBlockRecords * kRecordSize);
    float r = count;  // the loop value the progress line shows
    int frame = 0;
    int64_t next = steps.first;
    int64_t left = steps.passes;
    std::string& out = bulletin.buffer();
    while (left > 0) {
      int64_t n = std::min<int64_t>(left, static_cast<int64_t>(kReadBlockRecords));
      n = std::min<int64_t>(n, next);
      if (n < 1) Raise(kErrBadRecordNumber, "bulletin record number below 1");
      int64_t low = next - n + 1;
      size_t size = static_cast<size_t>(n) * kRecordSize;
      block.resize(size);
      size_t got = history.file().ReadAt(static_cast<uint64_t>(low - 1) * kRecordSize,
                                         block.data(), size);
      std::memset(block.data() + got, ' ', size - got);
      for (int64_t i = n - 1; i >= 0; --i) {
        ShowBulletinProgress(screen, r, &frame);
        AppendCallerLineOf(block.data() + static_cast<size_t>(i) * kRecordSize, colours, &out);
        out.append(kCrLf);
        bulletin.FlushIfFull();
        console.Refresh();
        r -= 1;
      }
      next = low - 1;
      left -= n;
    }
    bulletin.Close();
  }

  {
    BulletinWriter bulletin(config.bulletin_file, BulletinWriter::Mode::kAppend);
    CopyTextFile(config.footer_file, bulletin);
    bulletin.WriteLine("");
    bulletin.WriteLine(TotalsLine(count, Now()));
    bulletin.Close();
  }

  history.Close();
  return count;
}

}  // namespace pel
