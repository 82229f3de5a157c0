// The node journal: its slots, the previous version's journals, markers that
// name a history on every mount and never another one, and each call landing
// exactly once in each history whatever step a run ended at.
#include "history/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "history/history.h"
#include "history/rewrite.h"
#include "tests/support/holder.h"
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

HistoryIdentity IdentityOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  const HistoryIdentity id = IdentifyHistory(fd, path);
  close(fd);
  return id;
}

HistoryIdentity Lasting(uint64_t device, uint64_t inode, std::optional<uint32_t> generation,
                        std::optional<int64_t> birth) {
  HistoryIdentity id;
  id.device = device;
  id.inode = inode;
  id.lasting = true;
  id.generation = generation;
  id.birth_ns = birth;
  return id;
}

// As a marker of the previous version names a file.
HistoryIdentity Previous(uint64_t device, uint64_t inode) {
  HistoryIdentity id;
  id.device = device;
  id.inode = inode;
  return id;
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
  // What SettleAllHistory flushes before its append, by hand: a write of
  // `count` due calls at record `at` of peltemp.all as it is now.
  void Mark(int64_t at, uint64_t count = 1) {
    WriteFile(journal,
              ReadFile(journal) +
                  MarkerSlot({IdentityOf(all), static_cast<uint64_t>(at - 1) * 130, 0, count}));
  }
  // A run of `call` that ended after its append to peltemp.all (which held
  // `before`), its journal left with the call and the marker.
  void EndAfterAppend(const CallerRecord& before, const CallerRecord& call) {
    WriteFile(all, Bytes({before}));
    JournalCall(journal, call, true);
    SettleNodeHistory(journal, node);
    Mark(2);
    AppendRecord(all, Share::kDenyWrite, call);
  }
  // peltemp.all replaced by a copy holding `records`, as a program that
  // does not settle markers would leave it.
  void ReplaceAll(const std::string& records) {
    WriteFile(dir / "copy", records);
    ASSERT_EQ(rename((dir / "copy").c_str(), all.c_str()), 0);
  }
};

// Keeps the last record of the history.
class KeepLast : public RewritePolicy {
 public:
  std::optional<Range> Choose(const HistoryFile& h) override {
    const int64_t last = LastRecordOf(h.Length());
    return Range{last, last};
  }
  void Select(const RecordBlocks&, bool*) override {}
};

// Collects the notices of the code under test.
class NoticeLog : public ErrorHandler {
 public:
  void OnLockRefused(const PelError& refusal) override { throw refusal; }
  int Report(const PelError&) override { return 2; }
  void Notice(const PelError& problem) override { notices.push_back(problem.what()); }
  std::vector<std::string> notices;
};

TEST(JournalSlots, RoundTripAndDamage) {
  const CallerRecord a = Call("1", "ANN"), b = Call("1", "BOB"), c = Call("1", "CY");
  const JournalMarker m{Lasting(8, 123456, 77, 1700000000123456789), 1300, 1, 2};
  std::string bytes =
      EntrySlot({a, true}) + EntrySlot({b, false}) + EntrySlot({c, true, true}) + MarkerSlot(m);
  JournalContents contents = ParseJournal(bytes);
  ASSERT_EQ(contents.entries.size(), 3u);
  EXPECT_EQ(contents.entries[0].call, a);  // reserved bytes back to zeros
  EXPECT_TRUE(contents.entries[0].for_all);
  EXPECT_FALSE(contents.entries[1].for_all);
  EXPECT_TRUE(contents.entries[2].in_node_history);
  ASSERT_TRUE(contents.marker.has_value());
  EXPECT_EQ(*contents.marker, m);
  EXPECT_EQ(contents.DueForAll(), (std::vector<CallerRecord>{a, c}));
  EXPECT_EQ(contents.ForNodeHistory(), (std::vector<CallerRecord>{a, b}));

  // A slot cut short or changed fails its check sum and is ignored; so is a
  // trailing part of a slot. The last whole marker counts.
  std::string damaged = bytes;
  damaged[130 + 20] ^= 1;
  damaged += MarkerSlot({Lasting(8, 123456, std::nullopt, std::nullopt), 1300, 2, 0}) +
             std::string(60, 'x');
  contents = ParseJournal(damaged);
  ASSERT_EQ(contents.entries.size(), 2u);
  EXPECT_EQ(contents.entries[0].call, a);
  EXPECT_EQ(contents.marker->skip, 2u);
  EXPECT_EQ(contents.marker->count, 0u);
  EXPECT_FALSE(contents.marker->history.generation.has_value());

  // Among this version's slots a plain record is a write cut short.
  contents = ParseJournal(EntrySlot({a, true}) + std::string(b.view()));
  EXPECT_EQ(contents.entries.size(), 1u);
}

