// What a configuration holds that reads otherwise than it looks: a number
// item with more than a number, an item a blank splits from the next, a
// WorkPath without a separator, a text cut at its width, and the like. Each
// notice says what was read, what the programs will do with it and how to
// write it instead. The reading rules themselves stay as they are (stored
// configurations rely on them): the notices only tell.
//
// pellog and pelmerge warn on stderr about the kinds WarnedAtEveryRun names;
// pelcheck reports every kind.
#ifndef PEL_NODE_CONFIG_NOTICES_H_
#define PEL_NODE_CONFIG_NOTICES_H_

#include <string>
#include <string_view>
#include <vector>

#include "node/config.h"

namespace pel {

struct ConfigNotice {
  enum class Kind {
    kNumberWithMore,     // a number item holds more than a number ("1O", "12abc")
    kNoNumber,           // a number item holds no number: it reads as 0
    kItemsShifted,       // blanks and more text after an item: that text is the next item
    kHowManySplit,       // HowManyDaily followed on its line, after blanks, by a digit
    kWorkPathSeparator,  // WorkPath neither empty nor ending in a separator
    kTextCut,            // BBS Name beyond 25 characters, CallerFile beyond 40
    kSwitchValue,        // a switch that reads as neither 0 nor 1
    kEmptyExclusion,     // an empty exclusion entry: every caller excluded
    kQuoteNotClosed,     // a quoted item runs to the end of the file
    kTextAfterItems,     // text after item 27, which nothing reads
  };
  Kind kind;
  int item = 0;  // the item it concerns (1-27)
  int line = 0;  // the line of the file that item begins on
  std::string message;
};

// The notices about the items `reading` holds (all 27, or those read before
// a failure), in item order.
std::vector<ConfigNotice> ConfigNotices(const ConfigValues& values, const ConfigReading& reading);

// How a notice names an item: its name, its text as it stands (a long one
// by its start, safely quoted) and its line: HowManyDaily "1O" (line 19).
std::string NamedItem(int item, const ItemSeen& seen);

// The kinds the node programs warn about at every run.
bool WarnedAtEveryRun(ConfigNotice::Kind kind);

// "<file>:<item>: <message>", the file from the root: what a run writes
// after "warning: ".
std::string RunWarningText(const ConfigReading& reading, const ConfigNotice& notice);

// The notices a run warns about, in item order.
std::vector<ConfigNotice> RunWarnings(const ConfigValues& values, const ConfigReading& reading);

}  // namespace pel

#endif  // PEL_NODE_CONFIG_NOTICES_H_
