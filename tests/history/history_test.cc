// The history layer: counting, reads past the end, appends that leave whole
// records, the block reader, and the one replacement pass.
#include "history/history.h"
#include "history/rewrite.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

TEST(HistoryCounting, BrokenLastRecordsRoundOnce) {
  struct Case {
    uint64_t length;
    int64_t last;    // the newest record loops read
    int64_t append;  // where an append writes
  };
  const Case cases[] = {
      {0, 0, 1},           {64, 0, 1},           {65, 0, 2},  // .5 to even: 0; 1.5 to even: 2
      {66, 1, 2},          {129, 1, 2},          {130, 1, 2},
      {195, 2, 2},         {130 * 2 + 65, 2, 4},  // 2.5 -> 2, 3.5 -> 4
      {130 * 3 + 7, 3, 4}, {130 * 4, 4, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastRecordOf(c.length), c.last) << c.length;
    EXPECT_EQ(AppendRecordOf(c.length), c.append) << c.length;
    EXPECT_FLOAT_EQ(RecordCountOf(c.length), static_cast<float>(c.length / 130.0)) << c.length;
  }
}

// An append lands whole at the end and leaves a file of whole records: a
// broken last record the count keeps is filled up with blanks, one it drops
// is written over; nothing before it changes.
TEST(HistoryFile, AppendsLeaveWholeRecords) {
  struct Case {
    size_t broken;  // bytes of a broken record after two whole ones
    bool kept;
  };
  for (const Case& c :
       {Case{0, false}, Case{7, false}, Case{64, false}, Case{65, true},  // 3.5 rounds to 4

        Case{66, true}, Case{129, true}}) {
    ScratchDir dir;
    const std::string broken = NumberedRecord(3).substr(0, c.broken);
    WriteFile(dir / "peltemp.1", NumberedRecords(1, 2) + broken);
    HistoryFile f = HistoryFile::Open(dir / "PELTEMP.1", Share::kDenyNone);
    const int64_t at = f.Append(NumberedRecord(9) + NumberedRecord(10));
    f.Close();
    const std::string expected = NumberedRecords(1, 2) +
                                 (c.kept ? broken + std::string(130 - c.broken, ' ') : "") +
                                 NumberedRecord(9) + NumberedRecord(10);
    EXPECT_EQ(ReadFile(dir / "peltemp.1"), expected) << c.broken;
    EXPECT_EQ(at, c.kept ? 4 : 3) << c.broken;
  }
}

TEST(HistoryFile, ReadsPastTheEndAndBadNumbers) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", NumberedRecord(1) + "xyz");
  HistoryFile f = HistoryFile::Open(dir / "peltemp.all", Share::kDenyWrite);
  EXPECT_EQ(f.Read(1).view(), NumberedRecord(1));
  EXPECT_EQ(f.Read(2).view(), "xyz" + std::string(127, ' '));
  EXPECT_EQ(f.Read(3).view(), std::string(130, ' '));
  EXPECT_EQ(f.Read(INT64_MAX).view(), std::string(130, ' '));
  for (int64_t n : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
    EXPECT_EQ(ErrorNumberOf([&] { f.Read(n); }), kErrBadRecordNumber) << n;
    EXPECT_EQ(ErrorNumberOf([&] { f.Write(n, CallerRecord()); }), kErrBadRecordNumber) << n;
  }
  EXPECT_EQ(f.Length(), 133u);
  EXPECT_FALSE(ReadLastRecord(dir / "none.1", Share::kDenyNone).has_value());
  EXPECT_TRUE(FileExists(dir / "none.1"));  // opening creates it empty
  EXPECT_EQ(ErrorNumberOf([&] { HistoryFile::Open(dir / "nodir/peltemp.all", Share::kDenyWrite); }),
            kErrPathNotFound);
  EXPECT_EQ(ErrorNumberOf([&] { HistoryFile::OpenForReading(dir / "peltemp.9"); }),
            kErrFileNotFound);
}

TEST(HistoryFile, ReservedBytesSurviveReadAndRewrite) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", NumberedRecords(1, 2));
  HistoryFile f = HistoryFile::Open(dir / "PELTEMP.ALL", Share::kDenyWrite);
  CallerRecord r = f.Read(2);
  r.SetField(Field::kName, "EDITED");
  f.Write(2, r);
  f.Close();
  const std::string now = ReadFile(dir / "peltemp.all");
  EXPECT_EQ(now.substr(130 + 101), NumberedRecord(2).substr(101));
  EXPECT_EQ(now.substr(130 + 12, 6), "EDITED");
}

