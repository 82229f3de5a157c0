// Every line pelview --json writes meets the JSON Schema kept in docs/, in
// both forms, for records of every kind: written by the logger, blanked,
// marked, with bad dates and times, odd number texts, and random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "history/record.h"
#include "tests/support/json.h"
#include "tests/support/json_schema.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

JsonValue ExportSchema() {
  return ParseJson(ReadFile(std::string(PEL_SOURCE_DIR) + "/docs/pelview-export.schema.json"));
}

std::string Record(const std::vector<std::string>& fields) {
  CallerRecord r;
  for (size_t f = 0; f < fields.size(); ++f) r.SetField(static_cast<Field>(f), fields[f]);
  return std::string(r.view());
}

// A history of the cases a web site meets, and random ones.
std::string VariedHistory() {
  std::string file;
  file += Record({"1", "03-12-26 ", "John Smith", "09:10", " 5", "28800E", " 1", " 0", " 2",
                  " 3200", "SALEM, OR"});
  file += Record({"2", "12-31-99", "Ann Lee .\xFE", "23:59", " 120", "2400", " 0", " 0", " 0", " 0",
                  "\"QUOTED\", \\ AND \x1b[2J"});
  file += Record({"12", "02-29-01", "=CMD()", "9:1", "1.5", "", "9E99", "&H1F", "-0", "", ""});
  file += Record({"999", "01-01-80", std::string(25, '\xDB'), "00:00", "-9E9", "\x81\x9B", "", "",
                  "", "1E-7", std::string(30, '\x01')});
  CallerRecord blanked = CallerRecord::FromBytes(file.substr(0, kRecordSize));
  blanked.BlankFields();
  file += std::string(blanked.view());
  std::mt19937 random(7);
  for (int n = 0; n < 500; ++n) {
    std::string record(kRecordSize, ' ');
    for (size_t i = 0; i < kReservedOffset; ++i) {
      if (random() % 3 == 0) record[i] = static_cast<char>(random() % 256);
    }
    file += record;
  }
  return file;
}

TEST(SchemaTest, EveryLineOfBothFormsMeetsTheSchema) {
  const JsonValue schema = ExportSchema();
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", VariedHistory());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "--all", "peltemp.all"},
        std::vector<std::string>{"--json", "--all", "--raw", "peltemp.all"}}) {
    RunOptions options;
    options.args = args;
    options.cwd = dir.path();
    options.env = {{"TZ", "EST5EDT,M3.2.0,M11.1.0"}};
    const RunResult r = RunProgram("pelview", options);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(IsValidUtf8(r.out));
    size_t lines = 0;
    for (size_t at = 0; at < r.out.size();) {
      const size_t end = r.out.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "every line ends in LF";
      const std::string line = r.out.substr(at, end - at);
      const std::vector<std::string> errors = SchemaErrors(schema, ParseJson(line));
      EXPECT_TRUE(errors.empty()) << line << "\n" << errors.front();
      at = end + 1;
      ++lines;
    }
    EXPECT_EQ(lines, 505u) << args[2];
  }
}

// The checker finds what is wrong: a line that lacks a field, has one too
// many, one of a wrong type or a text out of its pattern or length.
TEST(SchemaTest, TheCheckerRefusesLinesThatDoNotFit) {
  const JsonValue schema = ExportSchema();
  const std::string good =
      "{\"node\":1,\"call_date\":\"2026-03-12\",\"name\":\"ANN\",\"time_on\":\"09:10\","
      "\"minutes_used\":5,\"connect_speed\":\"28800E\",\"messages_left\":1,\"files_uploaded\":0,"
      "\"files_downloaded\":2,\"cps\":3200,\"city_state\":\"SALEM, OR\","
      "\"call_time\":\"2026-03-12T09:10:00-05:00\",\"abnormal_exit\":false,"
      "\"password_failures\":false}";
  EXPECT_TRUE(SchemaErrors(schema, ParseJson(good)).empty());
  struct Case {
    std::string from, to;
  } cases[] = {
      // clang-format off
      {",\"cps\":3200", ""},
      {"\"cps\":3200", "\"cps\":3200,\"extra\":1"},
      {"\"cps\":3200", "\"cps\":\"3200\""},
      {"\"abnormal_exit\":false", "\"abnormal_exit\":0"},
      {"\"2026-03-12T09:10:00-05:00\"", "\"2026-03-12 09:10\""},
      {"\"2026-03-12T09:10:00-05:00\"", "\"2026-03-12T09:10:00\""},
      {"\"2026-03-12\"", "\"2080-03-12\""},
      {"\"ANN\"", "\"" + std::string(26, 'A') + "\""},
      // clang-format on
  };
  for (const Case& c : cases) {
    std::string line = good;
    line.replace(line.find(c.from), c.from.size(), c.to);
    EXPECT_FALSE(SchemaErrors(schema, ParseJson(line)).empty()) << line;
  }
  // A keyword it does not know is never passed over.
  EXPECT_THROW(SchemaErrors(ParseJson("{\"$schema\":\"https://json-schema.org/draft/2020-12/"
                                      "schema\",\"format\":\"date\"}"),
                            ParseJson("1")),
               std::runtime_error);
}

}  // namespace
}  // namespace pel::test
