// Text files: line reading, the buffered writer, error-log entries.
#include "files/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

TEST(TextReader, LineEndsAndEndOfFileByte) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Each file's bytes stand beside the lines they must give. A last line with no line end still
  // counts, an empty file gives no line at all, and a lone CR LF gives one empty line.
  const Case cases[] = {
      // clang-format off
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},    // LF then CR: two line ends
      {"a\r\nb\x1a" "c\r\n", {"a", "b"}},  // byte 26 ends the file
      {"\x1a" "abc", {}},
      {"", {}},
      {"\r\n", {""}},
      // clang-format on
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "t.txt", c.bytes);
    // The file on disk is t.txt, so where names are case-sensitive this opens only if the reader
    // maps the name to lower case.
    TextReader reader(dir / "T.TXT");
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(&line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.bytes;
    // The end holds even where bytes follow byte 26: in the sixth case "c" and its line end stay
    // unread.
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(TextReader, BytesLongLinesAndMissingFile) {
  ScratchDir dir;
  WriteFile(dir / "t.txt", "ab\r\ncd");
  TextReader reader(dir / "t.txt");
  // Peek takes nothing, so the Get after it returns the same byte.
  EXPECT_EQ(reader.Peek(), 'a');
  EXPECT_EQ(reader.Get(), 'a');
  EXPECT_EQ(reader.Get(), 'b');
  // CR and LF go as one pair; were only the CR taken, the next Get would return LF, not 'c'.
  reader.SkipLineEnd();
  EXPECT_EQ(reader.Get(), 'c');
  reader.SkipLineEnd();  // no line end next: nothing taken
  EXPECT_EQ(reader.Get(), 'd');
  EXPECT_EQ(reader.Get(), -1);

  // A line across the reading buffer, and one too long.
  std::string big(200000, 'z');
  // The last line is 101 bytes with no line end, one more than the limit of 100 it is read with
  // below.
  WriteFile(dir / "big.txt", big + "\r\nok\r\n" + std::string(101, 'y'));
  TextReader long_lines(dir / "big.txt");
  std::string line;
  ASSERT_TRUE(long_lines.ReadLine(&line, 300000));
  EXPECT_EQ(line, big);
  ASSERT_TRUE(long_lines.ReadLine(&line, 100));
  EXPECT_EQ(line, "ok");
  EXPECT_EQ(ErrorNumberOf([&] { long_lines.ReadLine(&line, 100); }), kErrOutOfStringSpace);

  EXPECT_EQ(ErrorNumberOf([&] { TextReader missing(dir / "none.txt"); }), kErrFileNotFound);
  // The failed open must not have created the file.
  EXPECT_FALSE(FileExists(dir / "none.txt"));
  EXPECT_EQ(ErrorNumberOf([&] { TextReader missing(dir / "nodir/none.txt"); }), kErrPathNotFound);
}

TEST(TextWriter, WritesFromTheEndThroughOneBuffer) {
  ScratchDir dir;
  WriteFile(dir / "bull.txt", "head\r\n");
  SharedFile file = SharedFile::Open(dir / "BULL.TXT", Share::kDenyWrite);
  TextWriter w(file);
  w.WriteLine("one");
  w.Write("tw");
  w.Put('o');
  EXPECT_EQ(ReadFile(dir / "bull.txt"), "head\r\n");  // still in the buffer
  w.Flush();
  EXPECT_EQ(ReadFile(dir / "bull.txt"), "head\r\none\r\ntwo");
  // The count includes what the file held at opening: 6 for "head" and its line end, 5 for "one"
  // and its own, 3 for "two".
  EXPECT_EQ(w.written(), 14u);
  // Ten bytes more than the buffer holds, so this one Write cannot fit even though the buffer was
  // just flushed.
  const std::string big(TextWriter::kBufferSize + 10, 'b');
  w.Write(big);
  w.Flush();
  EXPECT_EQ(ReadFile(dir / "bull.txt"), "head\r\none\r\ntwo" + big);
}

TEST(ErrorLog, EntriesAppendedWholeAndLinksRefused) {
  ScratchDir dir;
  // Both spellings must reach one file, pellog.err.
  AppendToLog(dir / "PELLOG.ERR", "first\r\n");
  AppendToLog(dir / "pellog.err", "second\r\n");
  AppendToLog(dir / "pellog.err", "");  // opens and closes: nothing added
  EXPECT_EQ(ReadFile(dir / "pellog.err"), "first\r\nsecond\r\n");
  AppendToLog(dir / "PELMERGE.ERR", "");
  EXPECT_TRUE(FileExists(dir / "pelmerge.err"));  // created empty, in lower case
  EXPECT_EQ(ErrorNumberOf([&] { AppendToLog(dir / "nodir/pellog.err", "x"); }), kErrPathNotFound);
  WriteFile(dir / "target", "keep");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "linked.err").c_str()), 0);
  EXPECT_EQ(ErrorNumberOf([&] { AppendToLog(dir / "linked.err", "x"); }), kErrPathFileAccess);
  // The refusal must come before any byte goes through the link.
  EXPECT_EQ(ReadFile(dir / "target"), "keep");
}

}  // namespace
}  // namespace pel::test
