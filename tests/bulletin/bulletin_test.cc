// The bulletin's texts: caller lines, the title and totals lines, and the
// copy of header and footer files into it.
#include <gtest/gtest.h>

#include <random>

#include "base/strings.h"
#include "bulletin/bulletin.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"
#include "text/datetime.h"
#include "text/number_text.h"

namespace pel::bulletin {
namespace {

// Column offsets and widths of a caller line, in order.
struct Column {
  // The offset is zero-based and counts characters of the line, colour codes included.
  size_t offset, width;
};
// The columns join without gaps: each offset is the previous offset plus its width, and the last
// ends at 102 + 4 = 106, the line length the tests expect. Indexes 3, 5, 7 and 9 are the one-blank
// separators.
constexpr Column kColumns[] = {{0, 7},  {7, 11}, {18, 22}, {40, 1},  {41, 21}, {62, 1}, {63, 9},
                               {72, 1}, {73, 5}, {78, 1},  {79, 11}, {90, 8},  {98, 4}, {102, 4}};

// substr cuts short at the end of the line and throws when the offset lies beyond it, so a line of
// the wrong length can give a partial column. The index is not checked.
std::string ColumnOf(const std::string& line, int index) {
  return line.substr(kColumns[index].offset, kColumns[index].width);
}

// In order, these colour the node, date, name, time and city. The city stands before the time in
// the line, though its colour comes last here. The first two are used again further right, for the
// 14400E column and the first of the three counts.
BulletinColours StandardColours() { return {"@X0B", "@X0E", "@X0F", "@X0A", "@X09"}; }

CallerRecord StandardRecord() {
  return CallerRecord::FromBytes(
      test::RecordBytes({"1", "03-12-26", "JOHN SMITH", "09:10", " 5", "14400E", " 2", " 1", " 3",
                         " 1600", "SPRINGFIELD, IL"}));
}

TEST(CallerLine, StandardRecordColumnByColumn) {
  std::string line = FormatCallerLine(StandardRecord(), StandardColours());
  // The stored 03-12-26 loses its year and becomes 03/12. The " 1600" of the record has no column
  // and must not show up.
  EXPECT_EQ(line,
            "@X0B1  "
            "@X0E03/12  "
            "@X0FJOHN SMITH        "
            " "
            "@X09SPRINGFIELD, IL  "
            " "
            "@X0A09:10"
            " "
            "   5 "
            " "
            "@X0B14400E "
            "@X0E 2  "
            " 1  "
            " 3  ");
  EXPECT_EQ(line.size(), 106u);
}

// The cases fit one rule: trailing blanks are dropped, the rest is right-aligned in four
// characters and one blank follows. "12  " leaves two characters, gets two blanks in front and
// ends as "  12 ". A single character is the exception and stays at the left, as "7   " shows.
TEST(CallerLine, MinutesRule) {
  struct Case {
    const char* stored;  // the four bytes of MinutesUsed
    const char* column;  // the five-character column
  } cases[] = {
      // clang-format off
      {" 5  ", "   5 "}, {" 12 ", "  12 "}, {" 123", " 123 "}, {"7   ", "7    "},
      {"    ", "     "}, {"1234", "1234 "}, {"12  ", "  12 "}, {"  5 ", "   5 "},
      // clang-format on
  };
  for (const Case& c : cases) {
    CallerRecord r = StandardRecord();
    r.SetField(Field::kMinutesUsed, c.stored);
    EXPECT_EQ(ColumnOf(FormatCallerLine(r, StandardColours()), 8), c.column) << c.stored;
  }
}

// A colour counts towards the width of its column and the text gets what remains: 22 - 4 = 18
// characters of the name, 21 - 4 = 17 of the city. Leading blanks are removed from the city and
// from the front of its colour alike.
TEST(CallerLine, NameCityAndColourWidths) {
  struct Case {
    const char* what;
    std::string name, city;
    // Colours of other lengths move or cut the text behind them. In the 11-wide date column an
    // 8-character colour leaves room for "03/", a 9-character one for "03". A colour wider than
    // its column is itself cut, and no text follows.
    BulletinColours colours;
    int column;
    std::string expected;
  } cases[] = {
      // clang-format off
      {"25-character name cut to 18", "ABCDEFGHIJKLMNOPQRSTUVWXY", "X", StandardColours(), 2,
       "@X0FABCDEFGHIJKLMNOPQR"},
      {"city loses leading blanks", "N", "   SPRINGFIELD", StandardColours(), 4,
       "@X09SPRINGFIELD      "},
      {"long city cut to 17", "N", "  ABCDEFGHIJKLMNOPQRSTUVWXYZ", StandardColours(), 4,
       "@X09ABCDEFGHIJKLMNOPQ"},
      {"blanks before the city colour go too", "N", " TOWN",
       {"@X0B", "@X0E", "@X0F", "@X0A", "  @X09"}, 4, "@X09TOWN             "},
      {"no city colour", "N", "   TOWN", {"@X0B", "@X0E", "@X0F", "@X0A", ""}, 4,
       "TOWN                 "},
      {"five-character colour shifts the node", "N", "X",
       {"@X0BB", "@X0E", "@X0F", "@X0A", "@X09"}, 0, "@X0BB1 "},
      {"two-character colour", "N", "X", {"@X", "@X0E", "@X0F", "@X0A", "@X09"}, 0, "@X1    "},
      {"colour wider than its column", "N", "X",
       {"@X0B@X0B@X0B", "@X0E", "@X0F", "@X0A", "@X09"}, 0, "@X0B@X0"},
      {"date colour leaves room for part of the date", "N", "X",
       {"@X0B", "@X0E@X0E", "@X0F", "@X0A", "@X09"}, 1, "@X0E@X0E03/"},
      {"date colour leaves room for the month only", "N", "X",
       {"@X0B", "@X0E@X0E@", "@X0F", "@X0A", "@X09"}, 1, "@X0E@X0E@03"},
      {"date colour cuts into the day", "N", "X",
       {"@X0B", "@X0E@X0", "@X0F", "@X0A", "@X09"}, 1, "@X0E@X003/1"},
      {"same colour fills the messages column", "N", "X",
       {"@X0B", "@X0E@X0E", "@X0F", "@X0A", "@X09"}, 11, "@X0E@X0E"},
      {"city colour wider than its column", "N", "TOWN",
       {"@X0B", "@X0E", "@X0F", "@X0A", "@X09@X09@X09@X09@X09@X09"}, 4,
       "@X09@X09@X09@X09@X09@"},
      // clang-format on
  };
  for (const Case& c : cases) {
    CallerRecord r = StandardRecord();
    r.SetField(Field::kName, c.name);
    r.SetField(Field::kCityState, c.city);
    std::string line = FormatCallerLine(r, c.colours);
    // The total length is checked too, because an overlong colour that was not cut would push all
    // later columns off their offsets.
    EXPECT_EQ(line.size(), 106u) << c.what;
    EXPECT_EQ(ColumnOf(line, c.column), c.expected) << c.what;
  }
}

TEST(CallerLine, BlankedRecordShowsOnlyTheDateSlash) {
  CallerRecord r = StandardRecord();
  r.BlankFields();
  std::string line = FormatCallerLine(r, StandardColours());
  // The slash is fixed text, not taken from the date field, so it stays at its place after the
  // colour and two blank month positions. Colours and widths stay as well.
  EXPECT_EQ(line,
            "@X0B   "
            "@X0E  /    "
            "@X0F                  "
            " "
            "@X09                 "
            " "
            "@X0A     "
            " "
            "     "
            " "
            "@X0B       "
            "@X0E    "
            "    "
            "    ");
}

TEST(CallerLine, ControlBytesOfFieldsBecomeQuestionMarks) {
  CallerRecord r = StandardRecord();
  // The explicit lengths keep the whole byte string; without one, the NUL that ends the city would
  // be lost.
  r.SetField(Field::kName, std::string("EVIL\x1b[2J\x07", 9));
  r.SetField(Field::kCityState, std::string("A\r\nB\x7f\xe9\x00", 7));
  r.SetField(Field::kNode, std::string("\t1", 2));
  // The operator's colour values are written as they are.
  BulletinColours colours = StandardColours();
  colours.name = "\x1b[1m";
  std::string line = FormatCallerLine(r, colours);
  EXPECT_EQ(ColumnOf(line, 0), "@X0B?1 ");
  EXPECT_EQ(ColumnOf(line, 2), "\x1b[1mEVIL?[2J?         ");
  // Each control byte, 127 included, turns into exactly one question mark, so the width holds.
  // Bytes from 128 up, such as 0xe9, pass unchanged.
  EXPECT_EQ(ColumnOf(line, 4), std::string("@X09A??B?\xe9?          "));
}

TEST(CallerLine, ArbitraryRecordBytesKeepTheWidthAndNoControls) {
  // The fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(kRecordSize, ' ');
    for (char& b : bytes) b = static_cast<char>(random() & 0xff);
    std::string line = FormatCallerLine(CallerRecord::FromBytes(bytes), StandardColours());
    ASSERT_EQ(line.size(), 106u);
    // The bytes are compared as unsigned char; where char is signed, bytes from 128 up would be
    // negative and wrongly count as below 32.
    for (unsigned char c : line) ASSERT_FALSE(c < 32 || c == 127);
  }
}

TEST(BulletinTexts, TitleAndTotals) {
  EXPECT_EQ(BulletinTitleLine(), "@X00@CLS@Pellomar Professional Version 5.8");
  const LocalTime t = ParseLocalTime("2026-03-12T09:15:02").value();
  // The seconds are dropped, and the date is written month first with a four-digit year.
  EXPECT_EQ(TotalsLine(3, t), "Total Calls Tracked:  3  End Run At: 09:15 On 03-12-2026@XFF");
  EXPECT_EQ(TotalsLine(0, t), "Total Calls Tracked:  0  End Run At: 09:15 On 03-12-2026@XFF");
}

TEST(CopyTextFile, LinesOfAnyBytes) {
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      // clang-format off
      {"empty file adds nothing", "", ""},
      {"CR LF text unchanged", "One\r\nTwo\r\n", "One\r\nTwo\r\n"},
      {"last line gets a line end", "One\r\nTwo", "One\r\nTwo\r\n"},
      {"empty lines kept", "\r\n\r\nA\r\n", "\r\n\r\nA\r\n"},
      {"lone LF lines get CR LF", "One\nTwo\n", "One\r\nTwo\r\n"},
      {"lone CR lines get CR LF", "One\rTwo", "One\r\nTwo\r\n"},
      {"byte 26 ends the file", "One\r\n\x1aTwo\r\n", "One\r\n"},
      {"other bytes unchanged", std::string("@X1F\x00\x1b[\x7f\xfe\xb0\r\n", 12),
       std::string("@X1F\x00\x1b[\x7f\xfe\xb0\r\n", 12)},
      {"a long line without a line end", std::string(3 << 20, 'x'),
       std::string(3 << 20, 'x') + "\r\n"},
      // clang-format on
  };
  for (const Case& c : cases) {
    test::ScratchDir dir;
    test::WriteFile(dir / "in.txt", c.in);
    {
      // The writer is declared after the file and so destroyed before it, while its reference is
      // still valid. Both are gone before out.txt is read back.
      SharedFile file = SharedFile::Open(dir / "out.txt", Share::kDenyWrite);
      TextWriter out(file);
      CopyTextFile(dir / "in.txt", out);
      out.Flush();
    }
    EXPECT_EQ(test::ReadFile(dir / "out.txt"), c.out) << c.what;
  }
}

