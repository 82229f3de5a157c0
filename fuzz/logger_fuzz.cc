// Fuzz target: a whole logger run in this process, with a configuration and
// a caller log from the input; the hand-over to the bulletin builder is
// replaced by an ending with status 0.
//
// Input: a header line "node|switches|exclude1|...|exclude5" (node letters,
// digits, ". _-" and blanks, at most 8; switches a number: 1 PasswordFailMark,
// 2 CheckForAbnormExit, 4 PeformPelDaily, 8 ErrorLogSwitch, 16 WorkPath
// "work/", 32 WorkPath "nowhere/" (missing), 64 and 128 a node history and
// a peltemp.all given, 256 no caller log); for each history given a line
// with its decimal length and then its bytes; the rest is the caller log.
// The paths all lie inside a scratch folder made the current one.
// A run hands over (status 0) or reports an error (status 2), or ends after
// the dump of a DEBUG run; no other node exists, so nothing is ever refused.
// A run that hands over leaves the node history, and with PeformPelDaily
// peltemp.all, as they were plus the one record the scanner accepts from
// the log (none for a duplicate of the node's last record), appended as
// history.h says, and no journal. A failed run leaves each history as it
// was or as a successful one would have. No other file appears and no
// descriptor stays open.
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/strings.h"
#include "files/names.h"
#include "fuzz/support.h"
#include "history/history.h"
#include "history/record.h"
#include "logger/handler.h"
#include "logger/recorder.h"
#include "logger/run.h"
#include "logger/scanner.h"
#include "node/config.h"
#include "screen/console.h"

namespace {

using pel::fuzz::Escaped;
namespace logger = pel::logger;

enum Switch : uint64_t {
  kPasswordMark = 1,
  kAbnormalMark = 2,
  kDaily = 4,
  kErrorLog = 8,
  kWorkFolder = 16,
  kMissingFolder = 32,
  kNodeHistory = 64,
  kAllHistory = 128,
  kNoCallerLog = 256,
};

constexpr std::array<std::string_view, 5> kDemoExcludes = {"SYSOP", "GUEST", "TEST", "NEW USER",
                                                           "UNKNOWN"};

// The logger's handler, counting refusals and remembering the error it
// reported.
class RecordingHandler : public logger::LoggerHandler {
 public:
  RecordingHandler(pel::Console& console, logger::LoggerState& state)
      : LoggerHandler(console, state) {}
  void OnLockRefused(const pel::PelError& refusal) override {
    ++refusals;
    LoggerHandler::OnLockRefused(refusal);
  }
  int Report(const pel::PelError& error) override {
    reported = error.number();
    what = error.what();
    return LoggerHandler::Report(error);
  }
  int refusals = 0;
  int reported = 0;
  std::string what;
};

std::string Sanitised(std::string_view text, std::string_view allowed_extra, size_t limit) {
  std::string out;
  for (char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if ((alnum || allowed_extra.find(c) != std::string_view::npos) && out.size() < limit) out += c;
  }
  return out;
}

// An exclusion entry as a line can hold it.
std::string LineItem(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '\x1a') out += c;
  }
  return out;
}

std::string ConfigurationText(uint64_t switches, const std::array<std::string, 5>& excludes,
                              const std::string& work_path) {
  std::string file;
  auto line = [&](std::string_view text) { file += std::string(text) + "\r\n"; };
  line("Pellomar Configuration Written 03-12-2026  09:00:00");
  line("The Fuzzing BBS");
  line((switches & kPasswordMark) ? "1" : "0");
  line("CALLER");
  for (std::string_view colour : {"@X0E", "@X0B", "@X0F", "@X0A", "@X0C", "@X07"}) line(colour);
  for (const std::string& exclude : excludes) line(exclude);
  line("0");
  line((switches & kAbnormalMark) ? "1" : "0");
  line((switches & kDaily) ? "1" : "0");
  line("10");
  line("USERS");
  line("0");
  line("HEADER.TXT");
  line("FOOTER.TXT");
  line("TCAN.LOG");
  line((switches & kErrorLog) ? "1" : "0");
  line("\"" + work_path + "\"");
  line("LASTCALL.BBS");
  return file;
}

