// A caller history (back-to-back 130-byte CallerRecords, record.h) as JSON
// Lines or CSV, one call per line in file order (newest last), for tools
// that are not part of the suite.
//
// Every line holds, in this order and under these names:
//   node              number: numeric value of Node
//   call_date         text "yyyy-mm-dd" from CallDate "mm-dd-yy" (years 00-79
//                     are 2000-2079, 80-99 are 1980-1999); null in JSON and
//                     empty in CSV when it is no valid date
//   name              text
//   time_on           text ("hh:mm" as the BBS wrote it)
//   minutes_used      number
//   connect_speed     text ("28800E": the speed text as recorded)
//   messages_left     number
//   files_uploaded    number
//   files_downloaded  number
//   cps               number
//   city_state        text
// A blanked record (the first byte of Name a blank) is left out unless asked
// for; the editor blanks all eleven fields, so it shows as empty texts, zero
// numbers and a null date.
// Text fields lose their leading and trailing blanks and go from CP437 to
// UTF-8. Numbers are the numeric value rule of text.h: a whole number prints
// without a fraction, any other in its shortest exact form ("0.5", "1e+20").
//
// JSON Lines: one object per line, LF line ends; in strings the quote and
// backslash are escaped and bytes 0-31 and 127 are \u escapes of their
// value. CSV (RFC 4180): a header row of the names, CR LF line ends, a field
// holding a comma or a quote is quoted with its quotes doubled; bytes 0-31
// and 127 appear as their CP437 glyphs (byte 0 as a blank), so a field never
// holds a line break.
//
// The formatting is pure; ExportHistory reads through a ReadAt function and
// hands its output in pieces to a Write function.
#ifndef PEL_VIEWER_EXPORT_H_
#define PEL_VIEWER_EXPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/render.h"

namespace pel::viewer {

enum class ExportFormat { kJsonLines, kCsv };

// The CSV header row, CR LF included.
std::string_view CsvHeader();

// The longest line one record can give, line end included.
inline constexpr size_t kMaxExportLine = 2048;

// Writes the line of `record` (130 bytes) to `out`, which has room for
// kMaxExportLine bytes; returns its length.
size_t FormatRecordLine(const char* record, ExportFormat format, char* out);

// The line as a string, `record` padded with blanks to 130 bytes.
std::string RecordLine(std::string_view record, ExportFormat format);

// "yyyy-mm-dd" of a CallDate field ("mm-dd-yy" and blanks), or none.
std::optional<std::string> IsoCallDate(std::string_view call_date);

struct ExportOptions {
  ExportFormat format = ExportFormat::kJsonLines;
  bool include_blanked = false;  // --all
  // 1: the calling thread formats and writes each block in turn. More: that
  // many helper threads format blocks while the calling thread writes them.
  // The output is the same for any number.
  int threads = 1;
};

struct ExportResult {
  int64_t lines = 0;          // record lines written
  uint64_t partial_bytes = 0;  // bytes of an incomplete last record, skipped
};

// Exports the `size` bytes of a history that `read` reads, in blocks of 2048
// records, holding a fixed number of blocks whatever the size. The output
// goes to `write` in order, in multiples of 64 KiB but for the last piece.
// Only the whole records of `size` are read; a shorter read (the file was
// cut meanwhile) ends the export after the records read whole. The caller
// reports `partial_bytes`. A failure of `read` or `write` (an exception)
// ends the export and is thrown on by the calling thread.
ExportResult ExportHistory(uint64_t size, const ReadAt& read, const ExportOptions& options,
                           const Write& write);

}  // namespace pel::viewer

#endif  // PEL_VIEWER_EXPORT_H_
