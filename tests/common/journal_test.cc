// The node journal: its slots, and each call landing exactly once in each
// history whatever step a run ended at.
#include "common/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/history.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

CallerRecord Call(const std::string& node, const std::string& name) {
  CallerRecord r;
  r.SetField(Field::kNode, node);
  r.SetField(Field::kCallDate, "03-12-26");
  r.SetField(Field::kName, name);
  r.SetField(Field::kTimeOn, "09:15");
  r.SetField(Field::kCityState, "AKRON, OH");
  return r;
}

std::string Bytes(std::initializer_list<CallerRecord> calls) {
  std::string out;
  for (const CallerRecord& c : calls) out += c.view();
  return out;
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// A node folder: the journal, the node's history and peltemp.all.
struct Node {
  ScratchDir dir;
  std::string journal = dir / "pelpend.1";
  std::string node = dir / "peltemp.1";
  std::string all = dir / "peltemp.all";
  // The whole protocol of one run for `call`.
  void Record(const CallerRecord& call, bool for_all = true) {
    JournalCall(journal, call, for_all);
    SettleNodeHistory(journal, node);
    SettleAllHistory(journal, all);
  }
  void Settle() {
    SettleNodeHistory(journal, node);
    SettleAllHistory(journal, all);
  }
};

TEST(JournalSlots, RoundTripAndDamage) {
  const CallerRecord a = Call("1", "ANN"), b = Call("1", "BOB");
  const JournalMarker m{{8, 123456}, 1300, 1, 2};
  std::string bytes = EntrySlot({a, true}) + EntrySlot({b, false}) + MarkerSlot(m);
  JournalContents c = ParseJournal(bytes);
  ASSERT_EQ(c.entries.size(), 2u);
  EXPECT_EQ(c.entries[0].call, a);  // reserved bytes back to zeros
  EXPECT_TRUE(c.entries[0].for_all);
  EXPECT_FALSE(c.entries[1].for_all);
  ASSERT_TRUE(c.marker.has_value());
  EXPECT_EQ(*c.marker, m);
  EXPECT_EQ(c.DueForAll(), std::vector<CallerRecord>{a});

  // A slot cut short or changed fails its check sum and is ignored; so is a
  // trailing part of a slot. The last whole marker counts.
  std::string damaged = bytes;
  damaged[130 + 20] ^= 1;
  damaged += MarkerSlot({{8, 123456}, 1300, 2, 0}) + std::string(60, 'x');
  c = ParseJournal(damaged);
  ASSERT_EQ(c.entries.size(), 1u);
  EXPECT_EQ(c.entries[0].call, a);
  EXPECT_EQ(c.marker->skip, 2u);
  EXPECT_EQ(c.marker->count, 0u);

  // A journal an earlier version wrote: plain records, all due for peltemp.all.
  c = ParseJournal(Bytes({a, b}));
  ASSERT_EQ(c.entries.size(), 2u);
  EXPECT_TRUE(c.entries[1].for_all);
  EXPECT_FALSE(c.marker.has_value());
  // Among this version's slots a plain record is a write cut short.
  c = ParseJournal(EntrySlot({a, true}) + std::string(b.view()));
  EXPECT_EQ(c.entries.size(), 1u);
}

TEST(Journal, EachCallOnceInEachHistory) {
  Node n;
  const CallerRecord a = Call("1", "ANN"), b = Call("1", "BOB"), c = Call("1", "CY");
  n.Record(a);
  n.Record(b, false);  // accepted while PeformPelDaily was 0: node history only
  n.Record(c);
  EXPECT_EQ(ReadFile(n.node), Bytes({a, b, c}));
  EXPECT_EQ(ReadFile(n.all), Bytes({a, c}));
  EXPECT_FALSE(FileExists(n.journal));
  n.Settle();  // nothing left to do
  EXPECT_EQ(ReadFile(n.node), Bytes({a, b, c}));
  EXPECT_EQ(ReadFile(n.all), Bytes({a, c}));
}

// The run ended after each step in turn; the next run's settling makes up
// the rest, never twice.
TEST(Journal, ARunEndedAtAnyStepIsMadeUpByTheNext) {
  const CallerRecord old = Call("2", "OLD"), a = Call("1", "ANN"), other = Call("3", "OTHER");
  enum Step { kJournaled, kInNode, kMarked, kAppended, kAppendedAndOthersAfter, kCutShort };
  for (Step step : {kJournaled, kInNode, kMarked, kAppended, kAppendedAndOthersAfter, kCutShort}) {
    SCOPED_TRACE(step);
    Node n;
    WriteFile(n.all, Bytes({old}));
    JournalCall(n.journal, a, true);
    if (step >= kInNode) SettleNodeHistory(n.journal, n.node);
    if (step >= kMarked) {
      // What SettleAllHistory writes before the append, by hand.
      std::string journal = ReadFile(n.journal);
      journal += MarkerSlot({IdentityOf(n.all), 130, 0, 1});
      WriteFile(n.journal, journal);
    }
    if (step == kAppended || step == kAppendedAndOthersAfter) AppendRecord(n.all, Share::kDenyWrite, a);
    if (step == kAppendedAndOthersAfter) AppendRecord(n.all, Share::kDenyWrite, other);
    if (step == kCutShort) {
      // 80 bytes of the call landed; another node then appended after them.
      std::string all = ReadFile(n.all) + std::string(a.view().substr(0, 80));
      WriteFile(n.all, all);
      AppendRecord(n.all, Share::kDenyWrite, other);
    }

    n.Settle();
    EXPECT_EQ(ReadFile(n.node), Bytes({a}));
    const std::string expected = step == kAppendedAndOthersAfter || step == kCutShort
                                     ? Bytes({old, a, other})
                                     : Bytes({old, a});
    EXPECT_EQ(ReadFile(n.all), expected);
    EXPECT_FALSE(FileExists(n.journal));
  }
}

// A trim that replaces peltemp.all first settles the marker of a logger that
// ended during its append, so the logger's next run neither adds the call
// again (it landed) nor loses it (it did not).
TEST(Journal, AReplacementSettlesTheMarkersOfLoggersThatEnded) {
  class KeepLast : public RewritePolicy {
   public:
    std::optional<Range> Choose(const HistoryFile& h) override {
      const int64_t last = LastRecordOf(h.Length());
      return Range{last, last};
    }
    void Select(const RecordBlocks&, bool*) override {}
  };
  const CallerRecord old = Call("2", "OLD"), a = Call("1", "ANN"), other = Call("3", "OTHER");
  for (bool landed : {true, false}) {
    SCOPED_TRACE(landed);
    Node n;
    WriteFile(n.all, Bytes({old}));
    JournalCall(n.journal, a, true);
    SettleNodeHistory(n.journal, n.node);
    WriteFile(n.journal, ReadFile(n.journal) + MarkerSlot({IdentityOf(n.all), 130, 0, 1}));
    if (landed) AppendRecord(n.all, Share::kDenyWrite, a);
    AppendRecord(n.all, Share::kDenyWrite, other);

    KeepLast keep_last;
    ASSERT_TRUE(RewriteHistory(n.all, n.dir / "temppel.all", NameKind::kFixed, keep_last));
    const JournalContents contents = ParseJournal(ReadFile(n.journal));
    ASSERT_TRUE(contents.marker.has_value());
    EXPECT_EQ(contents.marker->count, 0u);
    EXPECT_EQ(contents.marker->skip, landed ? 1u : 0u);

    n.Settle();
    EXPECT_EQ(ReadFile(n.all), landed ? Bytes({other}) : Bytes({other, a}));
    EXPECT_FALSE(FileExists(n.journal));
  }
}

TEST(Journal, ALinkWhereTheJournalMustBeIsRefused) {
  Node n;
  WriteFile(n.dir / "target", "keep");
  ASSERT_EQ(symlink((n.dir / "target").c_str(), n.journal.c_str()), 0);
  EXPECT_EQ(ErrorNumberOf([&] { JournalCall(n.journal, Call("1", "ANN"), true); }),
            kErrPathFileAccess);
  EXPECT_EQ(ReadFile(n.dir / "target"), "keep");
  // Settling finds no journal to read; the histories are not touched.
  EXPECT_EQ(ErrorNumberOf([&] { n.Settle(); }), kErrPathFileAccess);
  EXPECT_FALSE(FileExists(n.all));
}

}  // namespace
}  // namespace pel::test
