/*
 * Finds calls in a node's caller log by reading its fixed-size records from the end towards the
 * start. A call's detail lines are therefore met before its opening line, so the scanner gathers
 * counts in one running summary and completes it when the opening line supplies date, name, speed
 * and city. ScanSteps decides which records are read, and WalkAcceptedCalls feeds them to the
 * scanner and hands accepted calls to a visitor; ForEachCall instead shows calls before the
 * minutes and exclusion tests. ScanCallerLog opens the log and returns the newest accepted call.
 */
#include "logger/scanner.h"

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "base/strings.h"
#include "files/shared_file.h"
#include "text/number_text.h"

namespace pel::logger {
namespace {

// Characters `col` (1-based) .. col+n-1 of `line`, fewer when it ends first.
std::string_view Mid(std::string_view line, size_t col, size_t n) {
  if (col < 1 || col > line.size()) return {};
  return line.substr(col - 1, n);
}

bool Contains(std::string_view line, std::string_view what) {
  return line.find(what) != std::string_view::npos;
}

class Scanner {
 public:
  // With `visit`, every call's summary goes to it as its opening line is
  // cut, before the exclusion test, and no call is accepted; the scan stops
  // when `visit` returns false. `marker_count` 1: the state just after an
  // accepted opening line.
  explicit Scanner(const ScanSettings& settings, const CallVisitor* visit = nullptr,
                   int64_t marker_count = 0)
      : settings_(settings), visit_(visit), marker_count_(marker_count) {}

  // Examines one line; true when it was the opening line of an accepted call.
  bool Examine(std::string_view line) {
    if (LowerCase(Mid(line, 7, 16)) == "password failure") summary_.password_failures += 1;
    const std::string_view kind = Mid(line, 7, 3);
    if (kind == "(D)") Transfer(line, &summary_.download_count);
    if (kind == "(U)") Transfer(line, &summary_.upload_count);
    const std::string_view message = Mid(line, 7, 12);
    if (message == "Message Left" || message == "Comment Left") summary_.message_count += 1;
    // The label fills columns 7 to 19, so the figure starts in column 20. It is assigned, not
    // added: of several such lines in a call, the one nearest the opening line wins.
    if (Mid(line, 7, 13) == "Minutes Used:") summary_.minutes = NumericValue(Mid(line, 20, 4));

    const bool separator = Mid(line, 1, 5) == "*****";
    const bool marker = Mid(line, 10, 1) == "(";
    if (marker) {
      ++marker_count_;
      if (Contains(line, "Off Ab")) summary_.abnormal_exit = true;
    }
    if (separator) {
      summary_ = {};
      return false;
    }
    // The first marker line from the end is only counted; the second is taken as an opening line,
    // and Opening sets the count back to 1 so that the next one can be too.
    if (marker && marker_count_ == 2) return Opening(line);
    return false;
  }

  const CallSummary& summary() const { return summary_; }
  void ClearSummary() { summary_ = {}; }

 private:
  void Transfer(std::string_view line, float* count) {
    const size_t cps = line.find("CPS=");
    if (cps != std::string_view::npos) {
      // "CPS=" in column 40 is found at index 39, so the rate is read from column 39 + 1 + 4 = 44.
      // The text is overwritten by each such line while the sum grows.
      summary_.cps_text = std::string(Mid(line, cps + 1 + 4, 4));
      summary_.cps_sum += NumericValue(summary_.cps_text);
    }
    if (Contains(line, "Completed")) *count += 1;
  }

  bool Opening(std::string_view line) {
    marker_count_ = 1;
    summary_.date_text = std::string(Mid(line, 1, 8));
    summary_.time_on_text = std::string(Mid(line, 11, 5));

    const size_t s = static_cast<size_t>(settings_.name_start);
    size_t paren = 0;
    for (size_t c = s + 1; c <= 50 && c <= line.size(); ++c) {
      if (line[c - 1] == '(') {
        paren = c;
        break;
      }
    }
    // With name_start 22 and a bracket in column 35 the name is columns 22 to 34, a blank before
    // the bracket included; with no bracket up to column 50 it is columns 22 to 49.
    summary_.raw_name = std::string(paren != 0 ? Mid(line, s, paren - s) : Mid(line, s, 50 - s));

    // The speed position: the column of the third "(" (second for node 0);
    // every later "(" moves it one column on.
    const int target = settings_.node_zero ? 2 : 3;
    // p first counts brackets, then holds a column. With the third "(" in column 30 and one more
    // after it, p ends at 31: the speed is cut from column 30 and the city from column 41.
    int64_t p = 0;
    for (size_t c = 1; c <= line.size(); ++c) {
      if (line[c - 1] == '(') ++p;
      if (p == target) p = static_cast<int64_t>(c);
    }
    if (p > 1) {
      summary_.raw_city = std::string(Mid(line, static_cast<size_t>(p) + 10, 30));
      summary_.raw_speed = std::string(Mid(line, static_cast<size_t>(p) - 1, 8));
    }

    if (visit_ != nullptr) {
      const bool go_on = (*visit_)(summary_);
      summary_ = {};
      return !go_on;
    }
    // Minutes stay zero when no "Minutes Used:" line was met for the call. Entries match as
    // case-sensitive prefixes, so "SYSOP" also rejects "SYSOP TWO", and an empty entry would
    // reject every call.
    bool rejected = summary_.minutes == 0;
    for (const std::string& entry : settings_.excludes) {
      if (summary_.raw_name.compare(0, entry.size(), entry) == 0 &&
          summary_.raw_name.size() >= entry.size()) {
        rejected = true;
      }
    }
    if (rejected) {
      summary_ = {};
      return false;
    }
    return true;
  }

