/*
 * Compares the values a node runs with against what the reader saw in the file and puts each
 * doubtful item into words for the operator. ConfigNotices walks the items in file order, handing
 * number items to NumberNotices and text left on a line to ShiftNotice, which append to one list.
 * Nothing here changes a value or raises an error of its own. RunWarnings keeps the kinds
 * WarnedAtEveryRun picks out, and RunWarningText turns one notice into a line of output.
 */
#include "node/config_notices.h"

#include <algorithm>
#include <array>

#include "base/errors.h"
#include "base/strings.h"
#include "text/number_text.h"

namespace pel {
namespace {

using Kind = ConfigNotice::Kind;
using After = ItemSeen::After;

constexpr int kHowManyDaily = 19;
// Item 25 is left out although it is read as a number: only its first character counts, so
// ConfigNotices judges it separately.
constexpr std::array<int, 6> kNumberItems = {3, 16, 17, 18, 19, 21};

bool IsSwitch(int item) { return item == 3 || item == 17 || item == 18; }

// "12", ".5", "-3": the number text without its leading blank.
std::string ValueText(float value) { return TrimBlanksLeft(NumberText(value)); }

// A text of the file as a notice quotes it: a long one by its start.
constexpr size_t kQuotedAtMost = 60;
// The dots are added after the quoted part, so a text of 61 characters shows its first 60 and then
// "...".
std::string Quoted(std::string_view text) {
  if (text.size() <= kQuotedAtMost) return QuotedSafely(text);
  return QuotedSafely(text.substr(0, kQuotedAtMost)) + "...";
}

// What a number item's value does, for the notices that say what it reads as.
std::string Consequence(int item, float value) {
  if (IsSwitch(item)) return IsOn(value) ? ", so the switch is on" : ", so the switch is off";
  if (item == 16) return "; no program uses it";
  if (item == 21) return "; only the dump shows it";
  return "";
}

constexpr std::string_view kHowManyStops =
    "pelmerge stops with \"13 TYPE MisMatch\" before it changes any file, so the bulletin is "
    "not rebuilt and the history not trimmed";

// Adds at most one notice, from the gravest case down: no number at all, a number with something
// behind it, then a clean number that a switch does not accept. With item 17, "ABC" is the first
// case, "1X" the second and "2" the third.
void NumberNotices(int item, const ItemSeen& seen, float value, std::vector<ConfigNotice>& out) {
  const std::string& text = seen.text;
  if (!BeginsWithNumber(text)) {
    std::string message = NamedItem(item, seen) + " holds no number: ";
    message += item == kHowManyDaily
                   ? std::string(kHowManyStops) + "; write the number of calls to keep"
                   : "it reads as 0" + Consequence(item, 0) + "; write a number";
    out.push_back({Kind::kNoNumber, item, seen.line, message});
    return;
  }
  if (!IsWhollyNumber(text)) {
    std::string message = NamedItem(item, seen) + " holds more than a number: ";
    message += item == kHowManyDaily ? std::string(kHowManyStops)
                                     : "it reads as " + ValueText(value) + Consequence(item, value);
    message += "; write the number alone";
    // One such letter anywhere in the text is enough for the hint, as in "1O".
    if (text.find_first_of("OolI") != std::string::npos) {
      message += " (a letter O or l for a digit?)";
    }
    out.push_back({Kind::kNumberWithMore, item, seen.line, message});
    return;
  }
  if (IsSwitch(item) && value != 0 && value != 1) {
    out.push_back({Kind::kSwitchValue, item, seen.line,
                   NamedItem(item, seen) + " reads as " + ValueText(value) +
                       ": a switch is on only when it is exactly 1, so it is off; write 1 or 0"});
  }
}

// The default stands for item 21, the one member of kNumberItems without a case; a new number item
// needs a case here or it would be judged by the wrong value.
float NumberValue(const ConfigValues& v, int item) {
  switch (item) {
    case 3: return v.password_fail_mark;
    case 16: return v.unused16;
    case 17: return v.check_for_abnorm_exit;
    case 18: return v.peform_pel_daily;
    case 19: return v.how_many_daily;
    default: return v.log_zero_min_calls;
  }
}

// Items 16-26 that a blank (or a closing quote) leaves with more text on
// their line: that text is read as the next item.
void ShiftNotice(const ConfigValues& values, int item, const ConfigReading& reading,
                 std::vector<ConfigNotice>& out) {
  const ItemSeen& seen = reading.item(item);
  // Item 27 has no next item to shift; text behind it is reported by ConfigNotices from
  // line_after.
  if (seen.after != After::kMore || item >= 27) return;
  // The next item may not have been read whole if the reading failed there; the message then
  // leaves its text out.
  const bool next_read = reading.count > item;
  const std::string next = next_read ? reading.item(item + 1).text : std::string();
  const std::string why = seen.quoted ? "text after a closing quote begins the next item"
                                      : "a blank ends a number item";
  const std::string becomes = next_read
                                  ? Quoted(next) + " becomes item " + std::to_string(item + 1) +
                                        " (" + ItemName(item + 1) + ")"
                                  : "that text becomes item " + std::to_string(item + 1);
  // A count written with a blank in it. For "1 000" item 19 reads as 1 and item 20 as "000"; the
  // digits are joined to "1000" and offered as the likely meaning. The suggestion is dropped when
  // the joined text is not wholly a number.
  if (item == kHowManyDaily && !next.empty() && next[0] >= '0' && next[0] <= '9') {
    std::string joined = seen.text;
    for (size_t i = 0; i < next.size() && next[i] >= '0' && next[i] <= '9'; ++i) joined += next[i];
    const int64_t kept = RoundHalfEven(values.how_many_daily);
    out.push_back({Kind::kHowManySplit, item, seen.line,
                   NamedItem(item, seen) + " is followed on its line by " + Quoted(next) +
                       " after a blank: it reads as " + ValueText(values.how_many_daily) +
                       ", so pelmerge trims peltemp.all to " + std::to_string(kept) +
                       (kept == 1 ? " record" : " records") + ", and " + becomes +
                       " and every later item is one off; write the number without blanks" +
                       (IsWhollyNumber(joined) ? " (" + joined + "?)" : std::string())});
    return;
  }
  out.push_back({Kind::kItemsShifted, item, seen.line,
                 "after " + NamedItem(item, seen) + " the line goes on" +
                     (next_read ? " with " + Quoted(next) : std::string()) + ": " + why + ", so " +
                     becomes +
                     " and every later item is one off; separate the items with commas or put "
                     "each on a line of its own"});
}

// An empty path passes because the file names then stand alone, in the folder the BBS runs in.
bool EndsInSeparator(std::string_view path) {
  if (path.empty() || path.back() == '/' || path.back() == '\\') return true;
  // A drive letter alone stands for that drive's folder.
  return path.size() == 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string NamedItem(int item, const ItemSeen& seen) {
  return ItemName(item) + " " + Quoted(seen.text) + " (line " + std::to_string(seen.line) + ")";
}

std::vector<ConfigNotice> ConfigNotices(const ConfigValues& values, const ConfigReading& reading) {
  std::vector<ConfigNotice> out;
  // Items beyond count hold defaults, not file content; without this test an exclusion that was
  // never reached would be reported as empty.
  auto read = [&](int item) { return reading.count >= item; };

  // Measured on the text of the file, since values.bbs_name is already cut to 25 characters and
  // could not show the loss.
  if (read(2) && reading.item(2).text.size() > 25) {
    const ItemSeen& seen = reading.item(2);
    out.push_back({Kind::kTextCut, 2, seen.line,
                   ItemName(2) + " (line " + std::to_string(seen.line) + ") is " +
                       std::to_string(seen.text.size()) +
                       " characters long: only its first 25 are kept, " + Quoted(values.bbs_name)});
  }
  if (read(3)) NumberNotices(3, reading.item(3), values.password_fail_mark, out);
  if (read(4) && reading.item(4).text.size() > 40) {
    const ItemSeen& seen = reading.item(4);
    out.push_back({Kind::kTextCut, 4, seen.line,
                   NamedItem(4, seen) + " is " + std::to_string(seen.text.size()) +
                       " characters long: only its first 40 are kept, so pellog reads " +
                       Quoted(values.caller_file) +
                       " followed by the node; give the caller log a shorter name (a relative "
                       "one, or a drive letter with PEL_DRIVE_X)"});
  }
  for (int item = 11; item <= 15 && read(item); ++item) {
    const ItemSeen& seen = reading.item(item);
    // A line holding only blanks is not empty and gets no notice here.
    if (!seen.text.empty()) continue;
    out.push_back({Kind::kEmptyExclusion, item, seen.line,
                   ItemName(item) + " (line " + std::to_string(seen.line) +
                       ") is empty: every caller's name begins with it, so pellog records no "
                       "call at all; fill an entry you do not need with a name no caller has"});
  }
  // One item can give several notices: "2 5" in item 17 is both a wrong switch value and a shift
  // of the items after it.
  for (int item = 16; item <= 27 && read(item); ++item) {
    const ItemSeen& seen = reading.item(item);
    if (std::find(kNumberItems.begin(), kNumberItems.end(), item) != kNumberItems.end()) {
      NumberNotices(item, seen, NumberValue(values, item), out);
    }
    if (item == 25 && !seen.text.empty() && seen.text[0] != '0' && seen.text[0] != '1') {
      out.push_back({Kind::kSwitchValue, item, seen.line,
                     NamedItem(item, seen) + " counts by its first character alone, " +
                         Quoted(seen.text.substr(0, 1)) +
                         ": the error logs stay off; write 1 to turn them on, 0 to leave them "
                         "off"});
    }
    // The trimmed value is tested, because that is what file names are put behind: "C:\PEL" would
    // give "C:\PELpeltemp.all".
    if (item == 26 && !EndsInSeparator(values.work_path)) {
      const std::string& wp = values.work_path;
      out.push_back({Kind::kWorkPathSeparator, item, seen.line,
                     NamedItem(item, seen) +
                         " does not end in \"/\": the file names are put right "
                         "after it, so the histories are " +
                         Quoted(wp + "peltemp.all") + " and the like, beside the folder " +
                         Quoted(wp) + " rather than in it; write " + Quoted(wp + "/") +
                         " (or \"\" for the folder the BBS runs in)"});
    }
    // Such an item is still counted as read, so when the reader then raises 62 for the item after
    // it, a partial reading can still explain why.
    if (seen.quoted && !seen.closed) {
      out.push_back({Kind::kQuoteNotClosed, item, seen.line,
                     ItemName(item) + " (line " + std::to_string(seen.line) +
                         ") opens a double quote that is never closed: the item runs to the end "
                         "of the file; close the quote"});
    }
    ShiftNotice(values, item, reading, out);
  }
  // Lines count from 1, so a line_after of 0 can only mean that nothing was found after item 27.
  if (read(27) && reading.line_after > 0) {
    out.push_back({Kind::kTextAfterItems, 27, reading.line_after,
                   "the file goes on after " + ItemName(27) + " (item 27) with " +
                       Quoted(reading.text_after) + " (line " + std::to_string(reading.line_after) +
                       "), which no program reads: unless it is a note of yours, an item before "
                       "it may have been split in two (a blank after a number, a comma in an "
                       "unquoted text) and every later item shifted; compare the items with "
                       "pelcfg(5)"});
  }
  return out;
}

// A kind not named here appears only in the full list from ConfigNotices; a new kind stays out of
// the run warnings until it is added.
bool WarnedAtEveryRun(ConfigNotice::Kind kind) {
  return kind == Kind::kNumberWithMore || kind == Kind::kWorkPathSeparator ||
         kind == Kind::kHowManySplit;
}

// Filters the full list rather than making its own checks, so both give the same wording and
// order.
std::vector<ConfigNotice> RunWarnings(const ConfigValues& values, const ConfigReading& reading) {
  std::vector<ConfigNotice> notices = ConfigNotices(values, reading);
  std::erase_if(notices, [](const ConfigNotice& n) { return !WarnedAtEveryRun(n.kind); });
  return notices;
}

std::string RunWarningText(const ConfigReading& reading, const ConfigNotice& notice) {
  return PathFromTheRoot(reading.path) + ":" + std::to_string(notice.item) + ": " + notice.message;
}

}  // namespace pel
