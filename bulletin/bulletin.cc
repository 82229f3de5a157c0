#include "bulletin/bulletin.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/errors.h"
#include "common/text.h"

namespace pel {
namespace {

constexpr char kCrLf[] = "\r\n";
constexpr size_t kOutputBufferSize = 1 << 20;  // bytes written per flush
constexpr size_t kReadBlockRecords = 4096;     // records read per block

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

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// Appends `colour` and then the field bytes `data` (controls as "?"), cut or
// filled with blanks to `width` in all.
void AppendColumn(std::string* out, std::string_view colour, std::string_view data,
                  size_t width) {
  size_t start = out->size();
  out->append(colour.substr(0, width));
  size_t room = width - std::min(width, colour.size());
  size_t take = std::min(room, data.size());
  for (size_t i = 0; i < take; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    out->push_back(IsControl(c) ? '?' : static_cast<char>(c));
  }
  out->append(width - (out->size() - start), ' ');
}

std::string_view FieldView(const CallerRecord& record, Field field) {
  FieldLayout layout = LayoutOf(field);
  return record.view().substr(layout.offset, layout.width);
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
  std::string_view m = DropTrailingBlanks(minutes_used);
  if (m.size() == 2) return "  " + std::string(m);
  if (m.size() == 3) return " " + std::string(m);
  return std::string(m);
}

void AppendCallerLine(const CallerRecord& record, const BulletinColours& colours,
                      std::string* out) {
  std::string_view date = FieldView(record, Field::kCallDate);
  char date_text[5] = {date[0], date[1], '/', date[3], date[4]};

  AppendColumn(out, colours.node_and_speed, FieldView(record, Field::kNode), 7);
  AppendColumn(out, colours.date_and_msgs, std::string_view(date_text, 5), 11);
  AppendColumn(out, colours.name, FieldView(record, Field::kName), 22);
  out->push_back(' ');
  // The city loses its leading blanks, and so does the colour code before it.
  std::string_view city = SkipLeadingBlanks(FieldView(record, Field::kCityState));
  std::string_view city_colour = SkipLeadingBlanks(colours.city);
  AppendColumn(out, city_colour, city, 21);
  out->push_back(' ');
  AppendColumn(out, colours.time_on, FieldView(record, Field::kTimeOn), 9);
  out->push_back(' ');
  std::string minutes = MinutesColumn(FieldView(record, Field::kMinutesUsed));
  AppendColumn(out, {}, minutes, 5);
  out->push_back(' ');
  AppendColumn(out, colours.node_and_speed, FieldView(record, Field::kConnectSpeed), 11);
  AppendColumn(out, colours.date_and_msgs, FieldView(record, Field::kMessagesLeft), 8);
  AppendColumn(out, {}, FieldView(record, Field::kFilesUploaded), 4);
  AppendColumn(out, {}, FieldView(record, Field::kFilesDownloaded), 4);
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
  if (value == std::floor(value) && std::fabs(value) < 1e7f) {
    char digits[16];
    long long whole = static_cast<long long>(std::fabs(value));
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, whole);
    (void)ec;
    std::string text(1, value < 0 ? '-' : ' ');
    text.append(digits, end);
    text.push_back(' ');
    return text;
  }
  return NumberPrintForm(value);
}

void ShowBulletinProgress(Screen& screen, float r, int* frame) {
  screen.MoveCursor(6, 3);
  screen.Print("Processing Record: ");
  screen.Print(RecordNumberPrintForm(r));
  screen.NewLine();
  screen.MoveCursor(4, 3);
  screen.Print(kProductName);
  screen.Print(kWorkingText);
  screen.NewLine();
  screen.MoveCursor(4, 10);
  screen.Print(kFrames[static_cast<size_t>(*frame) % kFrames.size()]);
  screen.NewLine();
  *frame = (*frame + 1) % static_cast<int>(kFrames.size());
  screen.MoveCursor(8, 1);
}

// ---------------------------------------------------------------------------

BulletinWriter::BulletinWriter(std::string_view name, Mode mode) {
  TextWriter::Mode text_mode =
      mode == Mode::kCreate ? TextWriter::Mode::kCreate : TextWriter::Mode::kAppend;
  RetryOnLock([&] { writer_.emplace(name, text_mode, Share::kDenyWrite); });
  buffer_.reserve(kOutputBufferSize + 4096);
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

void BulletinWriter::FlushIfFull() {
  if (buffer_.size() < kOutputBufferSize) return;
  writer_->Write(buffer_);
  writer_->Flush();
  buffer_.clear();
}

void BulletinWriter::Close() {
  if (!writer_) return;
  // Closed once, whatever happens: a failure below is not retried by the
  // destructor.
  std::string rest;
  rest.swap(buffer_);
  struct Reset {
    std::optional<TextWriter>& w;
    ~Reset() { w.reset(); }
  } reset{writer_};
  if (!rest.empty()) writer_->Write(rest);
  writer_->Close();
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
    std::vector<CallerRecord> block;
    float r = count;  // the loop value the progress line shows
    int frame = 0;
    int64_t next = steps.first;
    int64_t left = steps.passes;
    std::string& out = bulletin.buffer();
    while (left > 0) {
      // The block of records next .. next - n + 1, read in one go.
      int64_t n = std::min<int64_t>(left, static_cast<int64_t>(kReadBlockRecords));
      n = std::min<int64_t>(n, next);
      if (n < 1) Raise(kErrBadRecordNumber, "bulletin record number below 1");
      int64_t low = next - n + 1;
      history.ReadMany(low, static_cast<size_t>(n), &block);
      for (int64_t i = n - 1; i >= 0; --i) {
        ShowBulletinProgress(screen, r, &frame);
        AppendCallerLine(block[static_cast<size_t>(i)], colours, &out);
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
