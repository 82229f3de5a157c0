/*
 * Turns the arguments into one command and carries it out, with the result going to standard
 * output and complaints to standard error. RunViewer has ParseCommand check the whole command line
 * first; the action it yields then picks a fixed text, Show or Export. Those two open the file and
 * pass the renderer or exporter two callbacks, one that reads from the file and one that writes
 * the output. A failed read or write leaves them as an exception, which RunViewer turns into a
 * message and an exit status.
 */
#include "viewer/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/cli.h"
#include "common/errors.h"
#include "common/os_errors.h"
#include "common/platform.h"
#include "common/record.h"
#include "common/shared_file.h"
#include "viewer/export.h"
#include "viewer/render.h"

namespace pel::viewer {
namespace {

constexpr std::string_view kProgram = "pelview";
// Takes the place of the file name in ErrorLine when the output, not the input, failed.
constexpr std::string_view kStandardOutput = "standard output";

struct OptionName {
  std::string_view name;
  Action action;
};
// Options that choose the action; ParseCommand accepts only one of them per command line.
constexpr OptionName kActionOptions[] = {
    {"--html", Action::kHtml}, {"--json", Action::kJson}, {"--csv", Action::kCsv}};

// Bytes 0-31 and 127 of a name from the command line as "?", so a message
// about it never carries a control to the terminal.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: bytes 128 to 255 would be negative, pass the "< 32"
    // test and turn every non-ASCII name into question marks.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

// A write to standard output or standard error failed with `err`.
struct OutputFailure {
  // Not derived from std::exception, so a handler for that type does not catch it; RunViewer and
  // Complain name it explicitly.
  int err;
};

// Returns only when all of `bytes` is written; any error but an interrupted call is thrown as
// OutputFailure.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal came before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      throw OutputFailure{errno};
    }
    // write may take less than it was given, as pipes and terminals do: if 60 of 100 bytes went
    // out, the next round offers the last 40.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void WriteStdout(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

// A message on stderr; a failure to write it is ignored, there is no one to
// tell.
void Complain(const std::string& line) {
  try {
    WriteAll(STDERR_FILENO, std::string(kProgram) + ": " + line + "\n");
  } catch (const OutputFailure&) {
  }
}

// "<number and table text>: <file>: <reason>".
std::string ErrorLine(int number, std::string_view file, const std::string& reason) {
  // A number without a table text is shown as the bare number, so the line keeps its three parts.
  const std::optional<std::string_view> text = LookupErrorText(number);
  return (text ? std::string(*text) : std::to_string(number)) + ": " + Printable(file) + ": " +
         reason;
}

SharedFile OpenForReading(const std::string& name) {
  OpenOptions options;
  options.access = Access::kRead;
  options.create = false;
  options.follow_links = true;  // only read
  return SharedFile::Open(name, options);
}

// The function returned holds a reference to `file`, so the file must outlive it; Show and Export
// keep theirs in a local until the rendering or export is over.
ReadAt ReaderOf(const SharedFile& file) {
  return [&file](uint64_t offset, char* buffer, size_t size) {
    return file.ReadAt(offset, buffer, size);
  };
}

int Show(const Command& command, const ViewerEnvironment& environment) {
  RenderOptions options;
  // Opened before anything is written, so a file that cannot be opened leaves standard output
  // empty.
  const SharedFile file = OpenForReading(command.file);
  if (command.action == Action::kHtml) {
    options.form = Form::kHtml;
    options.title = std::string(BaseName(file.path()));  // as on disk
  } else if (command.plain) {
    // --plain is tested before the terminal, so it gives plain text there too.
    options.form = Form::kPlainText;
  } else {
    options.form = environment.stdout_is_terminal ? Form::kTerminal : Form::kAnsiText;
  }
  options.colour = !environment.no_color;
  options.charset = environment.charset;
  RenderDisplay(ReaderOf(file), options, WriteStdout);
  return kExitNormal;
}

int Export(const Command& command, const ViewerEnvironment& environment) {
  ExportOptions options;
  // RunViewer calls this for kJson and kCsv only, so whatever is not CSV is JSON Lines.
  options.format = command.action == Action::kCsv ? ExportFormat::kCsv : ExportFormat::kJsonLines;
  options.include_blanked = command.all;
  options.threads = environment.threads;
  const SharedFile file = OpenForReading(command.file);
  // A line of a call takes about this many bytes in either form.
  constexpr uint64_t kLineEstimate = 256;
  // The division comes first and drops a partial record: 10 records and a half give 10 * 256 =
  // 2560 bytes.
  const bool reserved = ReserveOutput(STDOUT_FILENO, file.Size() / kRecordSize * kLineEstimate);
  uint64_t written = 0;
  const ExportResult result =
      ExportHistory(file.Size(), ReaderOf(file), options, [&written](std::string_view bytes) {
        WriteStdout(bytes);
        // Counted after the write has returned, so `written` holds only bytes that went out; the
        // release below needs this real length, not the estimate.
        written += bytes.size();
      });
  if (reserved) ReleaseOutputReserve(STDOUT_FILENO, written);
  // An incomplete record is only a warning: the whole records are exported and the exit status
  // stays normal.
  if (result.partial_bytes > 0) {
    Complain(Printable(command.file) + ": incomplete last record of " +
             std::to_string(result.partial_bytes) + " bytes skipped");
  }
  return kExitNormal;
}

std::string VersionText() {
  return std::string(kProgram) + " (Pellomar last-callers suite) " + std::string(SuiteVersion()) +
         "\nbuilt " + std::string(BuildDate()) + "\n";
}

}  // namespace

