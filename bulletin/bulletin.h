// The last-callers bulletin: PELMERGE rewrites the bulletin display file from
// the all-nodes history, newest call first, between the operator's header and
// footer text files, in the BBS's "@X" colour-code convention.
//
// BuildBulletin holds WorkPath + "peltemp.all" denying others write access
// from before the title line until the new bulletin is in place. The
// bulletin is built in a copy beside it (its resolved name + ".tmp", created
// afresh and held denying others write access) and renamed over BulletinFile
// only once the totals line is written and flushed: callers always see a
// whole bulletin, the previous one or the new one, and on any failure the
// previous one stays as it was and the copy is removed. The new bulletin
// keeps the previous one's mode, owner and group (a first one gets the mode
// a new file gets here). The history is read newest first in blocks; the
// progress screen (record line at row 6, product name and frame at row 4)
// is drawn where a paint or a frame can see it, each time exactly as drawing
// it for every record would leave it. Returns the record count (file length
// / 130, taken once). Every failure raises PelError; refusals by other
// nodes go through RetryOnLock to the installed handler.
//
// Caller lines carry text typed by remote callers, which the BBS shows to
// every caller: bytes 0-31 and 127 of record fields are written as "?", and
// so is every "@" of a record field, so no field can form an "@" code
// (widths unchanged). Colour values, header and footer are the operator's
// own text and are written as they are.
#ifndef PEL_BULLETIN_BULLETIN_H_
#define PEL_BULLETIN_BULLETIN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/platform.h"
#include "files/text_file.h"
#include "history/record.h"
#include "node/config.h"
#include "screen/console.h"
#include "screen/screen.h"

namespace pel::bulletin {

// Colour-code prefixes of the caller-line columns, as read from the
// configuration (Color1 .. Color6; Color5 is not used in the bulletin).
struct BulletinColours {
  std::string node_and_speed;  // Color1
  std::string date_and_msgs;   // Color2
  std::string name;            // Color3
  std::string time_on;         // Color4
  std::string city;            // Color6
  static BulletinColours From(const ConfigValues& config);
};

// "@X00@CLS@Pellomar Professional Version 5.8" (without its line end).
std::string BulletinTitleLine();

// The columns of a caller line, in order: where each begins and its width.
// A column that has a colour begins with its colour code, cut at the width;
// the data fills the rest. Blanks stand between the name and the city, the
// city and the time, the time and the minutes, the minutes and the speed.
struct LineColumn {
  size_t at;
  size_t width;
  constexpr size_t end() const { return at + width; }
};
inline constexpr LineColumn kNodeColumn{0, 7};                       // Color1, Node
inline constexpr LineColumn kDateColumn{kNodeColumn.end(), 11};      // Color2, "mm/dd" of CallDate
inline constexpr LineColumn kNameColumn{kDateColumn.end(), 22};      // Color3, Name
inline constexpr LineColumn kCityColumn{kNameColumn.end() + 1, 21};  // Color6, CityState
inline constexpr LineColumn kTimeColumn{kCityColumn.end() + 1, 9};   // Color4, TimeOn
inline constexpr LineColumn kMinutesColumn{kTimeColumn.end() + 1, 5};    // MinutesUsed
inline constexpr LineColumn kSpeedColumn{kMinutesColumn.end() + 1, 11};  // Color1, ConnectSpeed
inline constexpr LineColumn kMessagesColumn{kSpeedColumn.end(), 8};      // Color2, MessagesLeft
inline constexpr LineColumn kUploadsColumn{kMessagesColumn.end(), 4};    // FilesUploaded
inline constexpr LineColumn kDownloadsColumn{kUploadsColumn.end(), 4};   // FilesDownloaded

// Caller lines for one set of colours. The colour codes and the blanks of a
// line are laid out once; each line is then that layout with the record's
// field bytes copied into their places (bytes 0-31, 127 and "@" as "?").
class CallerLineFormatter {
 public:
  static constexpr size_t kLineSize = kDownloadsColumn.end();
  explicit CallerLineFormatter(const BulletinColours& colours);
  // Writes the kLineSize bytes of the caller line of the kRecordSize record
  // bytes at `record` to `out`.
  void Format(const char* record, char* out) const;

 private:
  // One fixed piece: `size` field bytes from record offset `from` to line
  // offset `to`.
  struct Piece {
    uint8_t from, to, size;
  };
  // With the usual four-byte colour codes every column starts at a fixed
  // place, and the line is filled with copies of constant sizes.
  void FormatUsual(const char* record, char* out) const;

  char layout_[kLineSize];
  Piece pieces_[10];
  size_t piece_count_ = 0;
  size_t city_to_ = 0, city_room_ = 0;  // the city after its colour
  bool usual_ = false;
};

// The kLineSize (106) characters of one caller line (without its line end).
std::string FormatCallerLine(const CallerRecord& record, const BulletinColours& colours);

// The minutes column before it is padded to five: trailing blanks removed,
// then two characters get two blanks in front, three characters one.
std::string MinutesColumn(std::string_view minutes_used);

// "Total Calls Tracked: " + count + " End Run At: " + hh:mm + " On " +
// mm-dd-yyyy + "@XFF", date and time from the one clock reading `now`.
std::string TotalsLine(float record_count, const LocalTime& now);

// Appends every line of the text file `name` to `out`, each ending in CR LF.
// Lines ending in CR LF are copied byte for byte; a line ended by a lone CR
// or a lone LF gets CR LF, as the text reader reads them; a byte 26 (the DOS
// end-of-file mark) ends the file; a last line without a line end gets one.
// Every other byte is copied unchanged, and a line of any length is copied
// without being held whole. The file is opened deny none.
void CopyTextFile(std::string_view name, TextWriter& out);

// One step of the progress screen for the record with loop value `r`;
// `frame` (0-3) selects the progress frame and is advanced.
void ShowBulletinProgress(Screen& screen, float r, int* frame);

// Builds the bulletin; returns the record count.
float BuildBulletin(const ConfigValues& config, Console& console);

}  // namespace pel::bulletin

#endif  // PEL_BULLETIN_BULLETIN_H_
