// The bulletin builder's guarantees: a failed run leaves the previous
// bulletin as it was; caller fields never form an "@" code; a fractional
// HowManyDaily keeps its rounded count of newest records; a HowManyDaily
// without a number stops the run before any file changes.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/support/bbs.h"
#include "tests/support/check.h"
#include "tests/support/proc.h"

namespace pel::test {
namespace {

constexpr std::string_view kOldBulletin = "@X00@CLS@Yesterday's callers\r\nNobody\r\n@XFF\r\n";

Outcome RunMerge(const Bbs& bbs) {
  return Execute(ProgramLaunch("pelmerge", {Bbs::NodeArgument("1")}, bbs.dir()));
}

// A node folder with a history of `records` fillers and an earlier bulletin.
Bbs MergeFolder(const std::string& dir, ConfigItems items, int records = 10) {
  Bbs bbs(dir, std::move(items));
  bbs.WriteNode("1");
  WriteFile(bbs.AllHistory(), Fillers(1, records));
  WriteFile(bbs.Bulletin(), kOldBulletin);
  return bbs;
}

// --- a failed run keeps the previous bulletin --------------------------------

struct FailedRun {
  const char* name;
  const char* missing;  // file removed from the folder, or nullptr
  bool full_disk;       // the bulletin's file system has no room left
  const char* screen;
  const char* log_text;  // in pelmerge.err, or nullptr
};
void PrintTo(const FailedRun& c, std::ostream* os) { *os << c.name; }

class FailedBulletin : public ::testing::TestWithParam<FailedRun> {};

TEST_P(FailedBulletin, LeavesThePreviousBulletinByteForByte) {
  const FailedRun& c = GetParam();
  ScratchDir dir("bulletin");
  std::optional<SmallTmpfs> fs;
  ConfigItems items;
  if (c.full_disk) {
    // The work folder and its error log stay on a disk with room; only the
    // bulletin is on the full one.
    fs.emplace(64 * 1024);
    if (fs->refused()) GTEST_SKIP() << "the account may not mount a small tmpfs: " << fs->error();
    ASSERT_TRUE(fs->ok()) << "the full-disk case cannot run here: " << fs->error();
    items.work_path = dir.path() + "/work/";
    items.bulletin_file = fs->path() + "/lastcall.bbs";
  }
  // A bulletin of 100 callers needs more blocks than the old one holds.
  Bbs bbs = MergeFolder(dir.path(), items, 100);
  if (c.missing) RemoveAll(bbs / c.missing);
  if (c.full_disk) WriteFile(fs->path() + "/filler", std::string(fs->FreeBytes(), 'F'));
  ASSERT_TRUE(!c.full_disk || fs->FreeBytes() == 0);

  const Outcome run = RunMerge(bbs);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find(c.screen), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(bbs.Bulletin()), kOldBulletin);
  EXPECT_FALSE(Exists(bbs.BulletinCopy())) << "the bulletin's copy was left behind";
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(1, 100)));
  if (c.log_text) {
    EXPECT_NE(ReadFile(bbs.Work("pelmerge.err")).find(c.log_text), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, FailedBulletin,
                         ::testing::Values(FailedRun{"MissingHeader", "header.txt", false,
                                                     "53 File NOT Found", "Error:  53"},
                                           FailedRun{"MissingFooter", "footer.txt", false,
                                                     "53 File NOT Found", "Error:  53"},
                                           FailedRun{"FullDisk", nullptr, true, "61 Disk Full",
                                                     "Error:  61"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- caller fields never form an "@" code -------------------------------------

// A record with "@" in every field the caller line shows, and the same
// record with each of those "@" as "?".
std::string RecordWith(char mark) {
  auto m = [mark](std::string text) {
    for (char& c : text) {
      if (c == '@') c = mark;
    }
    return text;
  };
  return RecordBytes({m("@1"), m("@3-1@-26"), m("@CLS@@X8FHACKED@BEEP@"), m("@9:10"), m("@5"),
                      m("@9600"), m("@1"), m("@2"), m("@3"), m("@16"), m("@BEEP@ TOWN")});
}

TEST(CallerFields, NeverFormAnAtCodeInTheBulletin) {
  ScratchDir with_at("at"), with_question("question");
  for (const auto& [dir, mark] : {std::pair{&with_at, '@'}, std::pair{&with_question, '?'}}) {
    Bbs bbs = MergeFolder(dir->path(), ConfigItems{}, 2);
    WriteFile(bbs.AllHistory(), Fillers(1, 2) + RecordWith(mark));
    ASSERT_EQ(RunMerge(bbs).status, 0);
  }
  Bbs at(with_at.path(), ConfigItems{});
  const std::string bulletin = ReadFile(at.Bulletin());
  // Each "@" of the fields is a "?": otherwise the bulletins are the same.
  EXPECT_EQ(bulletin, ReadFile(Bbs(with_question.path(), ConfigItems{}).Bulletin()));
  // The name in its column (18 characters after its colour code).
  EXPECT_NE(bulletin.find("@X0F?CLS??X8FHACKED?BE "), std::string::npos) << bulletin;
  // The operator's own codes are kept: header, footer, colours.
  EXPECT_NE(bulletin.find(kHeaderText), std::string::npos);
  EXPECT_NE(bulletin.find(kFooterText), std::string::npos);
  EXPECT_NE(bulletin.find("\r\n@X0B?1 "), std::string::npos) << "the node column's colour";
  // The record itself is not changed.
  EXPECT_TRUE(SameRecords(ReadFile(at.AllHistory()), Fillers(1, 2) + RecordWith('@')));
}

// --- a fractional HowManyDaily ------------------------------------------------

struct Fraction {
  const char* how_many;
  int first_kept;  // of records 1..10; 11 keeps none
};
void PrintTo(const Fraction& c, std::ostream* os) { *os << "HowManyDaily " << c.how_many; }

class FractionalHowMany : public ::testing::TestWithParam<Fraction> {};

TEST_P(FractionalHowMany, KeepsTheRoundedCountOfNewestRecords) {
  ScratchDir dir("fraction");
  ConfigItems items;
  items.how_many_daily = GetParam().how_many;
  Bbs bbs = MergeFolder(dir.path(), items);
  ASSERT_EQ(RunMerge(bbs).status, 0);
  const int first = GetParam().first_kept;
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), first <= 10 ? Fillers(first, 10) : ""));
}

INSTANTIATE_TEST_SUITE_P(Values, FractionalHowMany,
                         ::testing::Values(Fraction{"2.5", 9},   // a half: to the even 2
                                           Fraction{"2.6", 8},   // 3
                                           Fraction{"2.4", 9},   // 2
                                           Fraction{"3.5", 7},   // a half: to the even 4
                                           Fraction{"1.5", 9},   // a half: to the even 2
                                           Fraction{"0.5", 11},  // a half: to the even 0
                                           Fraction{"9.6", 1}),  // 10: all kept
                         [](const auto& info) {
                           std::string name = info.param.how_many;
                           name[1] = '_';
                           return "Keep" + name;
                         });

// --- a HowManyDaily that is not wholly a number --------------------------------
// Nothing at all, or a number with more after it (as far as the item runs):
// either stops the run before any file changes.

struct NoNumber {
  const char* name;
  const char* how_many;
};
void PrintTo(const NoNumber& c, std::ostream* os) {
  *os << "HowManyDaily \"" << c.how_many << "\"";
}

class HowManyWithoutNumber : public ::testing::TestWithParam<NoNumber> {};

TEST_P(HowManyWithoutNumber, EndsWithTypeMismatchBeforeAnyFileChanges) {
  ScratchDir dir("nonumber");
  ConfigItems items;
  items.how_many_daily = GetParam().how_many;
  Bbs bbs = MergeFolder(dir.path(), items);
  const Outcome run = RunMerge(bbs);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("13 TYPE MisMatch"), std::string::npos) << run.out;
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(1, 10)));
  EXPECT_EQ(ReadFile(bbs.Bulletin()), kOldBulletin);
  EXPECT_FALSE(Exists(bbs.BulletinCopy()));
  EXPECT_FALSE(Exists(bbs.Work("temppel.all")));
  EXPECT_NE(ReadFile(bbs.Work("pelmerge.err")).find("Error:  13"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Values, HowManyWithoutNumber,
                         ::testing::Values(NoNumber{"Empty", ""}, NoNumber{"Letters", "abc"},
                                           NoNumber{"HexadecimalForm", "&H10"},
                                           NoNumber{"LetterOForZero", "1O"},
                                           NoNumber{"LettersAfterDigits", "12abc"},
                                           NoNumber{"TwoPoints", "1..5"},
                                           NoNumber{"ExponentWithoutDigits", "1E"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Numbers in any of their forms keep their meaning: the newest that many.
TEST(HowManyWithoutNumber, WhollyNumbersKeepTheirMeaning) {
  const std::pair<const char*, int> cases[] = {{"5", 6},   {" 5 ", 6},   {"+5", 6},
                                               {"5E0", 6}, {"50E-1", 6}, {"1E2", 1}};
  for (const auto& [how_many, first_kept] : cases) {
    SCOPED_TRACE(how_many);
    ScratchDir dir("number");
    ConfigItems items;
    items.how_many_daily = how_many;
    Bbs bbs = MergeFolder(dir.path(), items);
    const Outcome run = RunMerge(bbs);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), Fillers(first_kept, 10)));
  }
}

TEST(HowManyWithoutNumber, AWrittenZeroStillKeepsNone) {
  ScratchDir dir("zero");
  ConfigItems items;
  items.how_many_daily = "0";
  Bbs bbs = MergeFolder(dir.path(), items);
  ASSERT_EQ(RunMerge(bbs).status, 0);
  EXPECT_TRUE(SameRecords(ReadFile(bbs.AllHistory()), ""));
}

}  // namespace
}  // namespace pel::test