  // The caller's, which outlive the scan.
  const ScanSettings& settings_;
  const CallVisitor* visit_;
  CallSummary summary_;
  int64_t marker_count_ = 0;
};

}  // namespace

int NameStartColumn(std::string_view node_text) { return NumericValue(node_text) == 0 ? 19 : 22; }

ScanSettings SettingsFor(const ConfigValues& config, std::string_view node_text) {
  ScanSettings settings;
  settings.excludes = config.excludes;
  settings.node_zero = NumericValue(node_text) == 0;
  settings.name_start = NameStartColumn(node_text);
  return settings;
}

std::string CallerLogName(const ConfigValues& config, std::string_view node_text) {
  if (node_text == "0") return config.caller_file;
  return config.caller_file + std::string(node_text);
}

LogSteps ScanSteps(uint64_t length) {
  const uint64_t whole = length / kLogRecordSize;
  const uint64_t rest = length % kLogRecordSize;
  // Counter c = whole + rest/64; passes while c - k > 1.
  LogSteps steps;
  if (whole == 0 || (whole == 1 && rest == 0)) return steps;
  // 640 bytes make c = 10: nine passes, from record 10 down to 2. 680 bytes make c = 10.625: ten
  // passes, from record 11 down to 2.
  steps.passes = static_cast<int64_t>(rest == 0 ? whole - 1 : whole);
  // First record: c rounded half to even.
  const uint64_t twice_rest = 2 * rest;
  if (twice_rest < kLogRecordSize) {
    steps.first = static_cast<int64_t>(whole);
  } else if (twice_rest > kLogRecordSize) {
    steps.first = static_cast<int64_t>(whole + 1);
  } else {
    // A half goes to the even record: 672 bytes (10.5) start at record 10, 736 bytes (11.5) at
    // record 12.
    steps.first = static_cast<int64_t>(whole % 2 == 0 ? whole : whole + 1);
  }
  return steps;
}

void WalkAcceptedCalls(uint64_t length, const LineReader& read_line, const ScanSettings& settings,
                       const std::function<bool(const AcceptedCall&)>& visit,
                       std::optional<int64_t> after_opening) {
  const LogSteps steps = ScanSteps(length);
  const int64_t lowest = steps.first - steps.passes + 1;  // the last record a scan reads
  // A resumed walk starts with the marker count that Opening leaves behind, so it finds the same
  // older calls as an unbroken walk, provided the length and the records are the same.
  Scanner scanner(settings, nullptr, after_opening ? 1 : 0);
  const int64_t from = after_opening ? *after_opening - 1 : steps.first;
  for (int64_t record = from; record >= lowest; --record) {
    if (!scanner.Examine(read_line(record))) continue;
    if (!visit({scanner.summary(), record})) return;
    // An accepted call's summary is left filled for the visitor; without this its counts would run
    // into the next older call.
    scanner.ClearSummary();
  }
}

std::optional<CallSummary> FindAcceptedCall(uint64_t length, const LineReader& read_line,
                                            const ScanSettings& settings) {
  std::optional<CallSummary> found;
  WalkAcceptedCalls(length, read_line, settings, [&](const AcceptedCall& accepted) {
    found = accepted.call;
    return false;
  });
  return found;
}

void ForEachCall(uint64_t length, const LineReader& read_line, const ScanSettings& settings,
                 int64_t most_records, const CallVisitor& visit) {
  Scanner scanner(settings, &visit);
  const LogSteps steps = ScanSteps(length);
  const int64_t passes = std::min(steps.passes, most_records);
  for (int64_t pass = 0; pass < passes; ++pass) {
    if (scanner.Examine(read_line(steps.first - pass))) return;
  }
}

SharedFile OpenCallerLog(const ConfigValues& config, std::string_view node_text,
                         CallerLogSeen* seen) {
  const std::string name = CallerLogName(config, node_text);
  // The BBS's file, only read here: a link to it is followed; a missing log
  // is created empty, never through a link.
  OpenOptions options;
  options.create = false;
  options.follow_links = true;
  options.access = Access::kRead;
  return WithItem("CallerFile, item 4", [&] {
    return RetryOnLock([&] {
      try {
        return SharedFile::Open(name, options);
      } catch (const PelError& e) {
        // Only a missing file leads to creation; any other error, a refused lock among them,
        // leaves for RetryOnLock.
        if (e.number() != kErrFileNotFound) throw;
        OpenOptions create;
        SharedFile made = SharedFile::Open(name, create);
        if (seen != nullptr) seen->created = true;
        return made;
      }
    });
  });
}

std::optional<CallSummary> ScanCallerLog(const ConfigValues& config, std::string_view node_text,
                                         CallerLogSeen* seen) {
  const SharedFile log = OpenCallerLog(config, node_text, seen);
  // Taken once, so records the BBS appends during the scan do not shift the steps planned from it.
  const uint64_t length = log.Size();
  if (seen != nullptr) {
    seen->path = log.path();
    seen->length = length;
  }
  auto read_line = [&](int64_t record) {
    std::string line(kLogLineLength, ' ');
    // Records count from 1: with 64-byte records, record 11 starts at byte 640.
    const uint64_t offset = static_cast<uint64_t>(record - 1) * kLogRecordSize;
    log.ReadAt(offset, line.data(), line.size());  // short at the end: blanks stay
    return line;
  };
  return FindAcceptedCall(length, read_line, SettingsFor(config, node_text));
}

}  // namespace pel::logger