TEST(RecordBlocks, WalksEitherWayInBlocks) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", NumberedRecords(1, 7) + NumberedRecord(8).substr(0, 100));
  HistoryFile f = HistoryFile::Open(dir / "peltemp.all", Share::kDenyWrite);
  const int64_t last = LastRecordOf(f.Length());
  ASSERT_EQ(last, 8);
  for (auto direction :
       {RecordBlocks::Direction::kForwards, RecordBlocks::Direction::kNewestFirst}) {
    RecordBlocks blocks(f, 2, last, direction, 3);
    std::vector<int64_t> firsts;
    std::string seen;
    while (blocks.Next()) {
      firsts.push_back(blocks.first());
      std::string block(blocks.bytes(), blocks.count() * kRecordSize);
      seen = direction == RecordBlocks::Direction::kForwards ? seen + block : block + seen;
    }
    const std::vector<int64_t> expected = direction == RecordBlocks::Direction::kForwards
                                              ? std::vector<int64_t>{2, 5, 8}
                                              : std::vector<int64_t>{6, 3, 2};
    EXPECT_EQ(firsts, expected);
    EXPECT_EQ(seen,
              NumberedRecords(2, 7) + NumberedRecord(8).substr(0, 100) + std::string(30, ' '));
  }
  RecordBlocks none(f, 1, 0, RecordBlocks::Direction::kForwards);
  EXPECT_FALSE(none.Next());
}

// A block is written out while the next one is looked at: its bytes must
// outlive one more Next, mapped or read into a buffer (the broken record and
// the records past the end).
TEST(RecordBlocks, ABlockStaysValidUntilTheSecondNextAfterIt) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", NumberedRecords(1, 7) + NumberedRecord(8).substr(0, 100));
  HistoryFile f = HistoryFile::Open(dir / "peltemp.all", Share::kDenyWrite);
  for (auto direction :
       {RecordBlocks::Direction::kForwards, RecordBlocks::Direction::kNewestFirst}) {
    RecordBlocks blocks(f, 1, 12, direction, 2);
    const char* before = nullptr;
    std::string before_bytes;
    int walked = 0;
    while (blocks.Next()) {
      if (before != nullptr) {
        EXPECT_EQ(std::string(before, 2 * kRecordSize), before_bytes) << "block " << walked;
      }
      before = blocks.bytes();
      before_bytes.assign(blocks.bytes(), blocks.count() * kRecordSize);
      ++walked;
    }
    EXPECT_EQ(walked, 6);
  }
}

// Keeps records [first, last] of the history, the chosen ones only.
class Keep : public RewritePolicy {
 public:
  Keep(int64_t first, int64_t last, bool choose = true)
      : first_(first), last_(last), choose_(choose) {}
  std::optional<Range> Choose(const HistoryFile&) override {
    if (!choose_) return std::nullopt;
    return Range{first_, last_};
  }
  void Select(const RecordBlocks& block, bool* keep) override {
    for (size_t i = 0; i < block.count(); ++i) keep[i] = block.record(i)[12] != ' ';
  }

 private:
  int64_t first_, last_;
  bool choose_;
};

TEST(RewriteHistory, ReplacesWholeKeepingModeAndOwner) {
  ScratchDir dir;
  std::string history = NumberedRecords(1, 5);
  history.replace(2 * 130 + 12, 1, " ");  // record 3 blanked: not chosen
  WriteFile(dir / "peltemp.all", history);
  chmod((dir / "peltemp.all").c_str(), 0640);
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "peltemp.all").c_str(), 65534, 65534), 0);
  }
  WriteFile(dir / "target", "keep");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "temppel.all").c_str()), 0);

  Keep policy(2, 5);
  ASSERT_TRUE(RewriteHistory(dir / "PELTEMP.ALL", dir / "temppel.all", NameKind::kFixed, policy));
  std::string expected = NumberedRecord(2) + history.substr(3 * 130);
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), expected);
  EXPECT_FALSE(FileExists(dir / "temppel.all"));
  EXPECT_EQ(ReadFile(dir / "target"), "keep");
  struct stat st;
  ASSERT_EQ(stat((dir / "peltemp.all").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }

  Keep leave(1, 1, false);
  EXPECT_FALSE(RewriteHistory(dir / "peltemp.all", dir / "temppel.all", NameKind::kFixed, leave));
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), expected);
  EXPECT_FALSE(FileExists(dir / "temppel.all"));
}

