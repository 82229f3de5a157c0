/*
 * Turns the command line into a Command, then either shows a display file or exports a caller
 * history, and maps the outcome to an exit status. RunViewer parses first, reads the configuration
 * if one is named, and passes both on to Show or Export. Those two open an Output and a source,
 * and let RenderDisplay or ExportHistory pull bytes from the source and push them into
 * Output::Write. Output::Finish must come last, since only then does an -o file take the place of
 * the old one. Failures travel as exceptions through the renderer and exporter up to RunViewer,
 * which alone reports them.
 */
#include "viewer/run.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/cli.h"
#include "base/errors.h"
#include "base/os_errors.h"
#include "base/platform.h"
#include "base/strings.h"
#include "files/shared_file.h"
#include "history/history.h"
#include "history/record.h"
#include "node/config.h"
#include "text/cp437.h"
#include "text/local_zone.h"
#include "viewer/export.h"
#include "viewer/output_file.h"
#include "viewer/render.h"

namespace pel::viewer {
namespace {

constexpr std::string_view kProgram = "pelview";

struct OptionName {
  std::string_view name;
  Action action;
};
// Showing has no entry: it is the action when none of these options is given.
constexpr OptionName kActionOptions[] = {
    {"--html", Action::kHtml}, {"--json", Action::kJson}, {"--csv", Action::kCsv}};

// A write to standard output failed with `err`.
struct OutputFailure {
  int err;
};

// WriteAll gives 0 or an error number. Throwing it carries the failure out through RenderDisplay
// or ExportHistory, whose write callbacks return nothing. EPIPE can arrive this way only while
// SIGPIPE does not end the process.
void WriteStdout(std::string_view bytes) {
  if (const int err = WriteAll(STDOUT_FILENO, bytes)) throw OutputFailure{err};
}

// Where the output goes: standard output, or a file replaced whole.
class Output {
 public:
  // An empty name and "-" both leave file_ unset, and this is what every other method tests to
  // choose between the file and standard output.
  Output(const Command& command, const ViewerEnvironment& environment) {
    if (command.output.empty() || command.output == "-") return;
    // Waits for another run writing the same file, for as long as a node
    // waits for a held history.
    constexpr int kAttempts = 50;
    Clock* clock = environment.clock != nullptr ? environment.clock : &SystemClock();
    // With 50 attempts Create sleeps at most 49 full waits before it gives up: at a wait_ms of 100
    // that is about 4.9 seconds. Waits that the holder's release ends early do not count towards
    // this.
    file_.emplace(ReplacedFile::Create(command.output, *clock,
                                       std::chrono::milliseconds(environment.wait_ms),
                                       environment.clock != nullptr ? kAttempts : 1));
  }
  bool to_file() const { return file_.has_value(); }
  void Write(std::string_view bytes) {
    if (file_) {
      file_->Write(bytes);
    } else {
      WriteStdout(bytes);
    }
    // Counted for both targets, but needed only for standard output, where Finish must know how
    // much of the reserved room was really filled.
    written_ += bytes.size();
  }
  // Room for about `bytes` of output taken at once.
  void Reserve(uint64_t bytes) {
    if (file_) {
      file_->Reserve(bytes);
    } else {
      // Remembers whether room was really taken, so that Finish gives back only what was reserved.
      reserved_stdout_ = ReserveOutput(STDOUT_FILENO, bytes);
    }
  }
  // Call it once, after the last Write. If an exception skips it, the ReplacedFile is destroyed
  // uncommitted: its copy is removed and the old file stays as it was.
  void Finish() {
    if (file_) {
      file_->Commit();
    } else if (reserved_stdout_) {
      ReleaseOutputReserve(STDOUT_FILENO, written_);
    }
  }

