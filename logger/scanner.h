// The caller-log scanner: reads the node's BBS caller log backwards, one
// 64-byte record at a time, sums the lines of a call into a CallSummary and,
// on the opening line of a call, cuts out name, date, time, speed and city.
// The first call (the most recent) whose name is not excluded and whose
// minutes are not 0 is the accepted call; the scan stops there, so a run
// touches only the last calls however long the log has grown.
//
// Choices where the log format leaves room: AbnormalExit is cleared with the
// rest of the summary, and the missing bytes of a partial last record read
// as blanks.
#ifndef PEL_LOGGER_SCANNER_H_
#define PEL_LOGGER_SCANNER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/shared_file.h"
#include "node/config.h"

namespace pel::logger {

inline constexpr size_t kLogRecordSize = 64;
inline constexpr size_t kLogLineLength = 62;

struct CallSummary {
  std::string date_text;     // columns 1-8 of the opening line
  std::string time_on_text;  // columns 11-15
  std::string raw_name;
  std::string raw_city;
  std::string raw_speed;
  float minutes = 0;
  float message_count = 0;
  float upload_count = 0;
  float download_count = 0;
  float cps_sum = 0;
  std::string cps_text;  // four characters after the last-examined "CPS="
  float password_failures = 0;
  bool abnormal_exit = false;
};

struct ScanSettings {
  std::array<std::string, 5> excludes;
  bool node_zero = false;  // node number 0: name at 19, speed at 2nd "("
  int name_start = 22;     // column where the caller's name begins
};

ScanSettings SettingsFor(const ConfigValues& config, std::string_view node_text);

// Column where the caller's name begins: 19 for node number 0, else 22.
int NameStartColumn(std::string_view node_text);

// The caller log's name: CallerFile, followed by the node text unless that
// is exactly "0".
std::string CallerLogName(const ConfigValues& config, std::string_view node_text);

// The record numbers a scan of a log of `length` bytes visits, newest first:
// the record counter length / 64 counts down while above 1, its first value
// rounded half to even once and then stepped by whole records.
struct LogSteps {
  int64_t first = 0;
  int64_t passes = 0;
};
LogSteps ScanSteps(uint64_t length);

// Reads the 62-byte line of record n (1-based); bytes past the end of the log
// are blanks.
using LineReader = std::function<std::string(int64_t record)>;

// Scans a log of `length` bytes and returns the accepted call, if any.
std::optional<CallSummary> FindAcceptedCall(uint64_t length, const LineReader& read_line,
                                            const ScanSettings& settings);

// For checks of the exclusion entries: every call the scan of a log of
// `length` bytes meets in its newest `most_records` records, newest first,
// handed to `visit` with its opening line cut (raw name, date, time), whether
// the exclusions would accept it or not; stops when `visit` returns false.
using CallVisitor = std::function<bool(const CallSummary& call)>;
void ForEachCall(uint64_t length, const LineReader& read_line, const ScanSettings& settings,
                 int64_t most_records, const CallVisitor& visit);

// An accepted call and the record number of its opening line.
struct AcceptedCall {
  CallSummary call;
  int64_t opening = 0;
};

// The scan that goes on past accepted calls: each accepted call, newest
// first, is handed to `visit`, which returns false to end the walk; the
// summary is cleared after each, as after a rejected call. The first call
// visited is the one FindAcceptedCall returns. With `after_opening` the walk
// starts just before the accepted opening line at that record number, in the
// state the scan is in there (so it visits the calls a whole walk visits
// after that one); records past `length` still read as the reader gives them.
void WalkAcceptedCalls(uint64_t length, const LineReader& read_line, const ScanSettings& settings,
                       const std::function<bool(const AcceptedCall&)>& visit,
                       std::optional<int64_t> after_opening = std::nullopt);

// What a scan found of the caller log itself.
struct CallerLogSeen {
  std::string path;      // as opened
  bool created = false;  // it was missing and was created empty
  uint64_t length = 0;
};

// Opens the caller log for reading (deny none, created when missing,
// refusals waited for by the handler); *seen tells whether it was created.
SharedFile OpenCallerLog(const ConfigValues& config, std::string_view node_text,
                         CallerLogSeen* seen = nullptr);

// Opens the caller log, scans it and returns the accepted call; *seen tells
// what the log was.
std::optional<CallSummary> ScanCallerLog(const ConfigValues& config, std::string_view node_text,
                                         CallerLogSeen* seen = nullptr);

}  // namespace pel::logger

#endif  // PEL_LOGGER_SCANNER_H_