// The copy reserves room for every record it may keep: a pass that keeps
// few must not leave the new history holding the old one's disk space.
TEST(RewriteHistory, KeepingFewRecordsKeepsLittleDiskSpace) {
  ScratchDir dir;
  std::string history = NumberedRecords(1, 4000);
  for (int n = 2; n <= 4000; ++n) history[static_cast<size_t>(n - 1) * 130 + 12] = ' ';
  WriteFile(dir / "peltemp.all", history);
  Keep policy(1, 4000);
  ASSERT_TRUE(RewriteHistory(dir / "peltemp.all", dir / "temppel.all", NameKind::kFixed, policy));
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), NumberedRecord(1));
  struct stat st {};
  ASSERT_EQ(stat((dir / "peltemp.all").c_str(), &st), 0);
  EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, 64u * 1024);
}

// The error number `op` fails with in a child process whose files may not
// grow beyond `limit` bytes (its writes past that fail), 0 when it succeeds.
int ErrorNumberWithFileLimit(rlim_t limit, const std::function<void()>& op) {
  return RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit file_size = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) return 100;
    return ErrorNumberOf(op);
  });
}

// A copy that cannot be written whole (the file-size limit) leaves the old
// history as it was and no copy behind.
TEST(RewriteHistory, AFailedCopyLeavesTheOldHistory) {
  ScratchDir dir;
  const std::string path = dir / "peltemp.all";
  WriteFile(path, NumberedRecords(1, 40));
  EXPECT_EQ(ErrorNumberWithFileLimit(130 * 10,
                                     [&] {
                                       Keep policy(1, 40);
                                       RewriteHistory(path, dir / "temppel.all", NameKind::kFixed,
                                                      policy);
                                     }),
            kErrDiskFull);
  EXPECT_EQ(ReadFile(path), NumberedRecords(1, 40));
  EXPECT_FALSE(FileExists(dir / "temppel.all"));
}

// A policy that counts over the copy is given every kept record, in order,
// across blocks, before the copy takes the name; what it raises there leaves
// the old history and no copy.
class CountKept : public Keep {
 public:
  using Keep::Keep;
  bool CountsCopy() const override { return true; }
  void CountCopied(const char* records, size_t count) override {
    counted.append(records, count * kRecordSize);
    if (fail) RaiseFor(kErrDeviceIo, "the count", "as asked");
  }
  std::string counted;
  bool fail = false;
};

TEST(RewriteHistory, CountingOverTheCopySeesTheKeptRecordsBeforeTheRename) {
  ScratchDir dir;
  const std::string path = dir / "peltemp.all";
  const int64_t records = static_cast<int64_t>(RecordBlocks::kDefaultBlock) * 2 + 7;
  std::string history = NumberedRecords(1, records);
  std::string kept;
  for (int64_t n = 1; n <= records; ++n) {
    const size_t at = static_cast<size_t>(n - 1) * kRecordSize;
    if (n % 10 == 0) {
      history[at + 12] = ' ';
    } else {
      kept += history.substr(at, kRecordSize);
    }
  }
  WriteFile(path, history);
  for (const bool fail : {true, false}) {
    SCOPED_TRACE(fail ? "the count fails" : "the count succeeds");
    CountKept policy(1, records);
    policy.fail = fail;
    if (fail) {
      EXPECT_EQ(ErrorNumberOf(
                    [&] { RewriteHistory(path, dir / "temppel.all", NameKind::kFixed, policy); }),
                kErrDeviceIo);
      EXPECT_EQ(ReadFile(path), history);
      EXPECT_FALSE(FileExists(dir / "temppel.all"));
    } else {
      ASSERT_TRUE(RewriteHistory(path, dir / "temppel.all", NameKind::kFixed, policy));
      EXPECT_EQ(ReadFile(path), kept);
      EXPECT_TRUE(policy.counted == kept) << policy.counted.size() << " bytes counted";
    }
  }
}

// A write the file size limit cuts short leaves the file as it was.
TEST(HistoryFile, TornWriteIsUndone) {
  ScratchDir dir;
  const std::string path = dir / "peltemp.1";
  WriteFile(path, std::string(390, 'r'));
  EXPECT_EQ(ErrorNumberWithFileLimit(390 + 50,
                                     [&] { AppendRecord(path, Share::kDenyNone, CallerRecord()); }),
            kErrDiskFull);
  EXPECT_EQ(ReadFile(path), std::string(390, 'r'));
}

}  // namespace
}  // namespace pel::test
