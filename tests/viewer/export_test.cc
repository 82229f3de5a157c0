/*
 * Checks how caller records become JSON lines or CSV, from a single field up to a whole history
 * exported by several threads. Record() builds raw record bytes from texts, and the RecordLine()
 * and IsoCallDate() tests compare results with literal values. The ExportHistory() tests build on
 * these: they take RecordLine() as correct and ask which records come out, in what order and with
 * what counts. Export() serves a string through the read callback and gathers what the write
 * callback receives. LongHistory() makes enough records to fill several blocks, so that threads
 * have work to share.
 */
#include "viewer/export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "common/record.h"
#include "tests/support/json.h"

namespace pel::viewer {
namespace {

// Filled by position, so the order here must match the braces in the tests; with eleven strings of
// one type, a swap would still compile.
struct Fields {
  std::string node, date, name, time, minutes, speed, msgs, up, down, cps, city;
};

// SetField places the texts, so the tests carry no record layout of their own, apart from the
// name's first byte, which the thread test reads at index 12.
std::string Record(const Fields& f) {
  CallerRecord r;
  r.SetField(Field::kNode, f.node);
  r.SetField(Field::kCallDate, f.date);
  r.SetField(Field::kName, f.name);
  r.SetField(Field::kTimeOn, f.time);
  r.SetField(Field::kMinutesUsed, f.minutes);
  r.SetField(Field::kConnectSpeed, f.speed);
  r.SetField(Field::kMessagesLeft, f.msgs);
  r.SetField(Field::kFilesUploaded, f.up);
  r.SetField(Field::kFilesDownloaded, f.down);
  r.SetField(Field::kCps, f.cps);
  r.SetField(Field::kCityState, f.city);
  return std::string(r.view());
}

const std::string kSmith = Record({"1", "03-10-26 ", "JOHN SMITH", "09:10", " 5", "14400E", " 2",
                                   " 1", " 3", " 1600", "SPRINGFIELD, IL"});
// Quotes, a comma and a backslash; number texts of every kind; a bad date.
const std::string kOBrien = Record({"12", "13-40-26", "O\"BRIEN, JIM\\X", "23:59", " 1.5", "2400",
                                    "9E99", "&H1F", "", "-0", "  LEADING BLANKS"});
// Control bytes and the upper half of the code page in text fields.
const std::string kOdd = Record({"3", "02-29-00", std::string("A\x1b[2J\r\n\t\x7f\x81\xdb"), "00:01",
                                 " 12", "28800E", " 10", " 0", " 12", " 3200",
                                 std::string("TOWN\0", 5)});
// Works on a copy of kSmith; the result exports as node 0, no date, empty texts and zero numbers.
std::string Blanked() {
  CallerRecord r = CallerRecord::FromBytes(kSmith);
  r.BlankFields();
  return std::string(r.view());
}

TEST(RecordLineTest, JsonLines) {
  struct Case {
    std::string record;
    std::string line;
  } cases[] = {
      {kSmith,
       "{\"node\":1,\"call_date\":\"2026-03-10\",\"name\":\"JOHN SMITH\",\"time_on\":\"09:10\","
       "\"minutes_used\":5,\"connect_speed\":\"14400E\",\"messages_left\":2,\"files_uploaded\":1,"
       "\"files_downloaded\":3,\"cps\":1600,\"city_state\":\"SPRINGFIELD, IL\"}\n"},
      {kOBrien,
       "{\"node\":12,\"call_date\":null,\"name\":\"O\\\"BRIEN, JIM\\\\X\",\"time_on\":\"23:59\","
       "\"minutes_used\":1.5,\"connect_speed\":\"2400\",\"messages_left\":3.4028235e+38,"
       "\"files_uploaded\":31,\"files_downloaded\":0,\"cps\":0,"
       "\"city_state\":\"LEADING BLANKS\"}\n"},
      {kOdd,
       "{\"node\":3,\"call_date\":\"2000-02-29\","
       "\"name\":\"A\\u001b[2J\\u000d\\u000a\\u0009\\u007f\xC3\xBC\xE2\x96\x88\","
       "\"time_on\":\"00:01\",\"minutes_used\":12,\"connect_speed\":\"28800E\","
       "\"messages_left\":10,\"files_uploaded\":0,\"files_downloaded\":12,\"cps\":3200,"
       "\"city_state\":\"TOWN\\u0000\"}\n"},
      {Blanked(),
       "{\"node\":0,\"call_date\":null,\"name\":\"\",\"time_on\":\"\",\"minutes_used\":0,"
       "\"connect_speed\":\"\",\"messages_left\":0,\"files_uploaded\":0,\"files_downloaded\":0,"
       "\"cps\":0,\"city_state\":\"\"}\n"},
  };
  for (const Case& c : cases) {
    const std::string line = RecordLine(c.record, ExportFormat::kJsonLines);
    EXPECT_EQ(line, c.line);
    // Each line is one valid JSON object in UTF-8.
    EXPECT_TRUE(test::IsValidUtf8(line));
    EXPECT_NO_THROW(test::ParseJson(line)) << line;
  }
  // Reads the line back as a consumer would: the control bytes return unchanged, and the upper
  // code page bytes return as the Unicode characters they stand for.
  EXPECT_EQ(test::ParseJson(RecordLine(kOdd, ExportFormat::kJsonLines))["name"].string(),
            "A\x1b[2J\r\n\t\x7f\u00fc\u2588");
}

TEST(RecordLineTest, Csv) {
  EXPECT_EQ(CsvHeader(),
            "node,call_date,name,time_on,minutes_used,connect_speed,messages_left,"
            "files_uploaded,files_downloaded,cps,city_state\r\n");
  // A comma or a quote puts a field in quotes, with inner quotes doubled; a backslash needs
  // nothing. A missing date is an empty field, where JSON has null. The NUL at the end of kOdd's
  // city shows as a blank.
  struct Case {
    std::string record;
    std::string line;
  } cases[] = {
      {kSmith, "1,2026-03-10,JOHN SMITH,09:10,5,14400E,2,1,3,1600,\"SPRINGFIELD, IL\"\r\n"},
      {kOBrien,
       "12,,\"O\"\"BRIEN, JIM\\X\",23:59,1.5,2400,3.4028235e+38,31,0,0,LEADING BLANKS\r\n"},
      // Control bytes as their glyphs: a field never holds a line break.
      {kOdd, "3,2000-02-29,A←[2J♪◙○⌂ü█,00:01,12,28800E,10,0,12,3200,TOWN \r\n"},
      {Blanked(), "0,,,,0,,0,0,0,0,\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordLine(c.record, ExportFormat::kCsv), c.line);
}

// Blanks inside a number are skipped ("1 2" is 12), reading stops at the first character that does
// not fit ("12ab" is 12), and text without a number is 0. Values are single precision: near 9E9
// neighbours lie 1024 apart, and 9E9 is 8789062.5 steps, so it rounds to the even 8789062 steps,
// 8999999488.
TEST(RecordLineTest, NumberFields) {
  struct Case {
    std::string text;  // the MinutesUsed field
    std::string value;
  } cases[] = {
      {" 12", "12"},   {"12", "12"},      {" 012", "12"},   {"0", "0"},     {"", "0"},
      {"-5", "-5"},    {" .5", "0.5"},    {"1.25", "1.25"}, {"1E3", "1000"}, {"1 2", "12"},
      {"12ab", "12"},  {"abc", "0"},      {"&H10", "16"},   {"&O17", "15"}, {"9E99", "3.4028235e+38"},
      {"-9E9", "-8999999488"},            {"1E-7", "1e-07"},
  };
  for (const Case& c : cases) {
    const std::string record = Record({"1", "03-10-26", "X", "", c.text, "", "", "", "", "", ""});
    const std::string json = RecordLine(record, ExportFormat::kJsonLines);
    EXPECT_TRUE(test::ParseJson(json)["minutes_used"].is_number()) << json;
    // The quoted key with its colon is 15 characters long. The raw digits up to the next comma are
    // compared, because a parsed number would not show how it was spelled, such as 1e-07.
    const size_t at = json.find("\"minutes_used\":") + 15;
    EXPECT_EQ(json.substr(at, json.find(',', at) - at), c.value) << "field '" << c.text << "'";
  }
}

// Years 80 to 99 fall in the 1900s and 00 to 79 in the 2000s, so 79 gives 2079. Days are checked
// against the month and leap year: 02-29 passes for 2000 and fails for 2001. Dashes and slashes
// both separate, dots do not, and blanks around the date are dropped.
TEST(IsoCallDateTest, PivotAndValidity) {
  struct Case {
    const char* call_date;
    const char* iso;  // "" for none
  } cases[] = {
      {"03-12-26 ", "2026-03-12"}, {"12-31-99", "1999-12-31"}, {"01-01-80", "1980-01-01"},
      {"12-31-79", "2079-12-31"},  {"01-01-00", "2000-01-01"}, {"02-29-00", "2000-02-29"},
      {"02-29-96", "1996-02-29"},  {"02-29-01", ""},           {"04-31-26", ""},
      {"13-01-26", ""},            {"00-10-26", ""},           {"03-00-26", ""},
      {"03/12/26", "2026-03-12"},  {"3-12-26", ""},            {"03-12-2026", ""},
      {"", ""},                    {"ab-cd-ef", ""},           {"03.12.26", ""},
      {" 03-12-26", "2026-03-12"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> iso = IsoCallDate(c.call_date);
    EXPECT_EQ(iso.value_or(""), c.iso) << "'" << c.call_date << "'";
  }
}

struct Exported {
  std::string out;
  ExportResult result;
};

// Exports `file` as if it had `size` bytes; reads past `readable` give
// nothing, as for a file cut meanwhile.
Exported Export(const std::string& file, const ExportOptions& options,
                std::optional<uint64_t> size = std::nullopt, uint64_t readable = UINT64_MAX) {
  Exported e;
  // With several threads the read callback may run concurrently; it only reads shared data and
  // fills the caller's buffer. The write callback appends without a lock, so it relies on writes
  // coming one at a time.
  e.result = ExportHistory(
      size.value_or(file.size()),
      [&](uint64_t offset, char* buffer, size_t n) -> size_t {
        // With `readable` at 5000 records and 65 bytes, a read of 2048 records from record 4096
        // returns 904 records and 65 bytes.
        const uint64_t end = std::min<uint64_t>({offset + n, file.size(), readable});
        // Without this, `end - offset` would wrap to a huge unsigned count for a read that starts
        // past the end.
        if (offset >= end) return 0;
        file.copy(buffer, end - offset, offset);
        return end - offset;
      },
      options, [&](std::string_view bytes) { e.out += bytes; });
  return e;
}

TEST(ExportHistoryTest, BlankedRecordsAndAPartialTail) {
  // The 70 bytes are less than a record, so they must show up in partial_bytes and not as a line.
  const std::string file = kSmith + Blanked() + kOBrien + std::string(70, 'Z');
  ExportOptions options;
  options.format = ExportFormat::kCsv;
  Exported e = Export(file, options);
  EXPECT_EQ(e.out, std::string(CsvHeader()) + RecordLine(kSmith, ExportFormat::kCsv) +
                       RecordLine(kOBrien, ExportFormat::kCsv));
  EXPECT_EQ(e.result.lines, 2);
  EXPECT_EQ(e.result.partial_bytes, 70u);

  options.format = ExportFormat::kJsonLines;
  options.include_blanked = true;
  e = Export(file, options);
  EXPECT_EQ(e.out, RecordLine(kSmith, ExportFormat::kJsonLines) +
                       RecordLine(Blanked(), ExportFormat::kJsonLines) +
                       RecordLine(kOBrien, ExportFormat::kJsonLines));
  EXPECT_EQ(e.result.lines, 3);

  // A name that begins with a blank marks the record blanked too.
  e = Export(Record({"1", "", " LEADING", "", "", "", "", "", "", "", ""}), ExportOptions{});
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.result.lines, 0);
  e = Export("", ExportOptions{});
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.result.partial_bytes, 0u);
}

// Many blocks of varied records, some blanked.
std::string LongHistory(int records) {
  std::string file;
  for (int n = 1; n <= records; ++n) {
    // The number goes into the name and the city, so a block lost, repeated or out of order
    // changes the output. Every 97th name starts with a blank and so marks a blanked record, 92 of
    // them in 9000.
    const std::string num = std::to_string(n);
    std::string name = n % 97 == 0 ? " BLANKED " + num : "CALLER \"" + num + "\"";
    if (n % 31 == 0) name += "\x1b\xdb";
    file += Record({std::to_string(n % 9), n % 13 == 0 ? "99-99-99" : "03-12-26", name, "09:10",
                    std::to_string(n % 300), "28800E", n % 7 == 0 ? "1.5" : "2", "0", "1",
                    std::to_string(n % 5000), "TOWN, " + num});
  }
  return file;
}

TEST(ExportHistoryTest, AnyNumberOfThreadsGivesTheSameOutput) {
  const std::string file = LongHistory(9000) + "partial";
  for (ExportFormat format : {ExportFormat::kJsonLines, ExportFormat::kCsv}) {
    ExportOptions options;
    options.format = format;
    const Exported one = Export(file, options);
    // The expected text is built record by record without ExportHistory, so the default run is
    // checked too, not just compared with the threaded ones.
    std::string expected = format == ExportFormat::kCsv ? std::string(CsvHeader()) : "";
    int64_t lines = 0;
    for (size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
      const std::string record = file.substr(at, kRecordSize);
      // Index 12 is the first byte of the name, the one that marks a record as blanked.
      if (record[12] == ' ') continue;
      expected += RecordLine(record, format);
      ++lines;
    }
    EXPECT_EQ(one.out, expected);
    EXPECT_EQ(one.result.lines, lines);
    EXPECT_EQ(one.result.partial_bytes, 7u);
    // With 8 threads some find no block to work on; with 2 or 3, a thread has to take more than
    // one.
    for (int threads : {2, 3, 8}) {  // 9000 records: 5 blocks
      options.threads = threads;
      const Exported many = Export(file, options);
      EXPECT_EQ(many.out, one.out) << threads << " threads";
      EXPECT_EQ(many.result.lines, one.result.lines);
      EXPECT_EQ(many.result.partial_bytes, 7u);
    }
  }
}

TEST(ExportHistoryTest, AFileCutMeanwhileEndsAtItsLastWholeRecord) {
  const std::string file = LongHistory(9000);
  const uint64_t readable = 5000 * kRecordSize + 65;
  ExportOptions options;
  // Blanked records are included so that lines equal whole records; without them the 51 among the
  // first 5000 would be missing from the count.
  options.include_blanked = true;
  for (int threads : {1, 3}) {
    options.threads = threads;
    // The export is told the full size, but the data ends inside the third block, 904 records in.
    // The blocks after it read nothing and must add neither lines nor partial bytes.
    const Exported e = Export(file, options, file.size(), readable);
    EXPECT_EQ(e.result.lines, 5000) << threads;
    EXPECT_EQ(e.result.partial_bytes, 65u) << threads;
    EXPECT_EQ(e.out, Export(file.substr(0, 5000 * kRecordSize), options).out) << threads;
  }
}

TEST(ExportHistoryTest, AReadOrWriteFailureEndsTheExport) {
  const std::string file = LongHistory(9000);
  for (int threads : {1, 3}) {
    ExportOptions options;
    options.threads = threads;
    size_t written = 0;
    EXPECT_THROW(ExportHistory(
                     file.size(),
                     [&](uint64_t offset, char* buffer, size_t n) -> size_t {
                       // The first four blocks read well and the fifth fails, so with threads the
                       // error has to travel from whichever thread met it to the caller of
                       // ExportHistory.
                       if (offset >= 4 * 2048 * kRecordSize) Raise(kErrDeviceIo, "test");
                       file.copy(buffer, n, offset);
                       return n;
                     },
                     options, [&](std::string_view bytes) { written += bytes.size(); }),
                 PelError)
        << threads;
    int calls = 0;
    EXPECT_THROW(ExportHistory(
                     file.size(),
                     [&](uint64_t offset, char* buffer, size_t n) -> size_t {
                       file.copy(buffer, n, offset);
                       return n;
                     },
                     options,
                     [&](std::string_view) {
                       // Raises on the third call alone, so a later write would go through and be
                       // counted, and the check on `calls` below would notice it.
                       if (++calls == 3) Raise(kErrDiskFull, "test");
                     }),
                 PelError)
        << threads;
    EXPECT_EQ(calls, 3) << "nothing is written after the failure";
  }
}

}  // namespace
}  // namespace pel::viewer
