/*
 * Reads the configuration by position, splits the command line that names it, and prints the
 * values as a dump. The item helpers share one TextReader, and its position is all that links one
 * item to the next, so the order of calls in ReadAllItems is the file format. Errors leave as
 * exceptions, and the fields filled before one stay filled in the caller's object.
 */
#include "common/config.h"

#include <initializer_list>

#include "common/cli.h"
#include "common/errors.h"
#include "common/number_text.h"
#include "common/strings.h"
#include "common/text_file.h"

namespace pel {
namespace {

// An item may be as long as a line.
constexpr size_t kMaxItemLength = 32767;

std::string ReadWholeLine(TextReader& reader) {
  std::string line;
  if (!reader.ReadLine(&line)) RaiseFor(kErrInputPastEnd, reader.path(), "the file ends before item 27");
  return line;
}

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

void Append(std::string& item, int c) {
  // Tested before the byte is added: an item of exactly 32767 characters passes and one more
  // raises. This also bounds a quoted item whose closing quote never comes.
  if (item.size() >= kMaxItemLength) Raise(kErrOutOfStringSpace, "a configuration item longer than 32767 characters");
  item.push_back(static_cast<char>(c));
}

void SkipBlanks(TextReader& reader) {
  while (reader.Peek() == ' ') reader.Get();
}

// After an item: blanks up to a comma or line end, then one of them.
void FinishItem(TextReader& reader) {
  // At most one separator is taken. After the 5 in "5 , 7" the blank and comma go; in "5 7" only
  // the blank goes, and 7 is the next item. In "5,,7" the second comma ends an empty item.
  SkipBlanks(reader);
  if (reader.Peek() == ',') {
    reader.Get();
  } else if (IsLineEnd(reader.Peek())) {
    reader.SkipLineEnd();
  }
}

// Starts an item: the blanks before it are skipped; a file that has nothing
// more to give cannot supply the item.
void BeginItem(TextReader& reader) {
  SkipBlanks(reader);
  // Only the end of the file raises. A line end here is accepted and gives an empty item, which
  // reads as "" or 0.
  if (reader.AtEnd()) RaiseFor(kErrInputPastEnd, reader.path(), "the file ends before item 27");
}

std::string ReadTextItem(TextReader& reader) {
  BeginItem(reader);
  std::string item;
  // Commas, line ends and trailing blanks survive inside quotes, as the trim is for unquoted text
  // only. A quote opens an item only as its first character: ab"c keeps it.
  if (reader.Peek() == '"') {
    reader.Get();
    // Runs to the next quote; without one, to the end of the file.
    for (int c = reader.Get(); c >= 0 && c != '"'; c = reader.Get()) Append(item, c);
  } else {
    while (reader.Peek() >= 0 && reader.Peek() != ',' && !IsLineEnd(reader.Peek())) {
      Append(item, reader.Get());
    }
    item = TrimBlanksRight(item);
  }
  FinishItem(reader);
  return item;
}

float ReadNumberItem(TextReader& reader, bool* holds_number = nullptr) {
  BeginItem(reader);
  std::string item;
  while (reader.Peek() >= 0 && reader.Peek() != ' ' && reader.Peek() != ',' &&
         !IsLineEnd(reader.Peek())) {
    Append(item, reader.Get());
  }
  FinishItem(reader);
  // A number item is decimal: "&H10" does not begin with a number.
  const bool number = BeginsWithNumber(item);
  // Lets the caller tell a written 0 from text that merely reads as 0.
  if (holds_number != nullptr) *holds_number = number;
  return number ? NumericValue(item) : 0.0f;
}

// Takes 4 + 6 + 5 = 15 whole lines, then 12 items, 27 in all. Adding, dropping or moving one read
// shifts the value of every item after it.
void ReadAllItems(std::string_view name, ConfigValues& v) {
  TextReader reader(name);
  v.stat = ReadWholeLine(reader);
  v.bbs_name = ReadWholeLine(reader).substr(0, 25);
  v.password_fail_mark = NumericValue(ReadWholeLine(reader));
  v.caller_file = ReadWholeLine(reader).substr(0, 40);
  for (std::string& color : v.colors) color = ReadWholeLine(reader);
  for (std::string& exclude : v.excludes) exclude = ReadWholeLine(reader);
  // This item must be read even if its value is not wanted, or item 17 would receive it.
  v.unused16 = ReadNumberItem(reader);
  v.check_for_abnorm_exit = ReadNumberItem(reader);
  v.peform_pel_daily = ReadNumberItem(reader);
  v.how_many_daily = ReadNumberItem(reader, &v.how_many_daily_is_number);
  v.locate_users_file = ReadTextItem(reader);
  v.log_zero_min_calls = ReadNumberItem(reader);
  v.header_file = ReadTextItem(reader);
  v.footer_file = ReadTextItem(reader);
  v.tcan_file_location = ReadTextItem(reader);
  // Read as text so that only the first character counts: "10" gives 1.
  v.error_log_switch = NumericValue(ReadTextItem(reader).substr(0, 1));
  v.work_path = ReadTextItem(reader);
  v.bulletin_file = ReadTextItem(reader);
}

}  // namespace

std::string VersionText() {
  std::string text = " ";
  text += SuiteVersion();
  return text;
}

std::string BannerText() { return "Build " + std::string(BuildDate()); }

// Characters past the third are dropped, so "1234" counts as 123. An empty limit is allowed, since
// substr from 0 does not throw.
float ConfigValues::LimitNumber() const { return NumericValue(limit.substr(0, 3)); }

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  return tail;
}

