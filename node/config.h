// The per-node configuration file: 27 items identified by position only, read
// the same way by PELLOG and PELMERGE; the command line that names it; and the
// configuration dump a DEBUG run shows instead of doing its work.
//
// Items 1-15 are whole lines; items 16-27 follow the item rules (blanks
// skipped, "quoted" text, unquoted text to the next comma or line end with
// trailing blanks dropped, numbers to the next blank, comma or line end).
// A file that ends before item 27 raises 62; a line or item longer than 32767
// characters raises 14. A number item that holds no number reads as 0.
//
// Beside the values the reader can tell what it saw (ConfigReading): each
// item's text as it stands in the file, the line it begins on and what came
// after it, so that the operator can be told how the file was read
// (config_notices.h) without a second reader with rules of its own.
#ifndef PEL_NODE_CONFIG_H_
#define PEL_NODE_CONFIG_H_

#include <array>
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace pel {

inline constexpr std::string_view kProductName = "Pellomar";
inline constexpr std::string_view kEditionWord = "Professional";
inline constexpr std::string_view kLoggerModule = "PelLogMain.Module";
inline constexpr std::string_view kMergeModule = "PelMerge.Module";
// The version as the screens show it: a blank, then the suite's version.
std::string ScreenVersionText();
// One short line shown after "Compiled: " in the dump.
std::string BannerText();

struct ConfigValues {
  std::string stat;                       // 1: whole first line
  std::string bbs_name;                   // 2: first 25 characters
  float password_fail_mark = 0;           // 3: numeric value
  std::string caller_file;                // 4: first 40 characters
  std::array<std::string, 6> colours;     // 5-10: Color1 .. Color6
  std::array<std::string, 5> excludes;    // 11-15: exclusion entries
  float unused16 = 0;                     // 16
  float check_for_abnorm_exit = 0;        // 17
  float peform_pel_daily = 0;             // 18
  float how_many_daily = 0;               // 19
  bool how_many_daily_is_number = false;  // 19 began with a number
  std::string locate_users_file;          // 20
  float log_zero_min_calls = 0;           // 21
  std::string header_file;                // 22
  std::string footer_file;                // 23
  std::string tcan_file_location;         // 24
  float error_log_switch = 0;             // 25: value of its first character
  std::string work_path;                  // 26
  std::string bulletin_file;              // 27
  // Never read from the file; empty in every run.
  std::string sysop, limit, line_value;
  float LimitNumber() const;  // numeric value of Limit's first 3
};

// What the reader saw of one item.
struct ItemSeen {
  // What followed the item on its line, blanks skipped.
  enum class After {
    kLineEnd,  // the line end (taken)
    kComma,    // a comma (taken)
    kMore,     // another character: it begins the next item
    kFileEnd,  // nothing: the file ended
  };
  // The item's characters as they stand: the whole line (items 1-15); a
  // number item's characters; a text item's without its quotes, an unquoted
  // one with its trailing blanks.
  std::string text;
  int line = 0;         // the line of the file it begins on, from 1
  bool quoted = false;  // a text item in double quotes
  bool closed = true;   // a quoted item found its closing quote
  After after = After::kLineEnd;
};

struct ConfigReading {
  std::string path;                // the file as it was opened
  std::array<ItemSeen, 27> items;  // items[n - 1] is item n
  int count = 0;                   // items read whole
  // The first text after item 27, which no program reads: up to 80
  // characters of it and its line (0: nothing follows).
  std::string text_after;
  int line_after = 0;
  const ItemSeen& item(int n) const { return items[static_cast<size_t>(n - 1)]; }
};

// The item's name as the dump and the error lines give it: "HowManyDaily",
// "BBS Name", "exclusion entry 2", "item 16".
std::string ItemName(int n);

// A switch is on only when it equals exactly 1.
inline bool IsOn(float value) { return value == 1.0f; }

// The command line as the programs use it: the command tail (cli.h) with its leading blanks
// removed and a-z in capitals, trailing blanks kept.
std::string UpperCommandLine(std::string_view raw_tail);

struct CommandParts {
  std::string config_name;  // before the last "/", empty without one
  std::string node_text;    // after the last "/"
};
CommandParts SplitCommandLine(std::string_view command_line);

// What a command line lacks for a run, for the hint on stderr: everything,
// a "/" between the configuration file and the node, the file before it, or
// the node after it (blanks and a final DEBUG aside); empty when it lacks
// nothing.
std::string MissingFromCommandLine(std::string_view command_line);

// Reads the 27 items (opened deny none, through RetryOnLock).
ConfigValues ReadConfigFile(std::string_view name);
// The same, item by item into *values: when the read fails, the items read
// before the failure are already there, so a handler can log with an
// ErrorLogSwitch and WorkPath that were read (the rest keep their defaults).
void ReadConfigFile(std::string_view name, ConfigValues* values);
// The same, telling in *reading what it saw, item by item as well.
void ReadConfigFile(std::string_view name, ConfigValues* values, ConfigReading* reading);

// The last five characters of the upper-cased command line are "DEBUG".
bool IsDebugRun(std::string_view command_line);

// Prints the dump on the screen at the cursor.
void ShowConfigDump(Screen& screen, const ConfigValues& values, std::string_view node_text,
                    std::string_view module_name);

}  // namespace pel

#endif  // PEL_NODE_CONFIG_H_
