/*
 * Reads the 27 configuration items by position and offers the command line and dump helpers that
 * go with them. The ReadConfigFile forms lead to one that clears the outputs and runs
 * ReadAllItems, which pulls the items from an ItemReader in file order. That reader only moves
 * forward, so the order and kind of the calls define the file format: an extra, missing or swapped
 * call shifts what later items receive. When a ConfigReading is given, its count is also the index
 * of the slot being filled.
 */
#include "node/config.h"

#include <initializer_list>

#include "base/cli.h"
#include "base/errors.h"
#include "base/strings.h"
#include "files/text_file.h"
#include "text/number_text.h"

namespace pel {
namespace {

// An item may be as long as a line.
constexpr size_t kMaxItemLength = 32767;
// How far past item 27 the reader looks for text that is not read, and how
// much of it it keeps.
constexpr int kLookPastLimit = 4096;
constexpr size_t kTextAfterKept = 80;

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

// The length is tested before the byte is added, so an item of exactly 32767 characters passes and
// one byte more raises 14.
void Append(std::string& item, int c) {
  if (item.size() >= kMaxItemLength)
    Raise(kErrOutOfStringSpace, "a configuration item longer than 32767 characters");
  item.push_back(static_cast<char>(c));
}

// Reads the items in order with their rules, counting lines, and tells what
// it saw when asked to.
class ItemReader {
 public:
  // The constructor of reader_ opens the file, so a failed open leaves the path in *seen unset and
  // no item counted.
  ItemReader(std::string_view name, ConfigReading* seen) : reader_(name), seen_(seen) {
    if (seen_ != nullptr) seen_->path = reader_.path();
  }

  // Items 1-15: a whole line.
  std::string Line() {
    ItemSeen& seen = Begin();
    std::string line;
    if (!reader_.ReadLine(&line)) {
      RaiseFor(kErrInputPastEnd, reader_.path(), "the file ends before item 27");
    }
    // ReadLine takes the line end without going through Get, so the line is counted here.
    NewLine();
    seen.text = line;
    Done();
    return line;
  }

  // Quoted text keeps commas, line ends and trailing blanks; unquoted text stops before a comma or
  // line end. Two blanks before a comma are dropped from the returned item but stay in seen.text.
  // An item with no characters before its comma is empty text, not an error.
  std::string Text() {
    ItemSeen& seen = BeginItem();
    std::string item;
    if (reader_.Peek() == '"') {
      Get();
      seen.quoted = true;
      // Taken as unclosed until the quote turns up, so a file that ends first leaves closed false.
      seen.closed = false;
      // Runs to the next quote; without one, to the end of the file.
      for (int c = Get(); c >= 0; c = Get()) {
        if (c == '"') {
          seen.closed = true;
          break;
        }
        Append(item, c);
      }
      seen.text = item;
    } else {
      // Peek is negative at the end of the file; without the first test the loop would go on
      // appending until the length limit raised 14.
      while (reader_.Peek() >= 0 && reader_.Peek() != ',' && !IsLineEnd(reader_.Peek())) {
        Append(item, Get());
      }
      seen.text = item;
      item = TrimBlanksRight(item);
    }
    FinishItem(seen);
    return item;
  }

  // A number item is decimal: "&H10" does not begin with a number.
  float Number(bool* holds_number = nullptr) {
    ItemSeen& seen = BeginItem();
    std::string item;
    // A blank ends a number, unlike unquoted text: "1 000" gives 1 here and leaves 000 on the line
    // for the next item.
    while (reader_.Peek() >= 0 && reader_.Peek() != ' ' && reader_.Peek() != ',' &&
           !IsLineEnd(reader_.Peek())) {
      Append(item, Get());
    }
    seen.text = item;
    FinishItem(seen);
    const bool number = BeginsWithNumber(item);
    if (holds_number != nullptr) *holds_number = number;
    return number ? NumericValue(item) : 0.0f;
  }

  // After item 27: the first text that follows, which is not read (only
  // looked for, a little way, when the caller asked what was seen).
  void LookPastLastItem() {
    if (seen_ == nullptr) return;
    try {
      // The bound keeps a long blank tail from being read through; text that starts beyond it goes
      // unreported, with line_after left at 0.
      for (int looked = 0; looked < kLookPastLimit && !AtEnd(); ++looked) {
        const int c = reader_.Peek();
        if (c != ' ' && c != '\t' && !IsLineEnd(c)) {
          seen_->line_after = line_;
          while (!AtEnd() && !IsLineEnd(reader_.Peek()) &&
                 seen_->text_after.size() < kTextAfterKept) {
            seen_->text_after.push_back(static_cast<char>(Get()));
          }
          return;
        }
        Get();
      }
    } catch (const PelError&) {
      // Only a look: the items were read.
    }
  }

