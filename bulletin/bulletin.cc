#include "bulletin/bulletin.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "base/strings.h"
#include "files/replacement.h"
#include "history/history.h"
#include "text/datetime.h"
#include "text/number_text.h"

namespace pel::bulletin {
namespace {

constexpr char kCrLf[] = "\r\n";
constexpr size_t kCallerLineSize = CallerLineFormatter::kLineSize;
static_assert(kCallerLineSize == 106, "the bulletin's caller lines keep their width");
constexpr int kRefreshEvery = 256;  // records between calls to the painter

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

std::string_view SkipLeadingBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

// The minutes rule into `out` (at most 5 characters); returns the length.
size_t PutMinutes(char* out, std::string_view minutes_used) {
  size_t n = std::min<size_t>(minutes_used.size(), 5);
  while (n > 0 && minutes_used[n - 1] == ' ') --n;
  const size_t lead = n == 2 ? 2 : n == 3 ? 1 : 0;
  for (size_t i = 0; i < lead; ++i) out[i] = ' ';
  for (size_t i = 0; i < n; ++i) out[lead + i] = minutes_used[i];
  return lead + n;
}

}  // namespace

BulletinColours BulletinColours::From(const ConfigValues& config) {
  BulletinColours c;
  c.node_and_speed = config.colours[0];
  c.date_and_msgs = config.colours[1];
  c.name = config.colours[2];
  c.time_on = config.colours[3];
  c.city = config.colours[5];
  return c;
}

std::string BulletinTitleLine() {
  std::string line(kOpeningCodes);
  line += kProductName;
  line += ' ';
  line += kEditionWord;
  line += " Version";
  line += ScreenVersionText();
  return line;
}

std::string MinutesColumn(std::string_view minutes_used) {
  char minutes[8];
  return std::string(minutes, PutMinutes(minutes, minutes_used));
}

CallerLineFormatter::CallerLineFormatter(const BulletinColours& colours) {
  std::memset(layout_, ' ', kLineSize);
  // The colour code of a column, cut at its width; returns the room left
  // for the data and sets `to` to where the data starts.
  auto column = [&](std::string_view colour, LineColumn at, size_t* to) {
    size_t c = std::min(at.width, colour.size());
    if (c > 0) std::memcpy(layout_ + at.at, colour.data(), c);  // an empty value may have no data
    *to = at.at + c;
    return at.width - c;
  };
  auto piece = [&](size_t from, size_t to, size_t size) {
    if (size > 0) {
      pieces_[piece_count_++] =
          Piece{static_cast<uint8_t>(from), static_cast<uint8_t>(to), static_cast<uint8_t>(size)};
    }
  };
  auto field_column = [&](std::string_view colour, FieldLayout field, LineColumn at) {
    size_t to = 0;
    size_t room = column(colour, at, &to);
    piece(field.offset, to, std::min(room, field.width));
  };
  size_t to = 0;

  field_column(colours.node_and_speed, LayoutOf(Field::kNode), kNodeColumn);
  // The date column: characters 1-2 of CallDate, "/", characters 4-5.
  size_t room = column(colours.date_and_msgs, kDateColumn, &to);
  constexpr size_t kDateAt = LayoutOf(Field::kCallDate).offset;
  piece(kDateAt, to, std::min<size_t>(room, 2));
  if (room >= 3) layout_[to + 2] = '/';
  if (room > 3) piece(kDateAt + 3, to + 3, std::min<size_t>(room - 3, 2));
  field_column(colours.name, LayoutOf(Field::kName), kNameColumn);
  // The city loses its leading blanks, and so does the colour code before it.
  city_room_ = column(SkipLeadingBlanks(colours.city), kCityColumn, &city_to_);
  field_column(colours.time_on, LayoutOf(Field::kTimeOn), kTimeColumn);
  // The minutes are placed by Format.
  field_column(colours.node_and_speed, LayoutOf(Field::kConnectSpeed), kSpeedColumn);
  field_column(colours.date_and_msgs, LayoutOf(Field::kMessagesLeft), kMessagesColumn);
  field_column({}, LayoutOf(Field::kFilesUploaded), kUploadsColumn);
  field_column({}, LayoutOf(Field::kFilesDownloaded), kDownloadsColumn);
  usual_ = true;
  for (const std::string* c : {&colours.node_and_speed, &colours.date_and_msgs, &colours.name,
                               &colours.time_on, &colours.city}) {
    if (c->size() != 4 || c->front() == ' ') usual_ = false;
  }
}

namespace {

// Bytes that must not reach the bulletin from a record field: controls, and
// "@", which would let a field form a code of the BBS.
inline unsigned char SafeByte(unsigned char c) { return (IsControlByte(c) || c == '@') ? '?' : c; }

// Every field a caller line shows lies in the first kSafeSpan bytes of a
// record. They are made safe in one pass whose length is a multiple of 16,
// so that every compiler at every level that vectorises turns it into
// vector code with no tail loop (101 bytes, the fields alone, is left as a
// byte loop by some).
constexpr size_t kSafeSpan = 112;
static_assert(kSafeSpan <= kRecordSize && kSafeSpan >= kReservedOffset && kSafeSpan % 16 == 0);

inline void MakeSafe(const char* record, unsigned char* safe) {
  for (size_t i = 0; i < kSafeSpan; ++i) safe[i] = SafeByte(static_cast<unsigned char>(record[i]));
}

}  // namespace

void CallerLineFormatter::FormatUsual(const char* record, char* out) const {
  // The record's field bytes made safe in one pass, then blanks, so that a
  // city cut after its leading blanks can be copied at a constant size.
  constexpr size_t kFields = kReservedOffset;
  alignas(16) char safe[128];
  MakeSafe(record, reinterpret_cast<unsigned char*>(safe));
  std::memset(safe + kFields, ' ', sizeof safe - kFields);
  std::memcpy(out, layout_, kLineSize);
  constexpr FieldLayout kNode = LayoutOf(Field::kNode), kDate = LayoutOf(Field::kCallDate),
                        kName = LayoutOf(Field::kName), kTime = LayoutOf(Field::kTimeOn),
                        kMinutes = LayoutOf(Field::kMinutesUsed),
                        kSpeed = LayoutOf(Field::kConnectSpeed),
                        kMessages = LayoutOf(Field::kMessagesLeft),
                        kUp = LayoutOf(Field::kFilesUploaded),
                        kDown = LayoutOf(Field::kFilesDownloaded),
                        kCity = LayoutOf(Field::kCityState);
  // The data of each column after a four-byte colour code (none for the
  // minutes and the files), as much as the column has room for: constant
  // places and sizes.
  constexpr size_t kCode = 4;
  constexpr auto room = [](LineColumn column, FieldLayout field, size_t code) {
    return std::min(column.width - code, field.width);
  };
  std::memcpy(out + kNodeColumn.at + kCode, safe + kNode.offset, room(kNodeColumn, kNode, kCode));
  std::memcpy(out + kDateColumn.at + kCode, safe + kDate.offset, 2);
  std::memcpy(out + kDateColumn.at + kCode + 3, safe + kDate.offset + 3, 2);
  std::memcpy(out + kNameColumn.at + kCode, safe + kName.offset, room(kNameColumn, kName, kCode));
  size_t lead = 0;
  while (lead < kCity.width && safe[kCity.offset + lead] == ' ') ++lead;
  static_assert(kCity.offset + kCity.width + kCityColumn.width - kCode <= sizeof safe);
  std::memcpy(out + kCityColumn.at + kCode, safe + kCity.offset + lead, kCityColumn.width - kCode);
  std::memcpy(out + kTimeColumn.at + kCode, safe + kTime.offset, room(kTimeColumn, kTime, kCode));
  PutMinutes(out + kMinutesColumn.at, std::string_view(safe + kMinutes.offset, kMinutes.width));
  std::memcpy(out + kSpeedColumn.at + kCode, safe + kSpeed.offset,
              room(kSpeedColumn, kSpeed, kCode));
  std::memcpy(out + kMessagesColumn.at + kCode, safe + kMessages.offset,
              room(kMessagesColumn, kMessages, kCode));
  std::memcpy(out + kUploadsColumn.at, safe + kUp.offset, room(kUploadsColumn, kUp, 0));
  std::memcpy(out + kDownloadsColumn.at, safe + kDown.offset, room(kDownloadsColumn, kDown, 0));
}

void CallerLineFormatter::Format(const char* record, char* out) const {
  if (usual_) {
    FormatUsual(record, out);
    return;
  }
  alignas(16) unsigned char safe[kSafeSpan];
  MakeSafe(record, safe);
  const char* bytes = reinterpret_cast<const char*>(safe);
  std::memcpy(out, layout_, kLineSize);
  for (size_t p = 0; p < piece_count_; ++p) {
    const Piece& piece = pieces_[p];
    std::memcpy(out + piece.to, bytes + piece.from, piece.size);
  }
  constexpr FieldLayout kCity = LayoutOf(Field::kCityState);
  constexpr FieldLayout kMinutes = LayoutOf(Field::kMinutesUsed);
  std::string_view city = SkipLeadingBlanks(std::string_view(bytes + kCity.offset, kCity.width));
  std::memcpy(out + city_to_, city.data(), std::min(city_room_, city.size()));
  PutMinutes(out + kMinutesColumn.at, std::string_view(bytes + kMinutes.offset, kMinutes.width));
}

std::string FormatCallerLine(const CallerRecord& record, const BulletinColours& colours) {
  std::string line(kCallerLineSize, ' ');
  CallerLineFormatter(colours).Format(record.bytes().data(), line.data());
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

void ShowBulletinProgress(Screen& screen, float r, int* frame) {
  static constexpr std::string_view kRecordLabel = "Processing Record: ";
  static const std::string name_and_working = std::string(kProductName) + std::string(kWorkingText);
  char line[64];
  std::memcpy(line, kRecordLabel.data(), kRecordLabel.size());
  const size_t number = PutNumberPrintForm(r, line + kRecordLabel.size());
  screen.MoveCursor(6, 3);
  screen.Print(std::string_view(line, kRecordLabel.size() + number));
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

void CopyTextFile(std::string_view name, TextWriter& out) {
  TextReader reader(name);  // waits for another node itself
  bool line_open = false;
  for (;;) {
    int c = reader.Get();
    if (c < 0 || c == 26) break;
    if (c == '\r') {
      if (reader.Peek() == '\n') reader.Get();
      out.Write(kCrLf);
      line_open = false;
    } else if (c == '\n') {
      out.Write(kCrLf);
      line_open = false;
    } else {
      out.Put(static_cast<char>(c));
      line_open = true;
    }
  }
  if (line_open) out.Write(kCrLf);
}

namespace {

// Every builder holds the history against writers before it makes its copy
// and until the copy is renamed: while this one holds it for writing, a copy
// at the name is left over, another account's too.
Replacement CreateCopy(std::string_view bulletin_name, const HistoryFile& history) {
  return RetryOnLock([&] {
    return Replacement::Beside(bulletin_name, Share::kDenyWrite,
                               history.access() == Access::kReadWrite);
  });
}

// The progress screen after the record with loop value `r`, the `done`th
// record of the run (1 for the first).
void DrawProgressAfter(Screen& screen, float r, int64_t done) {
  int frame = static_cast<int>((done - 1) % static_cast<int64_t>(kFrames.size()));
  ShowBulletinProgress(screen, r, &frame);
}

// Writes the caller lines of every record, newest first.
void WriteCallerLines(const HistoryFile& history, const CallerLineFormatter& formatter,
                      TextWriter& bulletin, Console& console) {
  Screen& screen = console.screen();
  const uint64_t length = history.Length();
  const int64_t last = LastRecordOf(length);
  float r = RecordCountOf(length);  // the loop value the progress line shows
  // The record whose progress the screen shows once it is drawn: the one
  // being written.
  float shown_r = 0;
  int64_t done = 0;
  int until_refresh = kRefreshEvery;
  RecordBlocks blocks(history, 1, last, RecordBlocks::Direction::kNewestFirst);
  try {
    while (blocks.Next()) {
      for (size_t i = blocks.count(); i-- > 0;) {
        ++done;
        shown_r = r;
        char* line = bulletin.Extend(kCallerLineSize + 2);
        formatter.Format(blocks.record(i), line);
        line[kCallerLineSize] = '\r';
        line[kCallerLineSize + 1] = '\n';
        if (--until_refresh == 0) {
          // The painter shows the latest state at its own bounded rate.
          DrawProgressAfter(screen, shown_r, done);
          console.Refresh();
          until_refresh = kRefreshEvery;
        }
        r -= 1;
      }
    }
  } catch (...) {
    // The screen of a failure shows the record being written, as drawing
    // each record's progress would have left it.
    if (done > 0) DrawProgressAfter(screen, shown_r, done);
    throw;
  }
  if (done > 0) DrawProgressAfter(screen, shown_r, done);
  console.Refresh();
}

}  // namespace

float BuildBulletin(const ConfigValues& config, Console& console) {
  const CallerLineFormatter formatter(BulletinColours::From(config));

  HistoryFile history = HistoryFile::Open(AllHistoryName(config.work_path), Share::kDenyWrite);
  const float count = history.RecordCount();

  // The history outlives the copy: held against writers until the copy is
  // in place or removed.
  Replacement copy =
      WithItem("BulletinFile, item 27", [&] { return CreateCopy(config.bulletin_file, history); });
  // Room for the caller lines and a header and footer of common size.
  constexpr uint64_t kRoomBesideLines = 64 * 1024;
  const uint64_t expected =
      static_cast<uint64_t>(std::max<int64_t>(LastRecordOf(history.Length()), 0)) *
          (kCallerLineSize + 2) +
      kRoomBesideLines;
  TextWriter bulletin(copy.copy(), expected);
  // A bulletin written out in pieces gets its room at once (one extent, and
  // a full disk is found before the first piece); one that fits the buffer
  // is one write, and room reserved beyond it would only be given back.
  if (expected > TextWriter::kBufferSize) copy.copy().Reserve(expected);
  bulletin.WriteLine(BulletinTitleLine());
  WithItem("HeaderFile, item 22", [&] { CopyTextFile(config.header_file, bulletin); });
  WriteCallerLines(history, formatter, bulletin, console);
  WithItem("FooterFile, item 23", [&] { CopyTextFile(config.footer_file, bulletin); });
  bulletin.WriteLine("");
  bulletin.WriteLine(TotalsLine(count, Now()));
  bulletin.Flush();
  WithItem("BulletinFile, item 27", [&] {
    // The previous bulletin's owner, group and permission bits, or those a
    // new file gets here. Rebuilt from the history on every run: not
    // flushed to disk first.
    copy.Commit(StatusAtName(copy.target()), NewFileMode(), /*flush=*/false);
  });
  copy.Close();
  history.Close();
  return count;
}

}  // namespace pel::bulletin
