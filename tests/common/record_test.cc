// The caller record's byte layout and the history file operations.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/record.h"
#include "tests/support/support.h"

namespace pel {
namespace {

using test::ErrorNumberOf;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;


TEST(CallerRecord, LayoutAndStoredForms) {
  struct Case {
    Field field;
    size_t offset, width;
  };
  // The fields lie end to end, each offset being the previous offset plus its width. The last ends
  // at 71 + 30 = 101, which leaves 29 of the record's 130 bytes reserved.
  const Case layout[] = {
      {Field::kNode, 0, 3},          {Field::kCallDate, 3, 9},      {Field::kName, 12, 25},
      {Field::kTimeOn, 37, 5},       {Field::kMinutesUsed, 42, 4},  {Field::kConnectSpeed, 46, 8},
      {Field::kMessagesLeft, 54, 4}, {Field::kFilesUploaded, 58, 4}, {Field::kFilesDownloaded, 62, 4},
      {Field::kCps, 66, 5},          {Field::kCityState, 71, 30},
  };
  for (const Case& c : layout) {
    EXPECT_EQ(LayoutOf(c.field).offset, c.offset);
    EXPECT_EQ(LayoutOf(c.field).width, c.width);
  }

  struct Number {
    Field field;
    float value;
    const char* stored;
  };
  // A number that is not negative is stored behind a blank where the minus sign would stand, then
  // padded or cut on the right to the field's width. So 1000 becomes " 1000" and keeps only " 100"
  // in four bytes: the last digit is lost without an error.
  const Number numbers[] = {
      {Field::kMinutesUsed, 5, " 5  "},   {Field::kMinutesUsed, 999, " 999"},
      {Field::kMinutesUsed, 1000, " 100"}, {Field::kMessagesLeft, 12, " 12 "},
      {Field::kCps, 12345, " 1234"},      {Field::kFilesUploaded, -5, "-5  "},
  };
  for (const Number& n : numbers) {
    CallerRecord r;
    r.SetNumberField(n.field, n.value);
    EXPECT_EQ(r.FieldText(n.field), n.stored) << n.value;
  }

  CallerRecord r;
  r.SetField(Field::kName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");  // 30 characters
  r.SetField(Field::kCityState, "Denver, CO");                   // 10 characters
  EXPECT_EQ(r.FieldText(Field::kName), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(r.FieldText(Field::kCityState), "Denver, CO" + std::string(20, ' '));
  // Storing a shorter text over a longer one leaves no rest behind.
  r.SetField(Field::kName, "AL");
  EXPECT_EQ(r.FieldText(Field::kName), "AL" + std::string(23, ' '));
  // Setting fields never reaches the reserved bytes, which are zeros in a new record.
  EXPECT_EQ(r.view().substr(101), std::string(29, '\0'));
}

TEST(CallerRecord, KeyDeletedAndBlanking) {
  CallerRecord r;
  // A record with no field set already counts as deleted.
  EXPECT_TRUE(r.IsDeleted());
  r.SetField(Field::kNode, "1");
  r.SetField(Field::kName, "JOHN DOE");
  r.SetField(Field::kTimeOn, "09:15");
  r.SetNumberField(Field::kMinutesUsed, 12);
  r.SetField(Field::kCityState, "CITY");
  EXPECT_FALSE(r.IsDeleted());
  // The key joins node, name, time on and minutes used at their full widths, 3 + 25 + 5 + 4 = 37
  // bytes. The call date and the city are not part of it.
  EXPECT_EQ(r.CallerKey(), "1  JOHN DOE                 09:15 12 ");
  EXPECT_EQ(r.CallerKey().size(), 37u);
  // Byte 120 lies in the reserved part, past the 101 bytes of fields, so blanking must leave it
  // alone.
  r.bytes()[120] = 'x';
  r.BlankFields();
  EXPECT_TRUE(r.IsDeleted());
  EXPECT_EQ(r.view().substr(0, 101), std::string(101, ' '));
  EXPECT_EQ(r.bytes()[120], 'x');
}

TEST(RecordFile, ReservedBytesSurviveReadAndRewrite) {
  ScratchDir dir;
  std::string bytes(130, 'a');
  // Multiplying by 7 gives each of the 29 reserved bytes a different value, so a byte that is
  // lost, moved or blanked shows up in the comparison.
  for (size_t i = 101; i < 130; ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFile(dir / "peltemp.all", bytes + bytes);
  // The upper case name must find the existing lower case file; otherwise record 2 would not hold
  // the bytes just written.
  RecordFile f = RecordFile::Open(dir / "PELTEMP.ALL", Share::kDenyWrite);
  CallerRecord r = f.Read(2);
  EXPECT_EQ(r.view(), bytes);
  r.SetField(Field::kName, "EDITED");
  f.Write(2, r);
  // The same record, already edited, is blanked and goes to slot 1, so both rewrites are checked
  // for the reserved bytes.
  r.BlankFields();
  f.Write(1, r);
  f.Close();
  std::string now = ReadFile(dir / "peltemp.all");
  ASSERT_EQ(now.size(), 260u);
  EXPECT_EQ(now.substr(101, 29), bytes.substr(101));
  EXPECT_EQ(now.substr(130 + 101), bytes.substr(101));
  EXPECT_EQ(now.substr(130 + 12, 6), "EDITED");
}

TEST(RecordFile, BrokenLengthsAreCountedAndRounded) {
  struct Case {
    size_t length;
    float count;
    int64_t last;    // record ReadLastRecord reads, 0 for none
    int64_t append;  // record number an append writes
  };
  const Case cases[] = {
      {0, 0.0f, 0, 1},
      {129, 129 / 130.0f, 0, 2},  // count .99: no last record; append rounds to 2
      {130, 1.0f, 1, 2},
      {130 * 3 + 7, static_cast<float>((130 * 3 + 7) / 130.0), 3, 4},
      {130 * 2 + 65, 2.5f, 2, 4},  // 2.5 -> 2 and 3.5 -> 4, halves to even
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string bytes;
    // Each record is filled with its own letter, 'A' for the first and 'B' for the second, so the
    // first byte of a record read back tells its number.
    for (size_t i = 0; i < c.length; ++i) bytes.push_back(static_cast<char>('A' + (i / 130)));
    WriteFile(dir / "peltemp.1", bytes);
    {
      RecordFile f = RecordFile::Open(dir / "peltemp.1", Share::kDenyNone);
      EXPECT_EQ(f.RecordCount(), c.count) << c.length;
      EXPECT_DOUBLE_EQ(f.ExactRecordCount(), c.length / 130.0);
    }
    std::optional<CallerRecord> last = ReadLastRecord(dir / "peltemp.1", Share::kDenyNone);
    EXPECT_EQ(last.has_value(), c.last != 0) << c.length;
    if (last) {
      EXPECT_EQ(last->bytes()[0], static_cast<char>('A' + c.last - 1)) << c.length;
    }
    CallerRecord added;
    added.SetField(Field::kName, "ADDED");
    AppendRecord(dir / "peltemp.1", Share::kDenyNone, added);
    std::string now = ReadFile(dir / "peltemp.1");
    // The file always ends right after the appended record. With 397 bytes, record 4 starts at 390
    // and overwrites the 7 stray bytes; with 325 it also starts at 390, leaving a gap after the
    // old end.
    ASSERT_EQ(now.size(), static_cast<size_t>(c.append) * 130) << c.length;
    EXPECT_EQ(now.substr((c.append - 1) * 130), std::string(added.view())) << c.length;
    // Bytes before the appended record are never changed.
    size_t kept = std::min(c.length, static_cast<size_t>(c.append - 1) * 130);
    EXPECT_EQ(now.substr(0, kept), bytes.substr(0, kept)) << c.length;
  }
}

TEST(RecordFile, ReadsPastTheEndAndBadNumbers) {
  ScratchDir dir;
  CallerRecord one;
  one.SetField(Field::kName, "ONE");
  AppendRecord(dir / "peltemp.all", Share::kDenyWrite, one);
  WriteFile(dir / "peltemp.all", ReadFile(dir / "peltemp.all") + "xyz");  // broken tail
  RecordFile f = RecordFile::Open(dir / "peltemp.all", Share::kDenyWrite);
  EXPECT_EQ(f.Read(1), one);
  // A part record at the end is filled up with blanks, not with the zeros a new record has in its
  // reserved bytes.
  EXPECT_EQ(f.Read(2).view(), "xyz" + std::string(127, ' '));
  EXPECT_EQ(f.Read(3).view(), std::string(130, ' '));
  // The byte offset of this record number does not fit in 64 bits, yet the read must give blanks
  // like any other past the end.
  EXPECT_EQ(f.Read(INT64_MAX).view(), std::string(130, ' '));
  std::vector<CallerRecord> many;
  // The result has as many records as were asked for, even where the file has ended.
  f.ReadMany(1, 3, &many);
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[0], one);
  EXPECT_EQ(many[1], f.Read(2));
  EXPECT_EQ(many[2].view(), std::string(130, ' '));
  // Records are numbered from 1, and a smaller number is refused by reads and writes alike.
  for (int64_t n : {int64_t{0}, int64_t{-1}, INT64_MIN}) {
    EXPECT_EQ(ErrorNumberOf([&] { f.Read(n); }), kErrBadRecordNumber) << n;
    EXPECT_EQ(ErrorNumberOf([&] { f.Write(n, one); }), kErrBadRecordNumber) << n;
    EXPECT_EQ(ErrorNumberOf([&] { f.ReadMany(n, 1, &many); }), kErrBadRecordNumber) << n;
  }
  // 130 + 3 bytes: neither the reads past the end nor the refused writes made the file longer.
  EXPECT_EQ(f.Length(), 133u);
}

TEST(RecordFile, OpeningCreatesEmptyAndNeverShortens) {
  ScratchDir dir;
  {
    RecordFile f = RecordFile::Open(dir / "PELTEMP.7", Share::kDenyNone);
    EXPECT_EQ(f.Length(), 0u);
  }
  EXPECT_TRUE(test::FileExists(dir / "peltemp.7"));  // created in lower case
  WriteFile(dir / "peltemp.7", std::string(300, 'q'));
  { RecordFile f = RecordFile::Open(dir / "peltemp.7", Share::kDenyNone); }
  // 300 is not a multiple of 130, so this also shows that opening does not trim a broken tail.
  EXPECT_EQ(ReadFile(dir / "peltemp.7"), std::string(300, 'q'));
  // A missing file has no last record and is no error, whereas a missing folder is one.
  EXPECT_FALSE(ReadLastRecord(dir / "none.1", Share::kDenyNone).has_value());
  EXPECT_EQ(ErrorNumberOf([&] { RecordFile::Open(dir / "nodir/peltemp.all", Share::kDenyWrite); }),
            kErrPathNotFound);
}

TEST(RecordFile, ReplaceKeepsModeAndDropsCopy) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", std::string(260, 'o'));
  chmod((dir / "peltemp.all").c_str(), 0640);
  RecordFile target = RecordFile::Open(dir / "peltemp.all", Share::kDenyWrite);
  RecordFile copy = RecordFile::Open(dir / "temppel.all", Share::kExclusive);
  // Only the second of two records is copied, so the replaced file must shrink from 260 bytes to
  // 130.
  copy.Write(1, target.Read(2));
  // This closes both handles and leaves the copy's contents under the target's name, with the
  // target's permissions.
  copy.ReplaceAndClose(target);
  EXPECT_FALSE(target.is_open());
  EXPECT_FALSE(copy.is_open());
  EXPECT_EQ(ReadFile(dir / "peltemp.all"), std::string(130, 'o'));
  EXPECT_FALSE(test::FileExists(dir / "temppel.all"));
  struct stat st;
  ASSERT_EQ(stat((dir / "peltemp.all").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A write the file size limit cuts short leaves the file as it was.
TEST(RecordFile, TornWriteIsUndone) {
  ScratchDir dir;
  const std::string path = dir / "peltemp.1";
  WriteFile(path, std::string(390, 'r'));
  // A file size limit holds for the whole process, so it is set in a child.
  pid_t pid = fork();
  if (pid == 0) {
    // By default this signal ends the process; ignored, it lets the write fail with an error that
    // can be examined.
    signal(SIGXFSZ, SIG_IGN);
    // The append needs bytes 390 to 520 but the limit is 440, so 50 bytes fit before the write
    // fails.
    struct rlimit limit = {390 + 50, 390 + 50};
    setrlimit(RLIMIT_FSIZE, &limit);
    int code = ErrorNumberOf([&] { AppendRecord(path, Share::kDenyNone, CallerRecord()); });
    // The error number travels to the parent as the exit status; _exit keeps the child from
    // running the test program's own exit handlers.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kErrDiskFull);
  // The 50 bytes that fitted must be gone again, leaving three whole records.
  EXPECT_EQ(ReadFile(path), std::string(390, 'r'));
}

}  // namespace
}  // namespace pel