// The text of a marker slot.
std::string MarkerText(const std::string& slot) { return slot.substr(6, slot.find('\0', 6) - 6); }

// The previous version reads a marker's first five numbers (as below); a
// marker it wrote has nothing after them and names its file by device and
// inode.
TEST(JournalSlots, MarkersOfThisVersionAndThePreviousOne) {
  const std::string text =
      MarkerText(MarkerSlot({Lasting(8, 123456, 77, std::nullopt), 1300, 1, 2}));
  EXPECT_EQ(text, "8 123456 1300 1 2 L77/-");
  unsigned long long device = 0, inode = 0, offset = 0, skip = 0, count = 0;
  EXPECT_EQ(std::sscanf(text.c_str(), "%llu %llu %llu %llu %llu", &device, &inode, &offset, &skip,
                        &count),
            5);
  EXPECT_EQ(inode, 123456u);
  EXPECT_EQ(count, 2u);

  const std::string previous = MarkerSlot({Previous(8, 123456), 1300, 1, 2});
  EXPECT_EQ(MarkerText(previous), "8 123456 1300 1 2");
  const JournalContents contents = ParseJournal(previous);
  ASSERT_TRUE(contents.marker.has_value());
  EXPECT_FALSE(contents.marker->history.lasting);
  EXPECT_EQ(contents.marker->offset, 1300u);
}

