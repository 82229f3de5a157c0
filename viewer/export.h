// A caller history (back-to-back 130-byte CallerRecords, record.h) as JSON
// Lines or CSV, one call per line in file order (newest last), for tools
// that are not part of the suite: web sites, statistics, spreadsheets.
//
// Every line holds, in this order and under these names:
//   node              number: numeric value of Node
//   call_date         text "yyyy-mm-dd" from CallDate "mm-dd-yy" (years 00-79
//                     are 2000-2079, 80-99 are 1980-1999); null in JSON and
//                     empty in CSV when it is no valid date
//   name              text, without the marks the logger puts after it
//   time_on           text ("hh:mm" as the BBS wrote it)
//   minutes_used      number
//   connect_speed     text ("28800E": the speed text as recorded)
//   messages_left     number
//   files_uploaded    number
//   files_downloaded  number
//   cps               number
//   city_state        text
//   call_time         text "yyyy-mm-ddThh:mm:00+hh:mm" (ISO 8601): call_date
//                     and time_on as a local time of this machine's zone with
//                     its UTC offset then (local_zone.h); null / empty when
//                     either is no valid date or time
//   abnormal_exit     true or false: the name ended in the abnormal-end
//                     mark "."
//   password_failures true or false: the name ended in the mark of three or
//                     more password failures (CP437 254), after any "."
// The marks are read off the end of the name: a name that itself ends in
// "." cannot be told from a marked one (the raw form shows the name as
// stored). A blanked record (the first byte of Name a blank) is left out
// unless asked for; the editor blanks all eleven fields, so it shows as
// empty texts, zero numbers, a null date and time, no marks.
// Text fields lose their leading and trailing blanks and go from CP437 to
// UTF-8. Numbers are the numeric value rule of number_text.h: a whole number prints
// without a fraction, any other in its shortest exact form ("0.5", "1e+20").
//
// The raw form holds the eleven fields only, under the same names, each as
// the text stored in the record: every byte of its width, blanks and marks
// included, CP437 as UTF-8 (one character per byte).
//
// JSON Lines: one object per line, LF line ends; in strings the quote and
// backslash are escaped and bytes 0-31 and 127 are \u escapes of their
// value. CSV (RFC 4180): a header row of the names, CR LF line ends, a field
// holding a comma or a quote is quoted with its quotes doubled; bytes 0-31
// and 127 appear as their CP437 glyphs (byte 0 as a blank), so a field never
// holds a line break; true and false are "true" and "false". A CSV text
// field (every field of the raw form) that begins with "=", "+", "-" or "@",
// which a spreadsheet would run as a formula, gets a "'" in front unless
// formulas are kept; number fields are never changed.
//
// The formatting is pure but for the machine's time zone; ExportHistory
// reads records through a ReadRecords function (the history layer's,
// HistoryFile::ReadRecords) and hands its output in pieces to a Write
// function.
#ifndef PEL_VIEWER_EXPORT_H_
#define PEL_VIEWER_EXPORT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/local_zone.h"
#include "viewer/render.h"

namespace pel::viewer {

enum class ExportFormat { kJsonLines, kCsv };

// How each line is written.
struct LineForm {
  ExportFormat format = ExportFormat::kJsonLines;
  bool raw = false;            // the eleven fields as stored
  bool keep_formulas = false;  // CSV: text that begins like a formula as it is
};

// The CSV header row, CR LF included.
std::string_view CsvHeader(bool raw = false);

// The longest line one record can give, line end included.
inline constexpr size_t kMaxExportLine = 2048;

// A CallDate worked out: the local seconds of its midnight, its text, and
// the zone's UTC offset on that day when it is the same all day long.
struct CallDay {
  char key[9] = {};  // the field's bytes
  bool valid = false;
  int64_t local_start = 0;  // local seconds (local_zone.h) of 00:00
  char iso[10] = {};        // "yyyy-mm-dd"
  bool uniform = false;     // the offset of 00:00 is that of 23:59:59
  int offset = 0;           // then the offset, and its "+hh:mm"
  char offset_text[6] = {};
};

// What the lines of one thread remember from record to record, so that a run
// of calls of one day is worked out once: the last CallDate met.
class CallClock {
 public:
  // The day of the record's CallDate; none when it is no valid date.
  const CallDay* DayOf(const char* record);

 private:
  CallDay day_;
  bool known_ = false;
};

// Writes the line of `record` (130 bytes) to `out`, which has room for
// kMaxExportLine bytes; returns its length.
size_t FormatRecordLine(const char* record, const LineForm& form, CallClock& clock, char* out);

// The line as a string, `record` padded with blanks to 130 bytes.
std::string RecordLine(std::string_view record, const LineForm& form);

// "yyyy-mm-dd" of a CallDate field ("mm-dd-yy" and blanks), or none.
std::optional<std::string> IsoCallDate(std::string_view call_date);

// The call_time of a CallDate and a TimeOn field, or none.
std::optional<std::string> IsoCallTime(std::string_view call_date, std::string_view time_on);

// The instant (seconds since 1970-01-01 UTC) of the call_time of the 130
// bytes at `record`, or none when it has none.
std::optional<int64_t> CallInstant(const char* record);

struct ExportOptions {
  LineForm form;
  bool include_blanked = false;  // --all
  // The calls exported, of those above: of these nodes only (empty: every
  // node), from this instant on (a call without a call_time is left out),
  // and of those the newest (last in the file) so many.
  std::vector<int> nodes;
  std::optional<int64_t> since;
  std::optional<int64_t> newest;
  // 1: the calling thread formats and writes each block in turn. More: that
  // many helper threads format blocks while the calling thread writes them.
  // The output is the same for any number.
  int threads = 1;
};

struct ExportResult {
  int64_t lines = 0;           // record lines written
  uint64_t partial_bytes = 0;  // bytes of an incomplete last record, skipped
};

// Exports the `size` bytes of a history that `read` reads, in blocks of 2048
// records (read 256 at a time), holding a fixed number of blocks whatever
// the size; with a newest count the blocks are first read from the end
// until that many calls are found, and the export starts at the oldest of
// them. The output
// goes to `write` in order, in multiples of 64 KiB but for the last piece.
// Only the whole records of `size` are read; a shorter read (the file was
// cut meanwhile) ends the export after the records read whole. The caller
// reports `partial_bytes`. A failure of `read` or `write` (an exception)
// ends the export and is thrown on by the calling thread.
// Reads up to `count` records from record `index` (from 0) into `out`;
// returns the bytes read (fewer at the end of the file, a broken record's
// last). It may be called from several threads at once.
using ReadRecords = std::function<size_t(uint64_t index, size_t count, char* out)>;

ExportResult ExportHistory(uint64_t size, const ReadRecords& read, const ExportOptions& options,
                           const Write& write);

}  // namespace pel::viewer

#endif  // PEL_VIEWER_EXPORT_H_