 private:
  bool AtEnd() { return reader_.AtEnd(); }

  // A byte, counting the line ends among them (CR LF counts once).
  int Get() {
    const int c = reader_.Get();
    // CR counts at once and an LF right after it is passed over: CR LF adds one line, LF LF adds
    // two.
    if (c == '\r' || (c == '\n' && previous_ != '\r')) ++line_;
    previous_ = c;
    return c;
  }

  // For line ends the reader took by itself. previous_ becomes LF and not CR, so an LF that comes
  // next still counts as a line of its own.
  void NewLine() {
    ++line_;
    previous_ = '\n';
  }

  // Only spaces are skipped; a tab stays and becomes part of the item.
  void SkipBlanks() {
    while (reader_.Peek() == ' ') Get();
  }

  // Where the next item's sight goes (a scratch one when nobody asked).
  ItemSeen& Begin() {
    // The count test keeps the index inside the 27 slots. An item that fails halfway leaves a
    // partial entry in its slot, which count does not cover because Done was not reached.
    const bool told = seen_ != nullptr && seen_->count < static_cast<int>(seen_->items.size());
    ItemSeen& seen = told ? seen_->items[static_cast<size_t>(seen_->count)] : scratch_;
    seen = ItemSeen();
    seen.line = line_;
    return seen;
  }

  void Done() {
    if (seen_ != nullptr) ++seen_->count;
  }

  // Items 16-27 start here: the blanks before the item are skipped; a file
  // that has nothing more to give cannot supply the item.
  ItemSeen& BeginItem() {
    SkipBlanks();
    // Tested after the blanks, so a file with only spaces left also raises 62. An empty line does
    // not: its line end is still there to read, and the item comes out empty.
    if (AtEnd()) RaiseFor(kErrInputPastEnd, reader_.path(), "the file ends before item 27");
    return Begin();
  }

  // After an item: blanks up to a comma or line end, then one of them.
  void FinishItem(ItemSeen& seen) {
    SkipBlanks();
    // At most one separator is taken, so "5,,7" gives 5, an empty item and 7, and a comma at the
    // end of a line leaves an empty item before the next line.
    if (reader_.Peek() == ',') {
      Get();
      seen.after = ItemSeen::After::kComma;
    } else if (IsLineEnd(reader_.Peek())) {
      reader_.SkipLineEnd();
      NewLine();
      seen.after = ItemSeen::After::kLineEnd;
    } else {
      // Unquoted text stops only at a comma, a line end or the end of the file, so kMore comes
      // from a number ended by a blank or from text after a closing quote.
      seen.after = AtEnd() ? ItemSeen::After::kFileEnd : ItemSeen::After::kMore;
    }
    Done();
  }