// `history` after an append of `record`: written at the record number
// AppendRecordOf gives, a broken last record before it filled up with
// blanks, one at its place written over.
std::string Appended(const std::string& history, const pel::CallerRecord& record) {
  const uint64_t at =
      static_cast<uint64_t>(pel::AppendRecordOf(history.size()) - 1) * pel::kRecordSize;
  std::string after = history.substr(0, at);
  after.resize(at, ' ');
  return after + std::string(record.view());
}

// The node's last record (the one LastRecordOf numbers, filled up with
// blanks) holds the caller key and call date of `record`.
bool IsDuplicate(const std::string& history, const pel::CallerRecord& record) {
  const int64_t last = pel::LastRecordOf(history.size());
  if (last < 1) return false;
  const pel::CallerRecord found = pel::CallerRecord::FromBytes(
      std::string_view(history).substr(static_cast<size_t>(last - 1) * pel::kRecordSize));
  return found.CallerKey() == record.CallerKey() &&
         found.FieldView(pel::Field::kCallDate) == record.FieldView(pel::Field::kCallDate);
}

std::string ReadOrEmpty(const std::string& folder, std::string_view name) {
  const std::string found = pel::fuzz::FindIgnoringCase(folder, name);
  return found.empty() ? std::string() : pel::test::ReadFile(folder + "/" + found);
}