TEST(CopyTextFile, MissingFileIs53) {
  test::ScratchDir dir;
  // The output is opened outside the lambda, so the error number can only come from the copy.
  SharedFile file = SharedFile::Open(dir / "out.txt", Share::kDenyWrite);
  TextWriter out(file);
  EXPECT_EQ(test::ErrorNumberOf([&] { CopyTextFile(dir / "missing.txt", out); }), kErrFileNotFound);
}

// Each record shows the next of the four progress frames after the product
// name (its last letter overwritten), and its loop value on row 6.
TEST(BulletinProgress, OneFramePerRecordInTurn) {
  // The fifth entry equals the first: the frames wrap around, and the fourth frame's extra dots
  // must be painted over on the same screen.
  const char* const row4[] = {
      "  Pelloma.               Working", "  Pelloma. .             Working",
      "  Pelloma. . .           Working", "  Pelloma. . . .         Working",
      "  Pelloma.               Working"};
  Screen screen;
  // The caller keeps the frame number between calls. It goes 1, 2, 3, 0, 1 here, as the call steps
  // it on and wraps at four.
  int frame = 0;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ShowBulletinProgress(screen, static_cast<float>(5 - i), &frame);
    EXPECT_EQ(TrimBlanksRight(screen.RowText(4)), row4[i]);
    EXPECT_EQ(TrimBlanksRight(screen.RowText(6)), "  Processing Record:  " + std::to_string(5 - i));
    EXPECT_EQ(frame, (i + 1) % 4);
    // The cursor must end at the start of row 8, below the progress lines.
    EXPECT_EQ(screen.row(), 8);
    EXPECT_EQ(screen.col(), 1);
  }
}

}  // namespace
}  // namespace pel::bulletin