 private:
  std::optional<ReplacedFile> file_;
  bool reserved_stdout_ = false;
  uint64_t written_ = 0;
};

// What --config gives: the board's name as UTF-8 and the node's file names.
struct BoardFiles {
  std::string title;
  std::string bulletin;
  std::string history;
};

// Splits at the last slash, so "/bbs/main.cfg/3" reads "/bbs/main.cfg"; the part after it is not
// used here. TakeValue has already made sure that a slash exists and has text on both sides.
BoardFiles ReadBoard(const std::string& config_and_node) {
  const std::string config_name = config_and_node.substr(0, config_and_node.rfind('/'));
  const ConfigValues config = ReadConfigFile(config_name);
  BoardFiles board;
  // The name is in code page 437 and becomes UTF-8 here. The cast matters where char is signed: a
  // byte above 127 would otherwise be a negative number instead of a table position.
  for (char c : TrimBlanksLeft(TrimBlanksRight(config.bbs_name))) {
    AppendUtf8(board.title, Cp437ToUnicode(static_cast<uint8_t>(c)));
  }
  board.bulletin = config.bulletin_file;
  board.history = AllHistoryName(config.work_path);
  return board;
}

// The file to read, and the configuration item its name came from.
struct Source {
  std::string name;
  std::string item;  // empty for a name from the command line
};

// A file named on the command line wins over the configuration. With both given, --config adds
// only the board's name as the page title.
Source SourceOf(const Command& command, const std::optional<BoardFiles>& board, bool history) {
  if (!command.file.empty()) return {command.file, ""};
  if (history) return {board->history, "WorkPath, item 26"};
  return {board->bulletin, "BulletinFile, item 27"};
}

// Opens the source with `open`, telling the item its name came from.
template <class Open>
auto OpenSource(const Source& source, Open&& open) {
  if (source.item.empty()) return open(source.name);
  return WithItem(source.item, [&] { return open(source.name); });
}

// The zone now.
ZoneReading ZoneNow(const ViewerEnvironment& environment) {
  if (environment.now_instant) return ZoneAtInstant(*environment.now_instant);
  return ReadZone(LocalSecondsOf(environment.now));
}

// "2026-03-12 09:15:02 CET (UTC+01:00)" and its ISO 8601 form.
void StampPage(const ViewerEnvironment& environment, RenderOptions& options) {
  const ZoneReading zone = ZoneNow(environment);
  options.made_iso = Iso8601(zone.instant + zone.utc_offset, zone.utc_offset);
  // Cuts the date and the time out of the ISO form: in "2026-03-12T09:15:02+01:00" the first 10
  // characters are the date, position 10 is the "T", and the 8 from position 11 are the time.
  std::string text = options.made_iso.substr(0, 10) + " " + options.made_iso.substr(11, 8) + " ";
  // Zones without a name of their own are called by their offset ("+03").
  const std::string& name = zone.abbreviation;
  if (!name.empty() && name[0] != '+' && name[0] != '-') text += name + " ";
  text += "(UTC";
  AppendUtcOffset(text, zone.utc_offset);
  options.made_text = text + ")";
}

int Show(const Command& command, const ViewerEnvironment& environment,
         const std::optional<BoardFiles>& board) {
  // Made before the source is opened, so a second run writing the same file waits here. If opening
  // the source then fails, the uncommitted copy goes away and the target is untouched.
  Output output(command, environment);
  RenderOptions options;
  const Source source = SourceOf(command, board, false);
  const SharedFile file =
      OpenSource(source, [](const std::string& name) { return SharedFile::OpenForReading(name); });
  if (command.action == Action::kHtml) {
    options.form = Form::kHtml;
    if (command.title) {
      options.title = *command.title;
    } else if (board) {
      options.title = board->title;
    } else {
      options.title = std::string(BaseName(file.path()));  // as on disk
    }
    options.refresh_seconds = command.refresh_seconds;
    StampPage(environment, options);
  } else if (command.plain) {
    options.form = Form::kPlainText;
  } else {
    // "-o -" still counts as the terminal, because to_file() is false for it. With a real -o file
    // the output is pager text even when the command is typed at a terminal.
    options.form =
        environment.stdout_is_terminal && !output.to_file() ? Form::kTerminal : Form::kAnsiText;
  }
  options.colour = !environment.no_colour;
  options.charset = environment.charset;
  // For every form but kTerminal the renderer reads the file twice, first to find the last
  // "@CLS@", so the source must be readable at any offset and not just in sequence.
  RenderDisplay([&file](uint64_t offset, char* buffer,
                        size_t size) { return file.ReadAt(offset, buffer, size); },
                options, [&output](std::string_view bytes) { output.Write(bytes); });
  output.Finish();
  return kExitNormal;
}

// The instant --since names.
int64_t SinceInstant(const Since& since, const ViewerEnvironment& environment) {
  // An instant is used as it is and a local time goes through the time zone's rules for that
  // moment. A duration leaves the switch and is taken from the present: "24h" gives now less 86400
  // seconds.
  switch (since.kind) {
    case Since::Kind::kInstant: return since.value;
    case Since::Kind::kLocal: return ReadZone(since.value).instant;
    case Since::Kind::kAgo: break;
  }
  return ZoneNow(environment).instant - since.value;
}

int Export(const Command& command, const ViewerEnvironment& environment,
           const std::optional<BoardFiles>& board) {
  Output output(command, environment);
  ExportOptions options;
  options.form.format =
      command.action == Action::kCsv ? ExportFormat::kCsv : ExportFormat::kJsonLines;
  options.form.raw = command.raw;
  options.form.keep_formulas = command.keep_formulas;
  options.include_blanked = command.all;
  options.nodes = command.nodes;
  if (command.since) options.since = SinceInstant(*command.since, environment);
  options.newest = command.newest;
  options.threads = environment.threads;
  const Source source = SourceOf(command, board, true);
  const HistoryFile history = OpenSource(source, [](const std::string& name) {
    return HistoryFile::OpenForReading(name, NameKind::kAsWritten);
  });
  // About the bytes of a line of a call with a name and a city of common
  // length. Room taken short makes the rest of the writes allocate as they
  // go, which costs the export a good part of its speed; what is not used
  // is given back.
  const uint64_t line_estimate = command.action == Action::kCsv ? 160 : 336;
  // Read once, so that the estimate and the export work from the same length even if a node
  // appends a call meanwhile.
  const uint64_t size = history.Length();
  // The division drops an incomplete last record, which is reported after the export.
  uint64_t records = size / kRecordSize;
  // --node and --since are not considered, so the room may be far too large; Finish deals with the
  // surplus. As JSON, 1000 records with --newest 50 reserve 50 * 336 = 16800 bytes. The cast holds
  // because ParseCommand accepts no negative count.
  if (command.newest) records = std::min(records, static_cast<uint64_t>(*command.newest));
  output.Reserve(records * line_estimate);
  const ExportResult result = ExportHistory(
      size,
      [&history](uint64_t index, size_t count, char* out) {
        // The exporter counts records from 0, the history file from 1.
        return history.ReadRecords(static_cast<int64_t>(index) + 1, count, out);
      },
      options, [&output](std::string_view bytes) { output.Write(bytes); });
  output.Finish();
  // An incomplete record is only a warning: the complete ones have been written and the exit
  // status stays 0.
  if (result.partial_bytes > 0) {
    ErrorLine(kProgram, "",
              source.name + ": incomplete last record of " + std::to_string(result.partial_bytes) +
                  " bytes skipped");
  }
  return kExitNormal;
}

}  // namespace

namespace {

// A whole number from `low` to `high`, or none.
std::optional<int64_t> WholeNumber(std::string_view text, int64_t low, int64_t high) {
  int64_t value = 0;
  // from_chars takes no leading blank or "+", but it does take "-", and it stops at the first
  // character that is not a digit. Hence the check that it reached the end; a number too large for
  // int64_t shows up in `ec`.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

// "2026-03-12", "2026-03-12T09:30", "2026-03-12T09:30:15", the last two
// with "Z" or "+hh:mm" / "-hh:mm" after them; or a count and a unit: s, m,
// h, d, w.
std::optional<Since> ParseSince(std::string_view text) {
  static constexpr std::pair<char, int64_t> kUnits[] = {
      {'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}, {'w', 7 * 86400}};
  // Durations can be tried first, since an accepted date ends in a digit or "Z", never in one of
  // these lower-case letters.
  for (const auto& [unit, seconds] : kUnits) {
    if (text.size() < 2 || text.back() != unit) continue;
    // The upper limit is 100 years of 366 days, 3162240000 seconds, divided by the unit: 36600 for
    // days, 5228 for weeks. The product below therefore cannot overflow.
    const std::optional<int64_t> count =
        WholeNumber(text.substr(0, text.size() - 1), 0, int64_t{100} * 366 * 86400 / seconds);
    if (!count) return std::nullopt;
    return Since{Since::Kind::kAgo, *count * seconds};
  }
  // Reads a field of fixed width. The test of its first character is needed because WholeNumber
  // accepts a sign: "-0" in the hour's place would otherwise pass as 0. The length test comes
  // first, as substr and text[at] rely on it.
  auto number = [&text](size_t at, size_t digits, int low, int high) -> std::optional<int> {
    if (text.size() < at + digits) return std::nullopt;
    const std::optional<int64_t> n = WholeNumber(text.substr(at, digits), low, high);
    if (!n || !std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
    return static_cast<int>(*n);
  };
  auto is = [&text](size_t at, char c) { return text.size() > at && text[at] == c; };
  const std::optional<int> year = number(0, 4, 1, 9999), month = number(5, 2, 1, 12),
                           day = number(8, 2, 1, 31);
  if (!year || !month || !day || !is(4, '-') || !is(7, '-')) return std::nullopt;
  // February has 29 here and the leap year test follows separately: 2000-02-29 passes, 2100-02-29
  // does not, as 2100 divides by 100 but not by 400.
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  if (*day > kDays[*month - 1] || (*month == 2 && *day == 29 && !leap)) return std::nullopt;
  int64_t local = DaysFromCivil(*year, *month, *day) * 86400;
  // `at` is the length read so far: 10 after the date, 16 after the minutes, 19 after the seconds.
  // Text that ends exactly there is a local time; what follows must be a complete zone.
  size_t at = 10;
  if (text.size() == at) return Since{Since::Kind::kLocal, local};
  const std::optional<int> hour = number(11, 2, 0, 23), minute = number(14, 2, 0, 59);
  if (!is(10, 'T') || !hour || !is(13, ':') || !minute) return std::nullopt;
  local += *hour * 3600 + *minute * 60;
  at = 16;
  if (is(at, ':')) {
    const std::optional<int> second = number(17, 2, 0, 59);
    if (!second) return std::nullopt;
    local += *second;
    at = 19;
  }
  if (text.size() == at) return Since{Since::Kind::kLocal, local};
  if (text.size() == at + 1 && is(at, 'Z')) return Since{Since::Kind::kInstant, local};
  const std::optional<int> offset_hours = number(at + 1, 2, 0, 23),
                           offset_minutes = number(at + 4, 2, 0, 59);
  // The offset must fill exactly six characters, "+01:00", so nothing may trail it.
  if (text.size() != at + 6 || !(is(at, '+') || is(at, '-')) || !offset_hours || !is(at + 3, ':') ||
      !offset_minutes) {
    return std::nullopt;
  }
  // Local time is ahead of UTC by the offset, so the offset is subtracted: 09:30+01:00 becomes
  // 08:30 UTC, and 09:30-05:00 becomes 14:30 UTC.
  const int offset = (is(at, '-') ? -1 : 1) * (*offset_hours * 3600 + *offset_minutes * 60);
  return Since{Since::Kind::kInstant, local - offset};
}

struct ValueOption {
  std::string_view name;
  std::string_view wants;  // for the hint: "--name takes <wants>"
};
// ParseCommand uses this table to decide which options take a value; TakeValue then stores it by
// name. A new entry without a branch of its own there would be read as a number and silently
// dropped.
constexpr ValueOption kValueOptions[] = {
    {"-o", "a file name, or - for standard output"},
    {"--output", "a file name, or - for standard output"},
    {"--title", "a text"},
    {"--refresh", "a whole number of seconds from 1 to 86400"},
    {"--config", "CONFIG/NODE, as the BBS gives it to pellog"},
    {"--node", "a node number from 0 to 999"},
    {"--since", "a date (2026-03-12, 2026-03-12T09:30) or a duration (90m, 24h, 7d)"},
    {"--newest", "a whole number"},
};

// Takes the value of an option; false when it is not valid.
bool TakeValue(std::string_view name, const std::string& value, Command& command) {
  if (name == "-o" || name == "--output") {
    command.output = value;
    return !value.empty();
  }
  if (name == "--title") {
    command.title = value;
    return true;
  }
  if (name == "--config") {
    command.config = value;
    const size_t slash = value.rfind('/');
    // Refuses "main.cfg", "/3" and "main.cfg/", and accepts "main.cfg/3".
    return slash != std::string::npos && slash > 0 && slash + 1 < value.size();
  }
  if (name == "--since") {
    command.since = ParseSince(value);
    return command.since.has_value();
  }
  const int64_t high = name == "--refresh" ? 86400 : name == "--node" ? 999 : INT64_MAX;
  // --refresh starts at 1 because 0 seconds means "never reload" to the renderer.
  const std::optional<int64_t> n = WholeNumber(value, name == "--refresh" ? 1 : 0, high);
  if (!n) return false;
  if (name == "--refresh") command.refresh_seconds = static_cast<int>(*n);
  // Nodes add up over repeated options, whereas for the other options that take a value the last
  // one given wins.
  if (name == "--node") command.nodes.push_back(static_cast<int>(*n));
  if (name == "--newest") command.newest = *n;
  return true;
}

// Options that go only with some actions.
struct Restriction {
  std::string_view option;
  bool (*allowed)(Action);
  std::string_view goes_with;
};
bool IsHtml(Action a) { return a == Action::kHtml; }
bool IsExport(Action a) { return a == Action::kJson || a == Action::kCsv; }
bool IsCsv(Action a) { return a == Action::kCsv; }
// --plain is not listed, as it goes only with showing, which has no option to name in the message;
// ParseCommand checks it by itself.
constexpr Restriction kRestrictions[] = {
    {"--title", IsHtml, "--html"},
    {"--refresh", IsHtml, "--html"},
    {"--all", IsExport, "--json or --csv"},
    {"--raw", IsExport, "--json or --csv"},
    {"--node", IsExport, "--json or --csv"},
    {"--since", IsExport, "--json or --csv"},
    {"--newest", IsExport, "--json or --csv"},
    {"--keep-formulas", IsCsv, "--csv"},
};

}  // namespace

// Returns the command, or none with the reason in `*problem`, which must not be null. `*problem`
// is left alone on success.
std::optional<Command> ParseCommand(const std::vector<std::string>& args, std::string* problem) {
  Command command;
  std::optional<std::string_view> action_option;
  std::vector<std::string> files;
  std::vector<std::string> given;  // the options met, by name
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two characters and so lands among the file names, not the
    // options.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Only long options may carry their value after "=". In "-o=x" the whole argument stays the
    // name, which no table knows, so it is refused as unknown.
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    given.push_back(name);
    if (name == "--plain" || name == "--all" || name == "--raw" || name == "--keep-formulas") {
      if (equals != std::string::npos) {
        *problem = name + " takes no value";
        return std::nullopt;
      }
      bool& flag = name == "--plain" ? command.plain
                   : name == "--all" ? command.all
                   : name == "--raw" ? command.raw
                                     : command.keep_formulas;
      flag = true;
      continue;
    }
    const ValueOption* value_option = nullptr;
    for (const ValueOption& option : kValueOptions) {
      if (name == option.name) value_option = &option;
    }
    if (value_option != nullptr) {
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like, which is what lets "-o -" work; it
        // also means that "--title --html" makes "--html" the title.
        value = args[++i];
      } else {
        *problem = name + " takes " + std::string(value_option->wants);
        return std::nullopt;
      }
      if (!TakeValue(name, value, command)) {
        *problem = name + " takes " + std::string(value_option->wants) + ", not '" +
                   ControlsAsQuestionMarks(value) + "'";
        return std::nullopt;
      }
      continue;
    }
    bool known = false;
    for (const OptionName& option : kActionOptions) {
      // Compares the whole argument, not the name before "=", so "--json=x" ends as an unknown
      // option.
      if (arg != option.name) continue;
      known = true;
      // Repeating the same action is accepted; only two different ones conflict.
      if (action_option && *action_option != option.name) {
        *problem = std::string(*action_option) + " and " + arg + " do not go together";
        return std::nullopt;
      }
      action_option = option.name;
      command.action = option.action;
    }
    if (!known) {
      *problem = "unknown option '" + ControlsAsQuestionMarks(arg) + "'";
      return std::nullopt;
    }
  }
  // Any action other than showing was set together with action_option, so the dereference below
  // has a value.
  if (command.plain && command.action != Action::kShow) {
    *problem = "--plain and " + std::string(*action_option) + " do not go together";
    return std::nullopt;
  }
  // Checked only after the whole line is read, because the action may come later than the options
  // that depend on it: "--raw --json" is as good as "--json --raw".
  for (const std::string& option : given) {
    for (const Restriction& r : kRestrictions) {
      if (option == r.option && !r.allowed(command.action)) {
        *problem = option + " goes with " + std::string(r.goes_with);
        return std::nullopt;
      }
    }
  }
  if (files.empty() && command.config.empty()) {
    *problem = "no file named";
  } else if (files.size() > 1) {
    *problem = "one file at a time";
  } else {
    if (!files.empty()) command.file = files.front();
    return command;
  }
  return std::nullopt;
}

int RunViewer(const std::vector<std::string>& args, const ViewerEnvironment& environment) {
  std::string problem;
  const std::optional<Command> command = ParseCommand(args, &problem);
  if (!command) {
    UsageHint(kProgram, problem);
    return kExitUsage;
  }
  // OutputFailure is a plain struct and not a std::exception, so it needs its own handler; without
  // one it would leave this function.
  try {
    std::optional<BoardFiles> board;
    switch (command->action) {
      case Action::kShow:
      case Action::kHtml:
        if (!command->config.empty()) board = ReadBoard(command->config);
        return Show(*command, environment, board);
      case Action::kJson:
      case Action::kCsv:
        if (!command->config.empty()) board = ReadBoard(command->config);
        return Export(*command, environment, board);
    }
  } catch (const PelError& error) {
    ErrorLine(kProgram, "", error.what());
    return kExitError;
  } catch (const OutputFailure& failure) {
    // The reader of a pipe has gone: nobody wants the rest, as for cat.
    if (failure.err == EPIPE) return kExitNormal;
    WriteFailureLine(kProgram, failure.err);
    return kExitError;
  } catch (const std::exception& failure) {  // out of memory, no thread to be had
    ErrorLine(kProgram, "", DescribeError(kErrInternal, command->file, failure.what()));
    return kExitError;
  }
  // Reached only if `action` holds none of the four values; each case above returns.
  return kExitError;
}

}  // namespace pel::viewer