std::string UpperCommandLine(std::string_view raw_tail) {
  return UpperCase(TrimBlanksLeft(raw_tail));
}

CommandParts SplitCommandLine(std::string_view command_line) {
  CommandParts parts;
  // The last slash splits, so the name may hold slashes itself: "/BBS/PEL.CFG/2" gives
  // "/BBS/PEL.CFG" and "2". Without a slash both parts stay empty.
  size_t slash = command_line.rfind('/');
  if (slash == std::string_view::npos) return parts;
  parts.config_name = std::string(command_line.substr(0, slash));
  parts.node_text = std::string(command_line.substr(slash + 1));
  return parts;
}

ConfigValues ReadConfigFile(std::string_view name) {
  ConfigValues values;
  // If this throws, the items read so far are lost with the local object; callers that need them
  // use the other overload.
  ReadConfigFile(name, &values);
  return values;
}

void ReadConfigFile(std::string_view name, ConfigValues* values) {
  // The reader's open already waits through RetryOnLock when another
  // program's sharing mode refuses it; wrapping again would count a refusal
  // the handler gave up on a second time.
  *values = ConfigValues();
  // The reset above keeps values of an earlier read from surviving in a reused object when this
  // one fails partway.
  ReadAllItems(name, *values);
}

bool IsDebugRun(std::string_view command_line) {
  std::string upper = UpperCase(command_line);
  // The size test must come first: for a shorter text size() - 5 would wrap to a huge position and
  // compare would throw. A trailing blank defeats the match.
  return upper.size() >= 5 && upper.compare(upper.size() - 5, 5, "DEBUG") == 0;
}

void ShowConfigDump(Screen& screen, const ConfigValues& values, std::string_view node_text,
                    std::string_view module_name) {
  auto line = [&](std::string_view text) { screen.PrintLine(text); };
  // Items on one line separated by print zones.
  auto zoned = [&](std::initializer_list<std::string> items) {
    bool first = true;
    for (const std::string& item : items) {
      // The zone step goes between items only, so the first starts at the left and none follows
      // the last.
      if (!first) screen.NextZone();
      screen.Print(item);
      first = false;
    }
    screen.NewLine();
  };
  const auto& c = values.colors;
  const auto& x = values.excludes;

  line("Module: " + std::string(module_name) + " Version: " + VersionText());
  line("Stat: " + values.stat);
  line("");
  line("Compiled: " + BannerText());
  zoned({"BBS Name: " + values.bbs_name, "Node: " + NumberText(NumericValue(node_text))});
  line("SysOp: " + values.sysop);
  line("");
  line("Limit: " + values.limit);
  line("CallerFile: " + values.caller_file);
  line("");
  zoned({"Color1: " + c[0], "Color2: " + c[1], "Color3: " + c[2]});
  zoned({"Color4: " + c[3], "Color5: " + c[4], "Color6: " + c[5]});
  line("");
  zoned({"Exclude1: " + x[0], "Exclude1: " + x[1]});
  zoned({"Exlcude2: " + x[2], "Exclude3: " + x[3]});
  line("Exclude4: " + x[4]);
  line("");
  zoned({"CheckForAbnormExit: " + NumberPrintForm(values.check_for_abnorm_exit),
         "LineValue: " + values.line_value});
  zoned({"PeformPelDaily: " + NumberPrintForm(values.peform_pel_daily),
         "HowManyDaily: " + NumberPrintForm(values.how_many_daily)});
  line("LocateUsersFile: " + values.locate_users_file);
  line("LogZeroMinCalls: " + NumberPrintForm(values.log_zero_min_calls));
  line("TCAN File Location: " + values.tcan_file_location);
}

}  // namespace pel
