// What the notices say about a configuration: which readings surprise, and
// nothing for a plain one.
#include "node/config_notices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "tests/support/config_file.h"
#include "tests/support/support.h"

namespace pel {
namespace {

using test::ConfigFile;
using Kind = ConfigNotice::Kind;

struct Read {
  ConfigValues values;
  ConfigReading reading;
};

// A PelError is swallowed, so a broken file yields a partly filled Read instead of ending the
// test; the case with the quote never closed depends on that.
Read ReadConfig(const std::string& text) {
  test::ScratchDir dir;
  test::WriteFile(dir / "pelcfg.1", text);
  Read read;
  try {
    // Out-parameters matter here: a returned value would be lost when the reader throws, while
    // these keep the items read before it.
    ReadConfigFile(dir / "pelcfg.1", &read.values, &read.reading);
  } catch (const PelError&) {
    // The notices speak of the items read before the failure.
  }
  return read;
}

struct Seen {
  Kind kind;
  int item;
  int line;
  bool operator==(const Seen&) const = default;
};
// googletest finds this by argument-dependent lookup when a comparison fails. The cast is needed
// because a scoped enum has no stream output of its own.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "kind " << static_cast<int>(s.kind) << " item " << s.item << " line " << s.line;
}

std::vector<Seen> NoticesOf(const std::string& text) {
  const Read read = ReadConfig(text);
  std::vector<Seen> seen;
  for (const ConfigNotice& n : ConfigNotices(read.values, read.reading)) {
    seen.push_back({n.kind, n.item, n.line});
  }
  return seen;
}

TEST(ConfigNoticesTest, SurprisingReadingsAndOnlyThose) {
  struct Case {
    const char* what;
    std::function<void(ConfigFile&)> change;
    std::vector<Seen> notices;
  };
  const Case cases[] = {
      // clang-format off
      {"the demo's configuration", [](ConfigFile&) {}, {}},
      {"plain numbers in every form",
       // clang-format on
       [](ConfigFile& c) {
         c.how_many_daily = " 12 ";
         c.unused16 = "1E2";
         c.log_zero_min_calls = "-.5";
         c.password_fail_mark = " 1 ";
         // A closing colon ends a path as well as a slash does, so no notice, unlike "data" below.
         c.work_path = "C:";
         // clang-format off
       },
       {}},
      {"items on one line, blanks around the commas",
       // clang-format on
       [](ConfigFile& c) {
         c.items_per_line = {12};
         c.separator = " , ";
         // clang-format off
       },
       {}},
      {"a letter O for a zero", [](ConfigFile& c) { c.how_many_daily = "1O"; },
       {{Kind::kNumberWithMore, 19, 19}}},
      {"text after the digits", [](ConfigFile& c) { c.check_for_abnorm_exit = "1abc"; },
       {{Kind::kNumberWithMore, 17, 17}}},
      {"two points", [](ConfigFile& c) { c.how_many_daily = "1..5"; },
       {{Kind::kNumberWithMore, 19, 19}}},
      {"no number", [](ConfigFile& c) { c.peform_pel_daily = "yes"; },
       {{Kind::kNoNumber, 18, 18}}},
      {"a switch of 2", [](ConfigFile& c) { c.peform_pel_daily = "2"; },
       {{Kind::kSwitchValue, 18, 18}}},
      {"an ErrorLogSwitch that is a word", [](ConfigFile& c) { c.error_log_switch = "ON"; },
       {{Kind::kSwitchValue, 25, 25}}},
      {"HowManyDaily split by a blank on its line",
       // clang-format on
       [](ConfigFile& c) {
         c.how_many_daily = "1";
         c.locate_users_file = "0";
         c.items_per_line = {1, 1, 1, 2};
         c.separator = " ";
         // clang-format off
       },
       {{Kind::kHowManySplit, 19, 19}}},
      {"a number followed by a word shifts every later item",
       [](ConfigFile& c) { c.how_many_daily = "10 calls"; },
       {{Kind::kItemsShifted, 19, 19},
        {Kind::kNoNumber, 21, 20},        // "USERS" is now item 21
        {Kind::kSwitchValue, 25, 24},     // "TCAN.LOG" is now item 25
        {Kind::kWorkPathSeparator, 26, 25},
        {Kind::kTextAfterItems, 27, 27}}},
      {"text after a closing quote", [](ConfigFile& c) { c.header_file = "\"HEAD\" .TXT"; },
       {{Kind::kItemsShifted, 22, 22}, {Kind::kSwitchValue, 25, 24},
        {Kind::kWorkPathSeparator, 26, 25}, {Kind::kTextAfterItems, 27, 27}}},
      {"WorkPath without a separator", [](ConfigFile& c) { c.work_path = "data"; },
       {{Kind::kWorkPathSeparator, 26, 26}}},
      {"texts beyond their width",
       // clang-format on
       [](ConfigFile& c) {
         // Each text is one character too long: the name keeps 25 characters, the caller file 40.
         c.bbs_name = std::string(26, 'B');
         c.caller_file = std::string(41, 'C');
         // clang-format off
       },
       {{Kind::kTextCut, 2, 2}, {Kind::kTextCut, 4, 4}}},
      {"an empty exclusion entry", [](ConfigFile& c) { c.excludes[3] = ""; },
       {{Kind::kEmptyExclusion, 14, 14}}},
      {"a quote never closed", [](ConfigFile& c) { c.bulletin_file = "\"LASTCALL.BBS"; },
       {{Kind::kQuoteNotClosed, 27, 27}}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigFile config;
    c.change(config);
    EXPECT_EQ(NoticesOf(config.Text()), c.notices) << config.Text();
  }
}

// What a notice says: the item, its text as it stands, what it does, how to
// write it; a run's warning leads with the file and the item.
TEST(ConfigNoticesTest, MessagesSayWhatWasReadWhatItDoesAndTheFix) {
  ConfigFile config;
  config.how_many_daily = "1O";
  // The escape character must come out as visible \x1B in the message, or printing the notice
  // would send a control sequence to the terminal.
  config.check_for_abnorm_exit = "1\x1b[2J";
  config.work_path = "data";
  const Read read = ReadConfig(config.Text());
  const std::vector<ConfigNotice> all = ConfigNotices(read.values, read.reading);
  // A wrong count stops the test here, before the indexing below can run past the end. The notices
  // come in item order, 17, 19, 26, not in the order set above.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].message,
            "CheckForAbnormExit \"1\\x1B[2J\" (line 17) holds more than a number: it reads as 1, "
            "so the switch is on; write the number alone");
  EXPECT_EQ(all[1].message,
            "HowManyDaily \"1O\" (line 19) holds more than a number: pelmerge stops with \"13 TYPE "
            "MisMatch\" before it changes any file, so the bulletin is not rebuilt and the history "
            "not trimmed; write the number alone (a letter O or l for a digit?)");
  EXPECT_EQ(all[2].message,
            "WorkPath \"data\" (line 26) does not end in \"/\": the file names are put right after "
            "it, so the histories are \"datapeltemp.all\" and the like, beside the folder \"data\" "
            "rather than in it; write \"data/\" (or \"\" for the folder the BBS runs in)");
  const std::string warning = RunWarningText(read.reading, all[2]);
  EXPECT_EQ(warning.substr(0, 1), "/");
  EXPECT_NE(warning.find("/pelcfg.1:26: WorkPath \"data\""), std::string::npos) << warning;

  // A run warns about these three kinds only.
  config = ConfigFile();
  config.how_many_daily = "1O";
  config.excludes[0] = "";
  // Thirty characters exceed the 25 kept, so this would give a notice, but like the empty
  // exclusion it must not become a run's warning.
  config.bbs_name = std::string(30, 'x');
  const Read other = ReadConfig(config.Text());
  const std::vector<ConfigNotice> warned = RunWarnings(other.values, other.reading);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].item, 19);
}

}  // namespace
}  // namespace pel