  TextReader reader_;
  ConfigReading* seen_;
  ItemSeen scratch_;
  int line_ = 1;
  int previous_ = -1;
};

void ReadAllItems(std::string_view name, ConfigValues& v, ConfigReading* seen) {
  ItemReader reader(name, seen);
  v.stat = reader.Line();
  // Only the stored value is cut; the reading keeps the full line, from which ConfigNotices can
  // tell that something was lost.
  v.bbs_name = reader.Line().substr(0, 25);
  v.password_fail_mark = NumericValue(reader.Line());
  v.caller_file = reader.Line().substr(0, 40);
  // The array sizes place the items: six colours are items 5-10 and five exclusions items 11-15.
  // Resizing either array would move every item behind it.
  for (std::string& colour : v.colours) colour = reader.Line();
  for (std::string& exclude : v.excludes) exclude = reader.Line();
  v.unused16 = reader.Number();
  v.check_for_abnorm_exit = reader.Number();
  v.peform_pel_daily = reader.Number();
  // The flag tells a written 0 from text that merely reads as 0.
  v.how_many_daily = reader.Number(&v.how_many_daily_is_number);
  v.locate_users_file = reader.Text();
  v.log_zero_min_calls = reader.Number();
  v.header_file = reader.Text();
  v.footer_file = reader.Text();
  v.tcan_file_location = reader.Text();
  // Read as text so that a quoted value works too, then judged by one character: "1" and "10" both
  // give 1.
  v.error_log_switch = NumericValue(reader.Text().substr(0, 1));
  v.work_path = reader.Text();
  v.bulletin_file = reader.Text();
  reader.LookPastLastItem();
}

}  // namespace

std::string ScreenVersionText() {
  std::string text = " ";
  text += SuiteVersion();
  return text;
}

std::string BannerText() { return "Build " + std::string(BuildDate()); }

float ConfigValues::LimitNumber() const { return NumericValue(limit.substr(0, 3)); }

// Trailing blanks matter to IsDebugRun, which looks at the last five characters: with a blank
// after DEBUG it answers false.
std::string UpperCommandLine(std::string_view raw_tail) {
  return UpperCase(TrimBlanksLeft(raw_tail));
}

// The last slash divides, so the file's path may hold slashes: "CFG/A.CFG/2" gives "CFG/A.CFG" and
// "2". Nothing is trimmed here.
CommandParts SplitCommandLine(std::string_view command_line) {
  CommandParts parts;
  size_t slash = command_line.rfind('/');
  if (slash == std::string_view::npos) return parts;
  parts.config_name = std::string(command_line.substr(0, slash));
  parts.node_text = std::string(command_line.substr(slash + 1));
  return parts;
}

ConfigValues ReadConfigFile(std::string_view name) {
  ConfigValues values;
  ReadConfigFile(name, &values);
  return values;
}

void ReadConfigFile(std::string_view name, ConfigValues* values) {
  ReadConfigFile(name, values, nullptr);
}

void ReadConfigFile(std::string_view name, ConfigValues* values, ConfigReading* reading) {
  // The reader's open already waits through RetryOnLock when another
  // program's sharing mode refuses it; wrapping again would count a refusal
  // the handler gave up on a second time.
  *values = ConfigValues();
  // Begin indexes by count, so a reused object that was not cleared would have its new items sent
  // to the wrong slots or to the scratch one.
  if (reading != nullptr) *reading = ConfigReading();
  ReadAllItems(name, *values, reading);
}

std::string ItemName(int n) {
  static constexpr std::array<std::string_view, 27> kNames = {"Stat",
                                                              "BBS Name",
                                                              "PasswordFailMark",
                                                              "CallerFile",
                                                              "Color1",
                                                              "Color2",
                                                              "Color3",
                                                              "Color4",
                                                              "Color5",
                                                              "Color6",
                                                              "exclusion entry 1",
                                                              "exclusion entry 2",
                                                              "exclusion entry 3",
                                                              "exclusion entry 4",
                                                              "exclusion entry 5",
                                                              "item 16",
                                                              "CheckForAbnormExit",
                                                              "PeformPelDaily",
                                                              "HowManyDaily",
                                                              "LocateUsersFile",
                                                              "LogZeroMinCalls",
                                                              "HeaderFile",
                                                              "FooterFile",
                                                              "TCAN File Location",
                                                              "ErrorLogSwitch",
                                                              "WorkPath",
                                                              "BulletinFile"};
  // Keeps n - 1 inside the table; 28 gives "item 28".
  if (n < 1 || n > 27) return "item " + std::to_string(n);
  return std::string(kNames[static_cast<size_t>(n - 1)]);
}

std::string MissingFromCommandLine(std::string_view command_line) {
  if (TrimBlanksLeft(command_line).empty()) return "no configuration file and node given";
  const CommandParts parts = SplitCommandLine(command_line);
  // Looked for separately because SplitCommandLine returns two empty parts both without a slash
  // and for a lone "/".
  if (command_line.find('/') == std::string_view::npos) {
    return "no \"/\" between the configuration file and the node (CONFIGFILE/NODE)";
  }
  if (parts.config_name.empty()) return "no configuration file before the \"/\" (CONFIGFILE/NODE)";
  std::string node = TrimBlanksRight(TrimBlanksLeft(parts.node_text));
  // A final DEBUG is not part of the node: "3 DEBUG" leaves "3", while "DEBUG" alone leaves
  // nothing and is reported as a missing node.
  if (IsDebugRun(node)) node = TrimBlanksRight(node.substr(0, node.size() - 5));
  if (node.empty()) return "no node after the \"/\" (CONFIGFILE/NODE)";
  return {};
}

// The length is tested first because size() - 5 would wrap on a shorter text. Letter case does not
// matter and no separator is needed: "A.CFG/3debug" counts.
bool IsDebugRun(std::string_view command_line) {
  std::string upper = UpperCase(command_line);
  return upper.size() >= 5 && upper.compare(upper.size() - 5, 5, "DEBUG") == 0;
}

// Shows the values as the reader's rules left them, so long names appear cut. The node is printed
// as the number its text reads as, not as typed.
void ShowConfigDump(Screen& screen, const ConfigValues& values, std::string_view node_text,
                    std::string_view module_name) {
  auto line = [&](std::string_view text) { screen.PrintLine(text); };
  // Items on one line separated by print zones.
  auto zoned = [&](std::initializer_list<std::string> items) {
    bool first = true;
    for (const std::string& item : items) {
      if (!first) screen.NextZone();
      screen.Print(item);
      first = false;
    }
    screen.NewLine();
  };
  const auto& c = values.colours;
  const auto& x = values.excludes;

  line("Module: " + std::string(module_name) + " Version: " + ScreenVersionText());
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