TEST(HistoryIdentity, OneFileOnEveryMountAndNeverAnother) {
  struct Case {
    const char* what;
    HistoryIdentity marked, current;
    bool same;
  };
  const HistoryIdentity here = Lasting(44, 900, 5, 1000);
  const Case cases[] = {
      // clang-format off
      {"the same file through another mount", here, Lasting(45, 900, 5, 1000), true},
      {"another inode", here, Lasting(44, 901, 5, 1000), false},
      {"a reused inode, another generation", here, Lasting(44, 900, 6, 1000), false},
      {"a reused inode, born later", here, Lasting(44, 900, 5, 2000), false},
      {"a mount that knows neither number", here, Lasting(45, 900, std::nullopt, std::nullopt),
       true},
      {"a previous version's marker, same device", Previous(44, 900), here, true},
      {"a previous version's marker, other device", Previous(44, 900),
       Lasting(45, 900, 5, 1000), false},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_EQ(SameHistory(c.marked, c.current), c.same) << c.what;

  // On this machine's file systems: a file keeps its identity; one made
  // after it is gone never takes it over, whatever inode number it gets.
  ScratchDir dir;
  const std::string path = dir / "peltemp.all";
  WriteFile(path, "x");
  const HistoryIdentity first = IdentityOf(path);
  EXPECT_TRUE(SameHistory(first, IdentityOf(path)));
  bool reused = false;
  for (int i = 0; i < 50 && !reused; ++i) {
    WriteFile(dir / "copy", "y");
    ASSERT_EQ(rename((dir / "copy").c_str(), path.c_str()), 0);
    const HistoryIdentity later = IdentityOf(path);
    EXPECT_FALSE(SameHistory(first, later)) << "inode " << later.inode;
    reused = later.inode == first.inode;
  }
  std::cout << "[identity] inode number reused by a later file: " << (reused ? "yes" : "no")
            << std::endl;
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

// The previous version's pending file holds calls the node history has:
// converted whole before anything joins it, each reaches peltemp.all once,
// and none is appended to the node history again.
TEST(Journal, ThePreviousVersionsPendingCallsReachTheAllNodesHistoryOnce) {
  const CallerRecord x = Call("2", "X"), a = Call("1", "ANN"), b = Call("1", "BOB");
  struct Case {
    const char* what;
    std::string node_before;
    bool new_call;  // B is accepted in this run
  };
  const Case cases[] = {
      // clang-format off
      {"a new call joins the pending one", Bytes({a}), true},
      {"the node history holds a later call already", Bytes({a, b}), false},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node n;
    WriteFile(n.node, c.node_before);
    WriteFile(n.all, Bytes({x}));
    WriteFile(n.journal, Bytes({a}));
    if (c.new_call) {
      JournalCall(n.journal, b, true);
      const JournalContents contents = ParseJournal(ReadFile(n.journal));
      ASSERT_EQ(contents.entries.size(), 2u);
      EXPECT_TRUE(contents.entries[0].in_node_history);
      EXPECT_FALSE(contents.entries[1].in_node_history);
    }
    n.Settle();
    EXPECT_EQ(ReadFile(n.node), Bytes({a, b}));
    EXPECT_EQ(ReadFile(n.all), c.new_call ? Bytes({x, a, b}) : Bytes({x, a}));
    EXPECT_FALSE(FileExists(n.journal));
  }

  // A conversion cut short is done again; one that landed whole counts once.
  JournalContents contents = ParseJournal(Bytes({a, b}) + EntrySlot({a, true, true}));
  EXPECT_EQ(contents.unconverted, 2u);
  ASSERT_EQ(contents.entries.size(), 2u);
  EXPECT_EQ(contents.entries[1].call, b);
  contents = ParseJournal(Bytes({a, b}) + EntrySlot({a, true, true}) + EntrySlot({b, true, true}) +
                          EntrySlot({x, true}));
  EXPECT_EQ(contents.unconverted, 0u);
  ASSERT_EQ(contents.entries.size(), 3u);
  EXPECT_TRUE(contents.entries[1].in_node_history);
  EXPECT_FALSE(contents.entries[2].in_node_history);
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
    if (step >= kMarked) n.Mark(2);
    if (step == kAppended || step == kAppendedAndOthersAfter)
      AppendRecord(n.all, Share::kDenyWrite, a);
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

// The removal of a settled journal is not flushed, so a crash may bring the
// journal back as it was before the removal, until the node's next call
// (whose own journal takes the name). Settled again, it writes nothing:
// the node history still ends with its call, and its marker's call is where
// the marker says, or peltemp.all has been replaced since (a trim).
TEST(Journal, ASettledJournalThatComesBackWritesNothing) {
  const CallerRecord old = Call("2", "OLD"), a = Call("1", "ANN"), other = Call("3", "OTHER");
  for (const bool trimmed_since : {false, true}) {
    SCOPED_TRACE(trimmed_since ? "peltemp.all trimmed since" : "others appended since");
    Node n;
    n.EndAfterAppend(old, a);
    const std::string before_removal = ReadFile(n.journal);
    n.Settle();
    ASSERT_FALSE(FileExists(n.journal));
    if (trimmed_since) {
      n.ReplaceAll(Bytes({a}));
    } else {
      AppendRecord(n.all, Share::kDenyWrite, other);
    }
    const std::string all = ReadFile(n.all);

    WriteFile(n.journal, before_removal);
    n.Settle();
    EXPECT_EQ(ReadFile(n.node), Bytes({a}));
    EXPECT_EQ(ReadFile(n.all), all);
    EXPECT_FALSE(FileExists(n.journal));
  }
}

// A call recorded at once: with peltemp.all free, the call and the marker go
// to the journal together and both histories hold the call when it returns;
// with peltemp.all held, the call waits in the journal without a marker for
// SettleAllHistory. A call an earlier run left half settled goes first,
// once.
TEST(Journal, ACallRecordedAtOnceLandsOnceWhetherOrNotPeltempAllIsFree) {
  const CallerRecord old = Call("2", "OLD"), a = Call("1", "ANN"), b = Call("1", "BOB");
  struct Case {
    const char* what;
    bool held;
    bool earlier_call_marked;  // ANN journaled and marked, its append never made
  };
  const Case cases[] = {
      // clang-format off
      {"peltemp.all free", false, false},
      {"peltemp.all held by another node", true, false},
      {"an earlier call marked but not appended", false, true},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node n;
    WriteFile(n.all, Bytes({old}));
    if (c.earlier_call_marked) {
      JournalCall(n.journal, a, true);
      SettleNodeHistory(n.journal, n.node);
      n.Mark(2);
    }
    {
      std::optional<HistoryFile> holder;
      if (c.held) holder = HistoryFile::Open(n.all, Share::kDenyWrite);
      JournalAndSettle(n.journal, b, true, n.node, n.all);
    }
    const std::string node = c.earlier_call_marked ? Bytes({a, b}) : Bytes({b});
    EXPECT_EQ(ReadFile(n.node), node);
    if (c.held) {
      EXPECT_EQ(ReadFile(n.all), Bytes({old}));
      const JournalContents journal = ParseJournal(ReadFile(n.journal));
      ASSERT_EQ(journal.entries.size(), 1u);
      EXPECT_FALSE(journal.marker);
      SettleAllHistory(n.journal, n.all);
    }
    EXPECT_EQ(ReadFile(n.all), c.earlier_call_marked ? Bytes({old, a, b}) : Bytes({old, b}));
    EXPECT_EQ(ReadFile(n.node), node);
    EXPECT_FALSE(FileExists(n.journal));
  }
}

// A trim that replaces peltemp.all first settles the marker of a logger that
// ended during its append, so the logger's next run neither adds the call
// again (it landed) nor loses it (it did not).
TEST(Journal, AReplacementSettlesTheMarkersOfLoggersThatEnded) {
  const CallerRecord old = Call("2", "OLD"), a = Call("1", "ANN"), other = Call("3", "OTHER");
  for (bool landed : {true, false}) {
    SCOPED_TRACE(landed);
    Node n;
    WriteFile(n.all, Bytes({old}));
    JournalCall(n.journal, a, true);
    SettleNodeHistory(n.journal, n.node);
    n.Mark(2);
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

// A marker whose history was replaced without it being settled: the calls
// count as landed, so one the history held (and a trim then dropped, or a
// copy kept) is never added again.
TEST(Journal, AMarkerOfAReplacedHistoryNeverBringsItsCallBack) {
  const CallerRecord old = Call("2", "OLD"), a = Call("1", "ANN"), other = Call("3", "OTHER");
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "the copy kept the call" : "the trim dropped the call");
    Node n;
    n.EndAfterAppend(old, a);
    AppendRecord(n.all, Share::kDenyWrite, other);
    n.ReplaceAll(kept ? Bytes({a, other}) : Bytes({other}));

    n.Settle();
    EXPECT_EQ(ReadFile(n.all), kept ? Bytes({a, other}) : Bytes({other}));
    EXPECT_FALSE(FileExists(n.journal));
  }
}

// Another account's trim that may read a journal but not write it: it
// replaces the history only where the marked calls landed (the node then
// counts them as landed), and an edit in place only where they did not.
TEST(Journal, AMarkerThisAccountCannotSettleStandsInTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the journal must belong to another account";
  const CallerRecord old = Call("2", "OLD"), a = Call("1", "ANN"), other = Call("3", "OTHER");
  for (bool landed : {true, false}) {
    SCOPED_TRACE(landed ? "landed" : "not landed");
    Node n;
    chmod(n.dir.path().c_str(), 0777);
    WriteFile(n.all, Bytes({old}));
    chmod(n.all.c_str(), 0666);
    JournalCall(n.journal, a, true);
    SettleNodeHistory(n.journal, n.node);
    n.Mark(2);
    chmod(n.journal.c_str(), 0644);
    if (landed) AppendRecord(n.all, Share::kDenyWrite, a);
    AppendRecord(n.all, Share::kDenyWrite, other);

    const int code = RunInChild([&] {
      if (!DropPrivileges()) return 90;
      HistoryFile held = HistoryFile::Open(n.all, Share::kDenyWrite);
      const UnsettledAppends u = SettleUnfinishedAppends(held);
      held.Close();
      const int seen = (u.against_replacing ? 1 : 0) + (u.against_changing ? 2 : 0);
      KeepLast keep_last;
      try {
        return seen + (RewriteHistory(n.all, n.dir / "temppel.all", NameKind::kFixed, keep_last)
                           ? 10
                           : 20);
      } catch (const PelError& e) {
        return seen + (e.number() == kErrPathFileAccess ? 30 : 40);
      }
    });
    // Landed: nothing against a replacement, which happens; not landed: the
    // replacement is refused (75) and the history stays.
    EXPECT_EQ(code, landed ? 2 + 10 : 1 + 30);
    n.Settle();
    EXPECT_EQ(ReadFile(n.all), landed ? Bytes({other}) : Bytes({old, other, a}));
    EXPECT_FALSE(FileExists(n.journal));
  }
}

// Before a marker goes in, the journal takes the group and the permission
// bits of the history it names (never more), whatever the umask made it.
TEST(Journal, TheJournalCanBeSettledByEveryAccountThatMayWriteTheHistory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the history's group is another account's";
  struct Case {
    mode_t history_mode;
    mode_t journal_mode;
  };
  for (const Case c : {Case{0664, 0664}, Case{0640, 0640}, Case{06777, 0666}, Case{0600, 0600}}) {
    SCOPED_TRACE(c.history_mode);
    Node n;
    WriteFile(n.all, Bytes({Call("2", "OLD")}));
    ASSERT_EQ(chown(n.all.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(n.all.c_str(), c.history_mode), 0);
    const mode_t mask = umask(022);
    JournalCall(n.journal, Call("1", "ANN"), true);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(n.journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.journal_mode);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

// A planted sparse file named like a journal is passed over by the trims of
// every node (with a notice) and refused to its own node; memory stays small.
TEST(Journal, AFileTooLargeToBeAJournalIsNotRead) {
  Node n;
  WriteFile(n.all, Bytes({Call("2", "OLD"), Call("3", "OTHER")}));
  const std::string huge = n.dir / "pelpend.7";
  WriteFile(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), off_t{64} << 30), 0);
  NoticeLog log;
  ScopedErrorHandler installed(&log);
  KeepLast keep_last;
  EXPECT_TRUE(RewriteHistory(n.all, n.dir / "temppel.all", NameKind::kFixed, keep_last));
  EXPECT_EQ(ReadFile(n.all), Bytes({Call("3", "OTHER")}));
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_NE(log.notices[0].find("pelpend.7"), std::string::npos) << log.notices[0];
  EXPECT_EQ(ErrorNumberOf([&] { JournalCall(huge, Call("7", "ANN"), true); }), kErrPathFileAccess);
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