void RunOnce(std::string_view input) {
  std::string_view rest = input;
  const std::vector<std::string_view> header = pel::fuzz::Split(pel::fuzz::TakeLine(rest), '|');
  const std::string node = Sanitised(header.size() > 0 ? header[0] : "1", "._- ", 8);
  const uint64_t switches = pel::fuzz::DecimalPrefix(header.size() > 1 ? header[1] : "", 511, 0);
  std::array<std::string, 5> excludes;
  for (size_t i = 0; i < excludes.size(); ++i) {
    excludes[i] = LineItem(header.size() > i + 2 ? header[i + 2] : kDemoExcludes[i]);
  }
  auto take_history = [&](uint64_t flag) {
    if (!(switches & flag)) return std::optional<std::string>();
    const uint64_t length = pel::fuzz::DecimalPrefix(pel::fuzz::TakeLine(rest), 1 << 20, 0);
    return std::optional<std::string>(pel::fuzz::TakeBytes(rest, length));
  };
  const std::optional<std::string> node_history = take_history(kNodeHistory);
  const std::optional<std::string> all_history = take_history(kAllHistory);
  const std::string_view caller_log = rest;

  const std::string work_path = (switches & kMissingFolder) ? "nowhere/"
                                : (switches & kWorkFolder)  ? "work/"
                                                            : "";
  const std::string node_upper = pel::UpperCase(node);
  const std::string node_lower = pel::LowerCase(node);

  pel::fuzz::ScratchFolder folder;
  const std::string work =
      work_path.empty() ? folder.path() : folder / work_path.substr(0, work_path.size() - 1);
  if (work_path == "work/") std::filesystem::create_directory(work);
  pel::test::WriteFile(folder / "pelcfg.txt", ConfigurationText(switches, excludes, work_path));
  const pel::ConfigValues config = pel::ReadConfigFile(folder / "pelcfg.txt");
  const std::string log_name = logger::CallerLogName(config, node_upper);
  if (!(switches & kNoCallerLog)) pel::test::WriteFile(folder / log_name, caller_log);
  if (work_path != "nowhere/") {
    if (node_history) pel::test::WriteFile(work + "/peltemp." + node_lower, *node_history);
    if (all_history) pel::test::WriteFile(work + "/peltemp.all", *all_history);
  }

  bool handed_over = false;
  int status = -1;
  int refusals = 0, reported = 0;
  std::string what;
  {
    pel::fuzz::InFolder inside(folder.path());
    std::unique_ptr<pel::Console> console = pel::Console::ForKeys("pellog", "");
    logger::LoggerState state;
    RecordingHandler handler(*console, state);
    pel::ScopedErrorHandler installed(&handler);
    const std::vector<std::string> args = {"pelcfg.txt/" + node};
    const logger::HandOver hand_over = [&](pel::Console&,
                                           const std::vector<std::string>& given) -> int {
      PEL_FUZZ_CHECK(given == args, "the hand-over got other arguments");
      handed_over = true;
      throw pel::ProgramExit{pel::kExitNormal};
    };
    status = pel::RunProgram(*console,
                             [&] { return logger::RunLogger(*console, state, args, hand_over); });
    refusals = handler.refusals;
    reported = handler.reported;
    what = handler.what;
  }

  PEL_FUZZ_CHECK(refusals == 0,
                 "the run was refused " + std::to_string(refusals) + " times with no other node");
  const bool debug = pel::IsDebugRun("PELCFG.TXT/" + node_upper);
  if (reported != 0) {
    PEL_FUZZ_CHECK(status == pel::kExitError && !handed_over,
                   "an error reported, then status " + std::to_string(status));
  } else {
    PEL_FUZZ_CHECK(status == pel::kExitNormal && handed_over != debug,
                   "the run ended with status " + std::to_string(status) +
                       (handed_over ? ", handed over" : ", without handing over"));
  }

  // What a successful run writes.
  const std::optional<logger::CallSummary> call = [&]() -> std::optional<logger::CallSummary> {
    if (debug) return std::nullopt;
    auto read_line = [&](int64_t record) {
      std::string line(logger::kLogLineLength, ' ');
      const std::string_view bytes =
          switches & kNoCallerLog
              ? std::string_view()
              : caller_log.substr(
                    std::min<size_t>(caller_log.size(),
                                     static_cast<size_t>(record - 1) * logger::kLogRecordSize),
                    logger::kLogLineLength);
      line.replace(0, bytes.size(), bytes);
      return line;
    };
    const uint64_t length = (switches & kNoCallerLog) ? 0 : caller_log.size();
    return logger::FindAcceptedCall(length, read_line, logger::SettingsFor(config, node_upper));
  }();
  const std::string node_before = node_history.value_or("");
  const std::string all_before = all_history.value_or("");
  std::string node_success = node_before, all_success = all_before;
  if (call) {
    const pel::CallerRecord record = logger::ComposeRecord(*call, node_upper, config);
    if (!IsDuplicate(node_before, record)) {
      node_success = Appended(node_before, record);
      if (pel::IsOn(config.peform_pel_daily)) all_success = Appended(all_before, record);
    }
  }

  if (work_path == "nowhere/") {
    PEL_FUZZ_CHECK(!call || reported != 0, "a call recorded in a missing WorkPath folder");
  } else {
    const std::string node_after = ReadOrEmpty(work, "peltemp." + node_upper);
    const std::string all_after = ReadOrEmpty(work, "peltemp.all");
    if (reported == 0) {
      PEL_FUZZ_CHECK(node_after == node_success,
                     "the node history holds " + std::to_string(node_after.size()) +
                         " bytes, not the " + std::to_string(node_success.size()) + " expected: " +
                         Escaped(node_after.substr(node_before.size() / 130 * 130)));
      PEL_FUZZ_CHECK(all_after == all_success,
                     "peltemp.all holds " + std::to_string(all_after.size()) + " bytes, not the " +
                         std::to_string(all_success.size()) + " expected");
      PEL_FUZZ_CHECK(pel::fuzz::FindIgnoringCase(work, "pelpend." + node_upper).empty(),
                     "a journal left after a run that handed over");
    } else {
      PEL_FUZZ_CHECK(
          node_after == node_before || node_after == node_success,
          "a failed run (" + what + ") left the node history neither as it was nor as expected");
      PEL_FUZZ_CHECK(
          all_after == all_before || all_after == all_success,
          "a failed run (" + what + ") left peltemp.all neither as it was nor as expected");
    }
  }

  std::set<std::string> allowed = {"pelcfg.txt", pel::LowerCase(log_name), "work"};
  for (const std::string& name : {"peltemp." + node_lower, std::string("peltemp.all")})
    allowed.insert(name);
  if (reported != 0) {
    allowed.insert("pelpend." + node_lower);
    allowed.insert("pellog.err");
  }
  for (const std::string& folder_path : {folder.path(), work}) {
    for (const std::string& entry : pel::test::FolderEntries(folder_path)) {
      PEL_FUZZ_CHECK(
          allowed.count(pel::LowerCase(entry)) == 1,
          "the run left " + Escaped(entry) + (reported ? " after " + what : std::string()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pel::fuzz::UseFuzzSettings();
  const int descriptors = pel::test::OpenDescriptorCount();
  RunOnce(pel::fuzz::AsText(data, size));
  PEL_FUZZ_CHECK(pel::test::OpenDescriptorCount() == descriptors, "a descriptor was left open");
  return 0;
}