// `problem` is written only when nothing is returned, and must not be null then.
std::optional<Command> ParseCommand(const std::vector<std::string>& args, std::string* problem) {
  Command command;
  std::optional<std::string_view> action_option;
  std::vector<std::string> files;
  // --help and --version win over anything before a "--".
  for (const std::string& arg : args) {
    // What follows "--" is a file name, so "-- --help" shows a file called --help.
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      command.action = arg == "--version" ? Action::kVersion : Action::kHelp;
      return command;
    }
  }
  bool options_ended = false;
  for (const std::string& arg : args) {
    // A lone "-" and an empty argument are shorter than two characters and count as file names. So
    // does a second "--", since `options_ended` is tested first.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--plain") {
      command.plain = true;
    } else if (arg == "--all") {
      command.all = true;
    } else {
      bool known = false;
      for (const OptionName& option : kActionOptions) {
        if (arg != option.name) continue;
        known = true;
        // Repeating an option is harmless: "--json --json" passes, while "--json --csv" is refused
        // with both names in the message.
        if (action_option && *action_option != option.name) {
          *problem = std::string(*action_option) + " and " + arg + " do not go together";
          return std::nullopt;
        }
        // A view into the constant table, so it stays valid after the loop.
        action_option = option.name;
        command.action = option.action;
      }
      if (!known) {
        *problem = "unknown option '" + Printable(arg) + "'";
        return std::nullopt;
      }
    }
  }
  // The first rule broken is the one reported, so "--all" with no file complains about --all.
  // Reading `action_option` in the --plain message is sound: help and version have already
  // returned, so an action other than kShow was set together with it.
  const bool exporting = command.action == Action::kJson || command.action == Action::kCsv;
  if (command.plain && command.action != Action::kShow) {
    *problem = "--plain and " + std::string(*action_option) + " do not go together";
  } else if (command.all && !exporting) {
    *problem = "--all goes with --json or --csv";
  } else if (files.empty()) {
    *problem = "no file named";
  } else if (files.size() > 1) {
    *problem = "one file at a time";
  } else {
    command.file = files.front();
    return command;
  }
  return std::nullopt;
}

// The options listed here are kept by hand, so a change in ParseCommand needs one here too. The
// raw string ends at the first closing parenthesis followed by a double quote, a pair the text
// must not contain.
std::string UsageText() {
  return R"(Usage: pelview [--plain] FILE
       pelview --html FILE
       pelview --json [--all] HISTORY
       pelview --csv [--all] HISTORY
       pelview --help | --version

Shows a display file of the Pellomar last-callers suite (the bulletin, a
header or footer, any text with "@X" colour codes) as a caller's ANSI
terminal shows it, or exports a caller history (peltemp.all or a node's
peltemp.<node>) for other tools. Files are only read, sharing them with the
nodes that write them.

  FILE          on a terminal: 80 columns in colour, "@CLS@" clearing the
                screen; otherwise ANSI text for less -R, starting after the
                last "@CLS@"
  --plain       text only, without escape sequences
  --html        one HTML page in the DOS colours on standard output
  --json        the history as JSON Lines, one call per line, oldest first
  --csv         the history as CSV with a header row
  --all         with --json or --csv: blanked records too
  -h, --help    this text
  --version     the version and build

Environment:
  PEL_CHARSET   utf8, cp437 or ascii: how PC characters reach the terminal
                (otherwise UTF-8 when the locale's character set is UTF-8,
                else ASCII stand-ins)
  LC_ALL, LC_CTYPE, LANG
                the locale whose character set is used
  NO_COLOR      when set and not empty: no colours, only bold, reverse
                video and blink

Exit status: 0 done, 1 wrong command line, 2 a file could not be read or the
output could not be written.

See pelview(1).
)";
}

int RunViewer(const std::vector<std::string>& args, const ViewerEnvironment& environment) {
  std::string problem;
  const std::optional<Command> command = ParseCommand(args, &problem);
  if (!command) {
    Complain(problem + "; try 'pelview --help'");
    return kExitUsage;
  }
  try {
    switch (command->action) {
      case Action::kHelp:
        WriteStdout(UsageText());
        return kExitNormal;
      case Action::kVersion:
        WriteStdout(VersionText());
        return kExitNormal;
      case Action::kShow:
      case Action::kHtml:
        return Show(*command, environment);
      case Action::kJson:
      case Action::kCsv:
        return Export(*command, environment);
    }
  } catch (const PelError& error) {
    // Line breaks in the error's text become "?" as well, which keeps the message on one line.
    Complain(Printable(error.what()));
    return kExitError;
  } catch (const OutputFailure& failure) {
    Complain(ErrorLine(ErrorNumberForErrno(failure.err, "."), kStandardOutput,
                       std::strerror(failure.err)));
    return kExitError;
  } catch (const std::exception& failure) {  // out of memory, no thread to be had
    Complain(ErrorLine(kErrInternal, command->file, failure.what()));
    return kExitError;
  }
  // Every action named in the switch returns, so this is reached only by a value outside the enum.
  return kExitError;
}

}  // namespace pel::viewer
