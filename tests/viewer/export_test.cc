/*
 * Checks the text made from caller records, first one line at a time and then over whole
 * histories. Record builds the stored bytes from field texts, and RecordLine's output is compared
 * with lines spelled out by hand. The history tests then take RecordLine as their measure: they
 * join its lines in a plain loop and expect ExportHistory to give the same bytes for different
 * thread counts, filters and cut files. Files are strings in memory, reached through a reader and
 * a sink callback. Since call_time depends on the time zone in force, tests that spell it out set
 * the zone first.
 */
#include "viewer/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "history/record.h"
#include "tests/support/json.h"
#include "tests/support/support.h"
#include "text/cp437.h"

namespace pel::viewer {
namespace {

// Central European time, with its summer time, as a rule that needs no
// zone files.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// The members left out are the raw form and the keeping of formulas, both off here; tests that
// need them on give the second or third member themselves.
const LineForm kJson{ExportFormat::kJsonLines};
const LineForm kCsv{ExportFormat::kCsv};

// The texts stand in the order of the fields in the record, and Record's callers fill them by
// position. As they share one type, a swapped or missing text still compiles and just lands in the
// wrong field.
struct Fields {
  std::string node, date, name, time, minutes, speed, msgs, up, down, cps, city;
};

// Builds a record field by field from texts that may be shorter than their fields: the rest stays
// blank, so node "1" is stored as "1  ". Leading blanks are kept as given. The bytes are copied
// into a string because the record itself ends with this function.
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

// An ordinary call. The comma in its city makes CSV quote that one field, while JSON takes it as
// it is.
const std::string kSmith = Record({"1", "03-10-26 ", "JOHN SMITH", "09:10", " 5", "14400E", " 2",
                                   " 1", " 3", " 1600", "SPRINGFIELD, IL"});
// Quotes, a comma and a backslash; number texts of every kind; a bad date.
const std::string kOBrien = Record({"12", "13-40-26", "O\"BRIEN, JIM\\X", "23:59", " 1.5", "2400",
                                    "9E99", "&H1F", "", "-0", "  LEADING BLANKS"});
// Control bytes and the upper half of the code page in text fields.
const std::string kOdd =
    Record({"3", "02-29-00", std::string("A\x1b[2J\r\n\t\x7f\x81\xdb"), "00:01", " 12", "28800E",
            " 10", " 0", " 12", " 3200", std::string("TOWN\0", 5)});
// Blanks a copy, so kSmith stays usable for the other cases. The result reads as zeros, empty
// texts and no date, and its name begins with a blank, which is what makes the export pass a
// record over.
std::string Blanked() {
  CallerRecord r = CallerRecord::FromBytes(kSmith);
  r.BlankFields();
  return std::string(r.view());
}

// The numbers of kOBrien show the reading rules: "&H1F" is hexadecimal and gives 31, "9E99" is too
// large and stops at the largest single-precision value, and an empty text and "-0" both give 0.
// Its month 13 makes call_date null, and call_time with it, although the time 23:59 is good.
TEST(RecordLineTest, JsonLines) {
  // Fixes the offset in call_time at +00:00; otherwise the expected lines would hold only on a
  // machine whose zone is UTC.
  test::ScopedTimeZone zone("UTC0");
  struct Case {
    std::string record;
    std::string line;
  } cases[] = {
      {kSmith,
       "{\"node\":1,\"call_date\":\"2026-03-10\",\"name\":\"JOHN SMITH\",\"time_on\":\"09:10\","
       "\"minutes_used\":5,\"connect_speed\":\"14400E\",\"messages_left\":2,\"files_uploaded\":1,"
       "\"files_downloaded\":3,\"cps\":1600,\"city_state\":\"SPRINGFIELD, IL\","
       "\"call_time\":\"2026-03-10T09:10:00+00:00\",\"abnormal_exit\":false,"
       "\"password_failures\":false}\n"},
      {kOBrien,
       "{\"node\":12,\"call_date\":null,\"name\":\"O\\\"BRIEN, JIM\\\\X\",\"time_on\":\"23:59\","
       "\"minutes_used\":1.5,\"connect_speed\":\"2400\",\"messages_left\":3.4028235e+38,"
       "\"files_uploaded\":31,\"files_downloaded\":0,\"cps\":0,"
       "\"city_state\":\"LEADING BLANKS\",\"call_time\":null,\"abnormal_exit\":false,"
       "\"password_failures\":false}\n"},
      {kOdd,
       "{\"node\":3,\"call_date\":\"2000-02-29\","
       "\"name\":\"A\\u001b[2J\\u000d\\u000a\\u0009\\u007f\xC3\xBC\xE2\x96\x88\","
       "\"time_on\":\"00:01\",\"minutes_used\":12,\"connect_speed\":\"28800E\","
       "\"messages_left\":10,\"files_uploaded\":0,\"files_downloaded\":12,\"cps\":3200,"
       "\"city_state\":\"TOWN\\u0000\",\"call_time\":\"2000-02-29T00:01:00+00:00\","
       "\"abnormal_exit\":false,\"password_failures\":false}\n"},
      {Blanked(),
       "{\"node\":0,\"call_date\":null,\"name\":\"\",\"time_on\":\"\",\"minutes_used\":0,"
       "\"connect_speed\":\"\",\"messages_left\":0,\"files_uploaded\":0,\"files_downloaded\":0,"
       "\"cps\":0,\"city_state\":\"\",\"call_time\":null,\"abnormal_exit\":false,"
       "\"password_failures\":false}\n"},
  };
  for (const Case& c : cases) {
    const std::string line = RecordLine(c.record, kJson);
    EXPECT_EQ(line, c.line);
    // Each line is one valid JSON object in UTF-8.
    EXPECT_TRUE(test::IsValidUtf8(line));
    EXPECT_NO_THROW(test::ParseJson(line)) << line;
  }
  // Reading the line back must return the stored text: the escapes turn into the control bytes
  // again, while 0x81 and 0xDB have become the characters ü and █ that code page 437 gives them.
  EXPECT_EQ(test::ParseJson(RecordLine(kOdd, kJson))["name"].string(),
            "A\x1b[2J\r\n\t\x7f\u00fc\u2588");
}

// The text fields at every length up to their width, with a blank inside
// near each end: only the blanks outside the text go.
TEST(RecordLineTest, TextFieldsOfEveryLengthLoseOnlyTheirOuterBlanks) {
  // Works out the expected text apart from the code under test. A text that is empty or nothing
  // but blanks has no first character to start from, so it needs the separate answer "".
  auto trimmed = [](const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? ""
                                      : text.substr(first, text.find_last_not_of(' ') + 1 - first);
  };
  // 30 is the width of the city, the widest text field; the name, time and speed take the first
  // 25, 5 and 8 characters of the same text. Length 6 gives " xx xx", which must come out as "xx
  // xx". Cutting also puts blanks at a field's end: at length 7 the time is " xxx " and must lose
  // both.
  for (size_t length = 0; length <= 30; ++length) {
    std::string text(length, 'x');
    if (length > 0) text[0] = ' ';
    if (length > 3) text[length - 3] = ' ';
    // The filler x is neither of the marks that may end a name, so only the trimming of blanks can
    // change the name here.
    const std::string record = Record({"1", "03-10-26", text.substr(0, 25), text.substr(0, 5), "",
                                       text.substr(0, 8), "", "", "", "", text});
    const test::JsonValue json = test::ParseJson(RecordLine(record, kJson));
    EXPECT_EQ(json["name"].string(), trimmed(text.substr(0, 25))) << length;
    EXPECT_EQ(json["time_on"].string(), trimmed(text.substr(0, 5))) << length;
    EXPECT_EQ(json["connect_speed"].string(), trimmed(text.substr(0, 8))) << length;
    EXPECT_EQ(json["city_state"].string(), trimmed(text)) << length;
  }
}

// Where JSON has null, CSV has an empty field, so the bad date of kOBrien leaves nothing between
// two commas. Quotes go only around fields that need them, and a quote inside is doubled; a
// backslash has no special meaning and stays single.
TEST(RecordLineTest, Csv) {
  test::ScopedTimeZone zone("UTC0");
  EXPECT_EQ(CsvHeader(),
            "node,call_date,name,time_on,minutes_used,connect_speed,messages_left,"
            "files_uploaded,files_downloaded,cps,city_state,call_time,abnormal_exit,"
            "password_failures\r\n");
  struct Case {
    std::string record;
    std::string line;
  } cases[] = {
      {kSmith,
       "1,2026-03-10,JOHN SMITH,09:10,5,14400E,2,1,3,1600,\"SPRINGFIELD, IL\","
       "2026-03-10T09:10:00+00:00,false,false\r\n"},
      {kOBrien,
       "12,,\"O\"\"BRIEN, JIM\\X\",23:59,1.5,2400,3.4028235e+38,31,0,0,LEADING BLANKS,,false,"
       "false\r\n"},
      // Control bytes as their glyphs: a field never holds a line break.
      {kOdd,
       "3,2000-02-29,A←[2J♪◙○⌂ü█,00:01,12,28800E,10,0,12,3200,TOWN ,"
       "2000-02-29T00:01:00+00:00,false,false\r\n"},
      {Blanked(), "0,,,,0,,0,0,0,0,,,false,false\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordLine(c.record, kCsv), c.line);
}

// The marks the logger puts after a name are fields of their own; the raw
// form keeps the name as stored.
TEST(RecordLineTest, NameMarks) {
  // The marks are taken from the end of the name, first the 0xFE byte and then the ".", and blanks
  // before them go too. "John Smith .\xFE" therefore loses both marks. "Jr.\xFE." does not end in
  // 0xFE, so only its "." goes and the byte before it stays part of the name.
  struct Case {
    std::string name;  // as stored
    std::string shown;
    bool abnormal_exit, password_failures;
  } cases[] = {
      // clang-format off
      {"John Smith", "John Smith", false, false},
      {"John Smith .", "John Smith", true, false},  // the raw name ended in a blank
      {"John Smith.", "John Smith", true, false},
      {"John Smith\xFE", "John Smith", false, true},
      {"John Smith .\xFE", "John Smith", true, true},
      {"John Smith \xFE", "John Smith", false, true},
      {"Jr.\xFE.", "Jr.\xFE", true, false},  // "." comes first: only one mark here
      {"\xFE", "", false, true},
      {"J.R.R.", "J.R.R", true, false},  // a name's own "." reads as the mark
      {"ABCDEFGHIJKLMNOPQRSTUVWX.", "ABCDEFGHIJKLMNOPQRSTUVWX", true, false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record =
        Record({"1", "03-10-26", c.name, "09:10", " 5", "", "", "", "", "", ""});
    const test::JsonValue json = test::ParseJson(RecordLine(record, kJson));
    std::string shown;
    // The output is UTF-8, so the expected name is put through the same code page. The cast
    // matters where char is signed: 0xFE would otherwise arrive as a negative number.
    for (char ch : c.shown) shown += Cp437Glyph(static_cast<uint8_t>(ch));
    EXPECT_EQ(json["name"].string(), shown);
    EXPECT_EQ(json["abnormal_exit"].boolean(), c.abnormal_exit);
    EXPECT_EQ(json["password_failures"].boolean(), c.password_failures);
    const std::string csv = RecordLine(record, kCsv);
    EXPECT_NE(csv.find("," + shown + ","), std::string::npos) << csv;
    // The two flags are the last columns, so comparing the end of the line, with its line break,
    // ties each value to its place.
    const std::string marks = std::string(c.abnormal_exit ? ",true" : ",false") +
                              (c.password_failures ? ",true" : ",false") + "\r\n";
    EXPECT_TRUE(csv.ends_with(marks)) << csv;
    std::string stored;
    for (char ch : c.name) stored += Cp437Glyph(static_cast<uint8_t>(ch));
    const test::JsonValue raw =
        test::ParseJson(RecordLine(record, {ExportFormat::kJsonLines, true}));
    // The raw name is padded to its full 25 bytes, so only its beginning is compared. The length
    // counts UTF-8 bytes, since both texts are already converted.
    EXPECT_EQ(raw["name"].string().substr(0, stored.size()), stored);
  }
}

// The raw form: the eleven fields as stored, every byte of each width.
TEST(RecordLineTest, RawForm) {
  // The second member asks for the raw form. It leaves out call_time and the two flags, which are
  // worked out from other fields and are not stored in the record.
  const LineForm raw_json{ExportFormat::kJsonLines, true};
  const LineForm raw_csv{ExportFormat::kCsv, true};
  EXPECT_EQ(RecordLine(kSmith, raw_json),
            "{\"node\":\"1  \",\"call_date\":\"03-10-26 \",\"name\":\"JOHN SMITH               \","
            "\"time_on\":\"09:10\",\"minutes_used\":\" 5  \",\"connect_speed\":\"14400E  \","
            "\"messages_left\":\" 2  \",\"files_uploaded\":\" 1  \",\"files_downloaded\":\" 3  \","
            "\"cps\":\" 1600\",\"city_state\":\"SPRINGFIELD, IL               \"}\n");
  EXPECT_EQ(CsvHeader(true),
            "node,call_date,name,time_on,minutes_used,connect_speed,messages_left,"
            "files_uploaded,files_downloaded,cps,city_state\r\n");
  // Raw numbers are plain text, so the formula rule applies to them as well: "-0" gets a "'" here,
  // while the interpreted form writes 0. The city starts with a stored blank, which the raw form
  // keeps.
  EXPECT_EQ(RecordLine(kOBrien, raw_csv),
            "12 ,13-40-26 ,\"O\"\"BRIEN, JIM\\X           \",23:59, 1.5,2400    ,9E99,&H1F,    ,"
            "'-0   ,  LEADING BLANKS              \r\n");
  // The keys in the order of kFieldLayouts, because the loop below uses one index for both. A new
  // field needs its name at the same place in this list.
  static constexpr const char* kNames[kFieldCount] = {
      "node",          "call_date",     "name",           "time_on",          "minutes_used",
      "connect_speed", "messages_left", "files_uploaded", "files_downloaded", "cps",
      "city_state"};
  for (const std::string& record : {kSmith, kOBrien, kOdd, Blanked()}) {
    const test::JsonValue json = test::ParseJson(RecordLine(record, raw_json));
    // The count shows that the raw object has no keys beyond the stored fields; the loop alone
    // would not notice an extra one.
    ASSERT_EQ(json.object().size(), static_cast<size_t>(kFieldCount));
    for (int f = 0; f < kFieldCount; ++f) {
      // One character per stored byte: controls as themselves (JSON
      // escapes), every other byte its PC glyph.
      const FieldLayout& field = kFieldLayouts[f];
      std::string stored;
      // Goes over the full width of the field, padding included, by its offset in the record. A
      // zero byte, as in the town of kOdd, must come through like the others and not end the text.
      for (size_t i = 0; i < field.width; ++i) {
        const auto byte = static_cast<uint8_t>(record[field.offset + i]);
        stored +=
            byte < 32 || byte == 127 ? std::string(1, static_cast<char>(byte)) : Cp437Glyph(byte);
      }
      EXPECT_EQ(json[kNames[f]].string(), stored) << kNames[f];
    }
  }
}

// Blanks inside a number are skipped, so "1 2" is 12, and reading stops at the first character
// that cannot belong to it, so "12ab" is 12 and "abc" is 0. Values have single precision: near
// 9000000000 such numbers lie 1024 apart, and "-9E9" falls halfway between two of them and becomes
// -8999999488.
TEST(RecordLineTest, NumberFields) {
  struct Case {
    std::string text;  // the MinutesUsed field
    std::string value;
  } cases[] = {
      // clang-format off
      {" 12", "12"},   {"12", "12"},      {" 012", "12"},   {"0", "0"},     {"", "0"},
      {"-5", "-5"},    {" .5", "0.5"},    {"1.25", "1.25"}, {"1E3", "1000"}, {"1 2", "12"},
      {"12ab", "12"},  {"abc", "0"},      {"&H10", "16"},   {"&O17", "15"}, {"9E99", "3.4028235e+38"},
      {"-9E9", "-8999999488"},            {"1E-7", "1e-07"},  {"1234", "1234"}, {"  12", "12"},
      {" 1 2", "12"},  {"00", "0"},       {" 0", "0"},
      // clang-format on
  };
  // The next field begins with digits, which are not the number's.
  for (const Case& c : cases) {
    // "1234" fills the four bytes of its field, with no blank between it and the speed "96".
    // Reading on past the width would give 123496.
    const std::string record = Record({"1", "03-10-26", "X", "", c.text, "96", "", "", "", "", ""});
    const std::string json = RecordLine(record, kJson);
    EXPECT_TRUE(test::ParseJson(json)["minutes_used"].is_number()) << json;
    // 15 is the length of the key with its quotes and colon: 12 + 2 + 1. The written text is
    // compared rather than the parsed value, so that 1000 and 1E3 count as different.
    const size_t at = json.find("\"minutes_used\":") + 15;
    EXPECT_EQ(json.substr(at, json.find(',', at) - at), c.value) << "field '" << c.text << "'";
  }
}

// Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s. The day must exist in its month,
// so 29 February passes for 2000 and 1996 but not for 2001. Blanks around the date are ignored and
// slashes are accepted, but not dots, a one-digit month or a four-digit year.
TEST(IsoCallDateTest, PivotAndValidity) {
  struct Case {
    const char* call_date;
    const char* iso;  // "" for none
  } cases[] = {
      // clang-format off
      {"03-12-26 ", "2026-03-12"}, {"12-31-99", "1999-12-31"}, {"01-01-80", "1980-01-01"},
      {"12-31-79", "2079-12-31"},  {"01-01-00", "2000-01-01"}, {"02-29-00", "2000-02-29"},
      {"02-29-96", "1996-02-29"},  {"02-29-01", ""},           {"04-31-26", ""},
      {"13-01-26", ""},            {"00-10-26", ""},           {"03-00-26", ""},
      {"03/12/26", "2026-03-12"},  {"3-12-26", ""},            {"03-12-2026", ""},
      {"", ""},                    {"ab-cd-ef", ""},           {"03.12.26", ""},
      {" 03-12-26", "2026-03-12"},
      // clang-format on
  };
  for (const Case& c : cases) {
    const std::optional<std::string> iso = IsoCallDate(c.call_date);
    EXPECT_EQ(iso.value_or(""), c.iso) << "'" << c.call_date << "'";
  }
}

// The instant of "yyyy-mm-ddThh:mm:ss+hh:mm".
int64_t InstantOf(const std::string& iso) {
  // Splits the text by position: 19 characters of local time, the sign, then hours at 20 and
  // minutes at 23. For 2026-07-15T23:59:00+02:00 the offset is 7200 seconds, so the instant is
  // 21:59 UTC. timegm takes the fields as UTC whatever zone a test has set, which keeps this
  // independent of the code under test.
  std::tm tm{};
  EXPECT_NE(strptime(iso.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr) << iso;
  const int offset = (iso[19] == '-' ? -1 : 1) *
                     (std::stoi(iso.substr(20, 2)) * 3600 + std::stoi(iso.substr(23, 2)) * 60);
  return static_cast<int64_t>(timegm(&tm)) - offset;
}

// call_time: CallDate and TimeOn as a local time of the machine's zone, with
// the offset in force then, summer time and the days the clocks change
// included.
TEST(IsoCallTimeTest, TheMachinesZoneAndItsOffsetThen) {
  struct Case {
    // A POSIX zone rule. Its sign runs against that of ISO 8601: "CET-1" lies one hour east of UTC
    // and is written +01:00, and "EST5" is -05:00.
    const char* zone;
    const char* call_date;
    const char* time_on;
    const char* iso;  // "" for none
  } cases[] = {
      // clang-format off
      {"UTC0", "03-12-26", "09:10", "2026-03-12T09:10:00+00:00"},
      {kCentralEurope, "01-15-26", "09:10", "2026-01-15T09:10:00+01:00"},
      {kCentralEurope, "07-15-26", "23:59", "2026-07-15T23:59:00+02:00"},
      // The clocks go forward at 02:00 on 29 March 2026 and back at 03:00
      // on 25 October.
      {kCentralEurope, "03-29-26", "01:59", "2026-03-29T01:59:00+01:00"},
      {kCentralEurope, "03-29-26", "03:00", "2026-03-29T03:00:00+02:00"},
      {kCentralEurope, "10-25-26", "01:30", "2026-10-25T01:30:00+02:00"},
      {kCentralEurope, "10-25-26", "03:30", "2026-10-25T03:30:00+01:00"},
      // 02:30 came twice on 25 October: the first time; on 29 March it was
      // skipped: as a clock not yet put forward shows it.
      {kCentralEurope, "10-25-26", "02:30", "2026-10-25T02:30:00+02:00"},
      {kCentralEurope, "03-29-26", "02:30", "2026-03-29T02:30:00+01:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "12-31-99", "23:00", "1999-12-31T23:00:00-05:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "07-04-79", "12:00", "2079-07-04T12:00:00-04:00"},
      {"IST-5:30", "03-12-26", "00:00", "2026-03-12T00:00:00+05:30"},
      {"UTC0", "03-12-26", "9:10", "2026-03-12T09:10:00+00:00"},
      {"UTC0", "03-12-26", "24:00", ""},
      {"UTC0", "03-12-26", "09:60", ""},
      {"UTC0", "03-12-26", "0910", ""},
      {"UTC0", "03-12-26", "", ""},
      {"UTC0", "02-30-26", "09:10", ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    // Must come before the calls below, which use the zone in force. The cases change zone as they
    // go, so an offset kept from an earlier case would show as a wrong line.
    test::ScopedTimeZone zone(c.zone);
    SCOPED_TRACE(std::string(c.zone) + " " + c.call_date + " " + c.time_on);
    EXPECT_EQ(IsoCallTime(c.call_date, c.time_on).value_or(""), c.iso);
    // The instant is the text's: local time less the offset.
    const std::string record =
        Record({"1", c.call_date, "X", c.time_on, "1", "", "", "", "", "", ""});
    const std::optional<int64_t> instant = CallInstant(record.data());
    // An instant must exist exactly where a text does. A mismatch ends the test here, so the
    // optional is not read empty below.
    ASSERT_EQ(instant.has_value(), *c.iso != '\0');
    if (!instant) continue;
    EXPECT_EQ(*instant, InstantOf(c.iso));
  }
}

// One thread's clock, which remembers each day's offsets, gives the lines
// a fresh one gives, at every half hour of a year with both changes of the
// clock, in any order of days.
TEST(IsoCallTimeTest, ARememberedDayGivesTheLinesOfAFreshOne) {
  for (const char* tz : {kCentralEurope, "EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30"}) {
    test::ScopedTimeZone zone(tz);
    // Made anew for each zone and after the zone is set, because the offsets it remembers hold for
    // one zone only. Within a zone the same clock serves both loops.
    CallClock clock;
    // Takes a time as the wall clock shows it, in seconds without any offset, and turns it into
    // the stored date and time. The hour that summer time skips is therefore tried like any other.
    auto check = [&](int64_t local) {
      const int64_t day = local / 86400;
      const int64_t start = DaysFromCivil(2026, 1, 1);
      const int of_year = static_cast<int>(day - start);
      int month = 1, mday = of_year + 1;
      // 2026 is not a leap year, hence 28 for February. Months are taken off until the day fits:
      // day 59 from zero starts as 60, less 31 for January is 29, less 28 for February is 1, which
      // gives 1 March.
      static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      while (mday > kDays[month - 1]) mday -= kDays[month++ - 1];
      char date[32], time[32];
      std::snprintf(date, sizeof date, "%02d-%02d-26", month, mday);
      std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(local / 3600 % 24),
                    static_cast<int>(local / 60 % 60));
      const std::string record = Record({"1", date, "X", time, "1", "", "", "", "", "", ""});
      char line[kMaxExportLine];
      // FormatRecordLine writes into the buffer and returns the length. Both arguments are
      // evaluated before the string is made, so the buffer is already filled when its bytes are
      // copied.
      const std::string remembered(line, FormatRecordLine(record.data(), kJson, clock, line));
      ASSERT_EQ(remembered, RecordLine(record, kJson)) << tz;
    };
    const int64_t start = DaysFromCivil(2026, 1, 1) * 86400;
    // Half-hour steps visit each day 48 times in a row, so most lines are made from a day the
    // clock already knows.
    for (int64_t local = start; local < start + 365 * 86400; local += 1800) check(local);
    // Steps of 25 hours go backwards with a different hour each time: 00:00 on 31 December, 23:00
    // on the 29th, 22:00 on the 28th. The clock meets a new day at every step and must not use
    // what it kept for the one before.
    for (int64_t local = start + 364 * 86400; local > start; local -= 86400 + 3600) check(local);
  }
}

// A CSV text field that a spreadsheet would run as a formula gets a "'"
// first, unless formulas are kept; number fields are never changed.
TEST(RecordLineTest, CsvFormulasAreNeutralised) {
  // Only the first character counts, so "A=B" stays as it is. The "'" is added before quoting:
  // "=1,2" becomes '=1,2 and then gets quotes for its comma, with the "'" inside them.
  struct Case {
    std::string name;
    std::string written;
  } cases[] = {
      // clang-format off
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1+2", "'+1+2"},
      {"-=COOL DUDE=-", "'-=COOL DUDE=-"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"=1,2", "\"'=1,2\""},
      {"   =LEADING", "'=LEADING"},  // blanks go first, then the rule
      {"A=B", "A=B"},
      {"'QUOTED", "'QUOTED"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record =
        Record({"1", "03-10-26", c.name, "09:10", "-5", "-28800", "", "", "", "", "@HOME"});
    const std::string line = RecordLine(record, kCsv);
    EXPECT_EQ(line.substr(0, line.find(",09:10")), "1,2026-03-10," + c.written);
    // Whether a value is guarded depends on the field and not on how it looks: minutes are a
    // number and keep -5, while the connect speed is a text field, so -28800 gets the "'".
    EXPECT_NE(line.find(",09:10,-5,'-28800,"), std::string::npos) << line;
    EXPECT_NE(line.find(",'@HOME,"), std::string::npos) << line;
    const std::string kept = RecordLine(record, {ExportFormat::kCsv, false, true});
    EXPECT_NE(kept.find(",-5,-28800,"), std::string::npos) << kept;
    EXPECT_NE(kept.find(",@HOME,"), std::string::npos) << kept;
    // JSON is never changed.
    EXPECT_EQ(test::ParseJson(RecordLine(record, kJson))["city_state"].string(), "@HOME");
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
  // The claimed size and the readable bytes are separate, so a test can promise more than the
  // reader delivers. The reader only looks at the constant file and may run on several threads;
  // the sink appends without a lock, and so relies on ExportHistory calling it for one block at a
  // time and in file order.
  Exported e;
  e.result = ExportHistory(
      size.value_or(file.size()),
      [&](uint64_t index, size_t count, char* buffer) -> size_t {
        const uint64_t offset = index * kRecordSize;
        // The end is the nearest of what was asked for, the file's end and the readable limit.
        // With 5000 records and 65 bytes readable, a request for 2048 records from record 4096
        // gets 904 records and 65 bytes.
        const uint64_t end =
            std::min<uint64_t>({offset + count * kRecordSize, file.size(), readable});
        // Without this a start beyond the end would make the unsigned difference below wrap to a
        // huge count.
        if (offset >= end) return 0;
        file.copy(buffer, end - offset, offset);
        return end - offset;
      },
      options, [&](std::string_view bytes) { e.out += bytes; });
  return e;
}

TEST(ExportHistoryTest, BlankedRecordsAndAPartialTail) {
  // The 70 bytes at the end are less than a record, so they must give no line and appear only in
  // partial_bytes.
  const std::string file = kSmith + Blanked() + kOBrien + std::string(70, 'Z');
  ExportOptions options;
  options.form = kCsv;
  Exported e = Export(file, options);
  EXPECT_EQ(e.out, std::string(CsvHeader()) + RecordLine(kSmith, kCsv) + RecordLine(kOBrien, kCsv));
  EXPECT_EQ(e.result.lines, 2);
  EXPECT_EQ(e.result.partial_bytes, 70u);

  options.form = kJson;
  options.include_blanked = true;
  e = Export(file, options);
  EXPECT_EQ(e.out,
            RecordLine(kSmith, kJson) + RecordLine(Blanked(), kJson) + RecordLine(kOBrien, kJson));
  EXPECT_EQ(e.result.lines, 3);

  // A name that begins with a blank marks the record blanked too.
  e = Export(Record({"1", "", " LEADING", "", "", "", "", "", "", "", ""}), ExportOptions{});
  // Not even a header is written, because the default form is not CSV.
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.result.lines, 0);
  e = Export("", ExportOptions{});
  EXPECT_EQ(e.out, "");
  EXPECT_EQ(e.result.partial_bytes, 0u);
}

// Many blocks of varied records, some blanked.
std::string LongHistory(int records) {
  // The remainders mix the kinds of record: every 97th is blanked, every 13th has no valid date
  // and every 31st has bytes that grow when written. The quotes in the names and the comma in the
  // towns need escaping or quoting. Lines and blocks thus differ in length, so text put in the
  // wrong place shows up.
  std::string file;
  for (int n = 1; n <= records; ++n) {
    const std::string num = std::to_string(n);
    std::string name = n % 97 == 0 ? " BLANKED " + num : "CALLER \"" + num + "\"";
    if (n % 31 == 0) name += "\x1b\xdb";
    file += Record({std::to_string(n % 9), n % 13 == 0 ? "99-99-99" : "03-12-26", name, "09:10",
                    std::to_string(n % 300), "28800E", n % 7 == 0 ? "1.5" : "2", "0", "1",
                    std::to_string(n % 5000), "TOWN, " + num});
  }
  return file;
}

// No zone is set, since both sides of each comparison run in the same one.
TEST(ExportHistoryTest, AnyNumberOfThreadsGivesTheSameOutput) {
  const std::string file = LongHistory(9000) + "partial";
  for (ExportFormat format : {ExportFormat::kJsonLines, ExportFormat::kCsv}) {
    ExportOptions options;
    options.form.format = format;
    const Exported one = Export(file, options);
    std::string expected = format == ExportFormat::kCsv ? std::string(CsvHeader()) : "";
    int64_t lines = 0;
    // Stops at the last whole record, which leaves out the seven bytes of "partial".
    for (size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
      const std::string record = file.substr(at, kRecordSize);
      // The node takes 3 bytes and the date 9, so byte 12 is the first of the name; a blank there
      // marks the record as blanked.
      if (record[12] == ' ') continue;
      expected += RecordLine(record, options.form);
      ++lines;
    }
    EXPECT_EQ(one.out, expected);
    EXPECT_EQ(one.result.lines, lines);
    EXPECT_EQ(one.result.partial_bytes, 7u);
    // Eight threads are more than there are blocks, so some find nothing to do, and the output
    // must still be the same.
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
  // The cut falls inside the third block of 2048 records, which begins at record 4096, so that
  // block comes back short and the two after it come back empty.
  const uint64_t readable = 5000 * kRecordSize + 65;
  ExportOptions options;
  // With the blanked records included, lines equals the number of whole records read; otherwise
  // the 51 blanked ones among the first 5000 would be missing from the count.
  options.include_blanked = true;
  for (int threads : {1, 3}) {
    options.threads = threads;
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
                     [&](uint64_t index, size_t count, char* buffer) -> size_t {
                       // Fails on the fifth and last block, which begins at record 8192 and holds
                       // the remaining 808. The error has to reach the caller of ExportHistory,
                       // whichever thread the reader ran on.
                       if (index >= 4 * 2048) Raise(kErrDeviceIo, "test");
                       return file.copy(buffer, count * kRecordSize, index * kRecordSize);
                     },
                     options, [&](std::string_view bytes) { written += bytes.size(); }),
                 PelError)
        << threads;
    // The callbacks hold references to this counter and to the file, so the test relies on
    // ExportHistory having finished with them on every thread before its exception gets here.
    int calls = 0;
    EXPECT_THROW(ExportHistory(
                     file.size(),
                     [&](uint64_t index, size_t count, char* buffer) -> size_t {
                       return file.copy(buffer, count * kRecordSize, index * kRecordSize);
                     },
                     options,
                     [&](std::string_view) {
                       if (++calls == 3) Raise(kErrDiskFull, "test");
                     }),
                 PelError)
        << threads;
    EXPECT_EQ(calls, 3) << "nothing is written after the failure";
  }
}

// The lines of the records `keep` takes, in file order, as the export
// writes them.
std::string LinesOf(const std::string& file, const LineForm& form,
                    const std::function<bool(size_t index, const std::string& record)>& keep) {
  // The header comes first even when no record is kept, which is what a CSV export that selects
  // nothing must give too.
  std::string out = form.format == ExportFormat::kCsv ? std::string(CsvHeader(form.raw)) : "";
  for (size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
    const std::string record = file.substr(at, kRecordSize);
    if (keep(at / kRecordSize, record)) out += RecordLine(record, form);
  }
  return out;
}

// --node, --since and --newest over many blocks, with any number of
// threads: the calls chosen, oldest first, and the newest counted from the
// end of the file among the calls the other rules take.
TEST(ExportHistoryTest, NodesSinceAndNewest) {
  // The instants compared with since depend on the zone, and this one changes to summer time in
  // the middle of the file.
  test::ScopedTimeZone zone(kCentralEurope);
  // 9000 records (5 blocks), one every 10 minutes from 1 March 2026 on,
  // nodes 0 to 8; every 97th blanked, every 13th without a valid date.
  std::string file;
  std::vector<int64_t> instants;
  for (int n = 0; n < 9000; ++n) {
    // 9000 steps of 10 minutes are 62.5 days, from 1 March to 2 May. The steps follow the wall
    // clock, so on 29 March the skipped times from 02:00 have the same instants as those from
    // 03:00, and instants do not rise all the way through the file.
    const int64_t local = DaysFromCivil(2026, 3, 1) * 86400 + n * 600;
    const int day = static_cast<int>(local / 86400 - DaysFromCivil(2026, 3, 1)) + 1;
    const int month = day <= 31 ? 3 : day <= 61 ? 4 : 5;
    const int mday = day <= 31 ? day : day <= 61 ? day - 31 : day - 61;
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%02d-%02d-26", month, mday);
    std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(local / 3600 % 24),
                  static_cast<int>(local / 60 % 60));
    file += Record({std::to_string(n % 9), n % 13 == 12 ? "99-99-99" : date,
                    n % 97 == 96 ? " BLANKED" : "CALLER " + std::to_string(n), time, "5", "", "",
                    "", "", "", ""});
    // A record without a valid date has no instant to read, so the least value stands in its place
    // and lies before any since. The address is taken anew each time because the string may move
    // as it grows.
    instants.push_back(n % 13 == 12 ? INT64_MIN : *CallInstant(file.data() + n * kRecordSize));
  }
  auto blanked = [](size_t n) { return n % 97 == 96; };
  // Record 4321 is 30 days and 10 minutes after the start, which is 00:10 on 31 March. It has a
  // valid date and is not blanked.
  const int64_t since = instants[4321];  // 31 March, after the change to summer time
  struct Case {
    const char* what;
    std::vector<int> nodes;
    std::optional<int64_t> since;
    std::optional<int64_t> newest;
    bool all;
  } cases[] = {
      // clang-format off
      {"nodes 2 and 7", {2, 7}, {}, {}, false},
      {"since", {}, since, {}, false},
      {"newest 10", {}, {}, 10, false},
      {"newest 10 with blanked ones", {}, {}, 10, true},
      {"node 5 since, blanked ones too", {5}, since, {}, true},
      {"newest 3000 of node 4 since", {4}, since, 3000, false},
      {"newest 0", {}, {}, 0, false},
      {"newest more than there are", {1}, {}, 1000000, false},
      {"a node without calls", {9}, {}, 5, false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What the rules take, found the plain way.
    std::vector<size_t> taken;
    for (size_t n = 0; n < instants.size(); ++n) {
      if (!c.all && blanked(n)) continue;
      const int node = static_cast<int>(n % 9);
      if (!c.nodes.empty() && std::find(c.nodes.begin(), c.nodes.end(), node) == c.nodes.end()) {
        continue;
      }
      // Drops the records without a valid date as well, but only when a since is given: without
      // one they still count among the newest.
      if (c.since && instants[n] < *c.since) continue;
      taken.push_back(n);
    }
    // Applied last, so the newest are counted among what the other rules left. The size is
    // compared first because stepping back further than the list is long is not allowed: node 4
    // since 31 March has about 520 calls, fewer than the 3000 asked for, and keeps them all.
    if (c.newest && taken.size() > static_cast<size_t>(*c.newest)) {
      taken.erase(taken.begin(), taken.end() - *c.newest);
    }
    for (const LineForm& form : {kJson, kCsv}) {
      const std::string expected = LinesOf(file, form, [&](size_t n, const std::string&) {
        return std::find(taken.begin(), taken.end(), n) != taken.end();
      });
      for (int threads : {1, 3}) {
        ExportOptions options;
        options.form = form;
        options.include_blanked = c.all;
        options.nodes = c.nodes;
        options.since = c.since;
        options.newest = c.newest;
        options.threads = threads;
        // The seven extra bytes must be reported in every case, even where newest is 0 and no line
        // is written.
        const Exported e = Export(file + "partial", options);
        EXPECT_EQ(e.out, expected) << threads << " threads";
        EXPECT_EQ(e.result.lines, static_cast<int64_t>(taken.size()));
        EXPECT_EQ(e.result.partial_bytes, 7u);
      }
    }
  }
}

}  // namespace
}  // namespace pel::viewer
