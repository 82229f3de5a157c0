// Writes done by a second thread: the bytes land in order, and a failure
// reaches the caller at its next step, never lost and never thrown twice.
#include "files/write_behind.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

TEST(WriteBehind, WritesLandInOrderWhileTheCallerFillsTheNextBuffer) {
  for (const bool with_errands : {false, true}) {
    SCOPED_TRACE(with_errands ? "writeback started by errands" : "writeback started by Submit");
    ScratchDir dir;
    SharedFile file = SharedFile::Open(dir / "copy", Share::kExclusive);
    std::string expected;
    {
      Errands errands;
      WriteBehind writer(file, /*writeback=*/true, with_errands ? &errands : nullptr);
      // Two buffers taking turns, as a writer of a long file uses them.
      std::string buffers[2];
      uint64_t at = 0;
      for (int i = 0; i < 200; ++i) {
        std::string& buffer = buffers[i % 2];
        buffer = std::string(1000 + i, static_cast<char>('a' + i % 26));
        expected += buffer + "|";
        writer.Submit(at, {buffer, "|"});
        at += buffer.size() + 1;
      }
      writer.WriteLast(at, {"end"});
      expected += "end";
    }
    EXPECT_EQ(ReadFile(dir / "copy"), expected);
  }
}

TEST(WriteBehind, AFailedWriteIsRaisedByTheNextStepOnce) {
  ScratchDir dir;
  WriteFile(dir / "history", "old");
  OpenOptions read;
  read.access = Access::kRead;
  SharedFile file = SharedFile::Open(dir / "history", read);
  for (const bool raised_by_submit : {true, false}) {
    WriteBehind writer(file, false);
    writer.Submit(0, {"new"});
    if (raised_by_submit) {
      EXPECT_EQ(ErrorNumberOf([&] { writer.Submit(3, {"more"}); }), kErrPathFileAccess);
    } else {
      EXPECT_EQ(ErrorNumberOf([&] { writer.Finish(); }), kErrPathFileAccess);
    }
    EXPECT_EQ(ErrorNumberOf([&] { writer.Finish(); }), 0) << "raised twice";
  }
  // A failure nobody asked for goes with the writer.
  {
    WriteBehind writer(file, false);
    writer.Submit(0, {"new"});
  }
  EXPECT_EQ(ReadFile(dir / "history"), "old");
}

}  // namespace
}  // namespace pel::test
