// Fuzz target: the caller-log scanner and the composition of the record of
// the call it accepts.
//
// Input: one line "node|switches|exclude1|...|exclude5" (missing parts take
// the demo's values; switches is a number: 1 marks password failures, 2
// abnormal endings), then the caller log's bytes as 64-byte records.
// The scan reads each record of the log at most once, newest first, never
// outside the log; an accepted call has minutes other than 0, a name that
// begins with no exclusion entry, and its date from the last line read. Its
// record has zero reserved bytes and a MinutesUsed that is the number text
// of the minutes, cut to the field (a fraction of a minute may so read 0).
// The text rules under it only cut and change letter case.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "files/names.h"
#include "fuzz/support.h"
#include "history/record.h"
#include "logger/recorder.h"
#include "logger/scanner.h"
#include "node/config.h"
#include "text/number_text.h"

namespace {

using pel::fuzz::Escaped;
namespace logger = pel::logger;

constexpr std::array<std::string_view, 5> kDemoExcludes = {"SYSOP", "GUEST", "TEST", "NEW USER",
                                                           "UNKNOWN"};
// The speeds the logger shows right-aligned in five characters.
constexpr std::array<std::string_view, 6> kAlignedSpeeds = {"  300", " 1200", " 2400",
                                                            " 4800", " 7200", " 9600"};

void CheckTextRules(std::string_view text) {
  const std::string folded = logger::FoldNameCase(text);
  PEL_FUZZ_CHECK(pel::SameIgnoringCase(folded, text),
                 "name case folding changed more than letter case: " + Escaped(text));
  PEL_FUZZ_CHECK(logger::FoldNameCase(folded) == folded,
                 "name case folding is not settled after one pass: " + Escaped(text));

  const std::string city = logger::TidyCity(text);
  PEL_FUZZ_CHECK(city.size() <= text.size() && text.substr(text.size() - city.size()) == city,
                 "the tidied city is not an end of the raw city: " + Escaped(text));

  const std::string speed = logger::NormaliseSpeed(text);
  const bool aligned =
      std::find(kAlignedSpeeds.begin(), kAlignedSpeeds.end(), speed) != kAlignedSpeeds.end();
  PEL_FUZZ_CHECK(aligned || text.find(speed) != std::string_view::npos,
                 "the speed text " + Escaped(speed) + " is not cut from " + Escaped(text));
}

void CheckSummary(const logger::CallSummary& call) {
  for (float value : {call.minutes, call.message_count, call.upload_count, call.download_count,
                      call.cps_sum, call.password_failures}) {
    PEL_FUZZ_CHECK(std::isfinite(value), "a count of the call is not finite");
  }
  PEL_FUZZ_CHECK(call.date_text.size() <= 8 && call.time_on_text.size() <= 5 &&
                     call.raw_speed.size() <= 8 && call.raw_city.size() <= 30 &&
                     call.cps_text.size() <= 4,
                 "a text of the call is wider than its columns");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = pel::fuzz::AsText(data, size);
  const std::vector<std::string_view> header = pel::fuzz::Split(pel::fuzz::TakeLine(rest), '|');
  const std::string_view log = rest;

  const std::string node_text(header.size() > 0 ? header[0].substr(0, 8) : "1");
  const uint64_t switches = pel::fuzz::DecimalPrefix(header.size() > 1 ? header[1] : "", 3, 0);
  pel::ConfigValues config;
  config.password_fail_mark = (switches & 1) ? 1.0f : 0.0f;
  config.check_for_abnorm_exit = (switches & 2) ? 1.0f : 0.0f;
  for (size_t i = 0; i < config.excludes.size(); ++i) {
    config.excludes[i] = std::string(header.size() > i + 2 ? header[i + 2] : kDemoExcludes[i]);
  }
  for (std::string_view part : header) CheckTextRules(part);

  const logger::ScanSettings settings = logger::SettingsFor(config, node_text);
  const int64_t records =
      static_cast<int64_t>((log.size() + logger::kLogRecordSize - 1) / logger::kLogRecordSize);
  int64_t previous = records + 1;
  std::string last_line;
  auto read_line = [&](int64_t record) {
    PEL_FUZZ_CHECK(record >= 1 && record <= records, "record " + std::to_string(record) +
                                                         " read of a log of " +
                                                         std::to_string(log.size()) + " bytes");
    PEL_FUZZ_CHECK(record < previous, "records not read newest first, each once");
    previous = record;
    std::string line(logger::kLogLineLength, ' ');
    const std::string_view bytes = log.substr(
        static_cast<size_t>(record - 1) * logger::kLogRecordSize, logger::kLogLineLength);
    line.replace(0, bytes.size(), bytes);
    CheckTextRules(line);
    last_line = line;
    return line;
  };
  const std::optional<logger::CallSummary> call =
      logger::FindAcceptedCall(log.size(), read_line, settings);
  if (!call) return 0;

  CheckSummary(*call);
  PEL_FUZZ_CHECK(call->minutes != 0, "a call of 0 minutes was accepted");
  for (const std::string& entry : config.excludes) {
    PEL_FUZZ_CHECK(call->raw_name.compare(0, entry.size(), entry) != 0,
                   "the accepted name " + Escaped(call->raw_name) + " begins with the exclusion " +
                       Escaped(entry));
  }
  PEL_FUZZ_CHECK(call->date_text == last_line.substr(0, 8),
                 "the accepted call's date is not that of the last line read");
  CheckTextRules(call->raw_name);
  CheckTextRules(call->raw_city);
  CheckTextRules(call->raw_speed);

  const pel::CallerRecord record = logger::ComposeRecord(*call, node_text, config);
  const auto& bytes = record.bytes();
  for (size_t i = pel::kReservedOffset; i < pel::kRecordSize; ++i) {
    PEL_FUZZ_CHECK(bytes[i] == 0,
                   "reserved byte " + std::to_string(i) + " of a composed record is set");
  }
  const std::string minutes = record.FieldText(pel::Field::kMinutesUsed);
  constexpr size_t kWidth = pel::LayoutOf(pel::Field::kMinutesUsed).width;
  std::string expected = pel::NumberText(call->minutes).substr(0, kWidth);
  expected.resize(kWidth, ' ');
  PEL_FUZZ_CHECK(minutes == expected, "the record of a call of " + pel::NumberText(call->minutes) +
                                          " minutes says " + Escaped(minutes));
  return 0;
}
