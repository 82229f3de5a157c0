/*
 * Pins down how a command line divides into configuration file and node, how the file's 27 items
 * become values, and how the dump lays those values out on the screen. Many reading tests join
 * FirstLines, the 15 items that take a whole line each, to a tail of items 16 to 27, which may
 * share lines. ReadText puts such a text through a scratch file, and the outcome is either filled
 * values or a PelError whose number tells the cause. The dump tests then print values to a Screen
 * and compare it row by row.
 */
#include "node/config.h"
#include "base/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/strings.h"
#include "screen/screen.h"
#include "tests/support/support.h"
#include "text/datetime.h"
#include "text/number_text.h"

namespace pel {
namespace {

using test::ScratchDir;
using test::WriteFile;

// The last "/" divides, so a path keeps its earlier ones. With no "/" both parts come out empty,
// the file name too; with one at either end just that side is empty. DEBUG stays in the node text.
TEST(CommandLineTest, Split) {
  struct Case {
    const char* line;
    const char* config;
    const char* node;
  } cases[] = {
      // clang-format off
      {"PELCFG.1/1", "PELCFG.1", "1"},
      {"PELCFG.1/1 DEBUG", "PELCFG.1", "1 DEBUG"},
      {"/HOME/SYSOP/PELCFG.1/12", "/HOME/SYSOP/PELCFG.1", "12"},
      {"PELCFG.1", "", ""},
      {"", "", ""},
      {"/3", "", "3"},
      {"PELCFG.1/", "PELCFG.1", ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    CommandParts parts = SplitCommandLine(c.line);
    EXPECT_EQ(parts.config_name, c.config) << c.line;
    EXPECT_EQ(parts.node_text, c.node) << c.line;
  }
}

// What the hint on stderr says a command line lacks.
TEST(CommandLineTest, WhatIsMissing) {
  const std::string slash =
      "no \"/\" between the configuration file and the node (CONFIGFILE/NODE)";
  const std::string node = "no node after the \"/\" (CONFIGFILE/NODE)";
  // Blanks alone, or DEBUG alone, after the "/" do not count as a node. Without a "/" nothing is
  // taken for one either: "PELCFG.1 1" is told of the missing slash.
  struct Case {
    const char* line;
    std::string missing;
  } cases[] = {
      // clang-format off
      {"PELCFG.1/1", ""},
      {"PELCFG.1/1 DEBUG", ""},
      {"/SRV/BBS/PELCFG.1/12", ""},
      {"", "no configuration file and node given"},
      {"PELCFG.1", slash},
      {"PELCFG.1 1", slash},
      {"PELCFG.1 DEBUG", slash},
      {"PELCFG.1/", node},
      {"PELCFG.1/  ", node},
      {"PELCFG.1/ DEBUG", node},
      {"/1", "no configuration file before the \"/\" (CONFIGFILE/NODE)"},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_EQ(MissingFromCommandLine(c.line), c.missing) << c.line;
}

TEST(CommandLineTest, TailUpperCaseAndDebug) {
  EXPECT_EQ(CommandTail({"pelcfg.1/1", "debug"}), "pelcfg.1/1 debug");
  // Arguments are joined by one blank each and not trimmed, so the empty one in the middle leaves
  // two blanks in a row.
  EXPECT_EQ(CommandTail({" pelcfg.1/1", "", "debug "}), " pelcfg.1/1  debug ");
  EXPECT_EQ(CommandTail({}), "");
  // Leading blanks go but trailing ones stay, which matters for DEBUG: it must be the very end of
  // the line.
  EXPECT_EQ(UpperCommandLine("   pelcfg.1/1 dEbug  "), "PELCFG.1/1 DEBUG  ");
  EXPECT_EQ(UpperCommandLine("caf\xe9/1"), "CAF\xe9/1");

  // The last five characters decide, in either case and with no blank needed before them. One
  // trailing blank is enough to miss, and "DEBU" is too short to match.
  struct Case {
    const char* line;
    bool debug;
  } cases[] = {
      // clang-format off
      {"PELCFG.1/1 DEBUG", true}, {"PELCFG.1/1DEBUG", true}, {"pelcfg.1/1 debug", true},
      {"PELCFG.1/1 DEBUG ", false}, {"PELCFG.1/1", false},     {"DEBU", false},
      {"", false},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_EQ(IsDebugRun(c.line), c.debug) << '"' << c.line << '"';

  ConfigValues v;
  EXPECT_EQ(v.LimitNumber(), 0.0f);
  // The fourth digit is ignored: "1234" gives 123.
  v.limit = "1234";
  EXPECT_EQ(v.LimitNumber(), 123.0f);
}

// Items 1-15 as a configuration editor writes them.
std::string FirstLines(std::string_view eol = "\r\n") {
  const char* lines[] = {
      "PELCFG written 03-12-2026 09:15:02",
      "Night Owl BBS",
      "1",
      "C:\\BBS\\CALLER",
      "@X0F",
      "@X0E",
      "@X0B",
      "@X0A",
      "@X0C",
      "@X07",
      "SYSOP",
      "GUEST",
      "NEW USER",
      "TEST",
      "",
  };
  std::string text;
  // The empty fifteenth item gets its line end too; without it, the text a caller appends would be
  // read as item 15 instead of 16.
  for (const char* line : lines) text += std::string(line) + std::string(eol);
  return text;
}

// Errors pass through to the caller, which the tests of bad files rely on.
ConfigValues ReadText(const std::string& text) {
  ScratchDir dir;
  WriteFile(dir / "pelcfg.1", text);
  return ReadConfigFile(dir / "pelcfg.1");
}

void ExpectStandardItems(const ConfigValues& v) {
  EXPECT_EQ(v.stat, "PELCFG written 03-12-2026 09:15:02");
  EXPECT_EQ(v.bbs_name, "Night Owl BBS");
  EXPECT_EQ(v.password_fail_mark, 1.0f);
  EXPECT_EQ(v.caller_file, "C:\\BBS\\CALLER");
  EXPECT_EQ(v.colours[0], "@X0F");
  EXPECT_EQ(v.colours[5], "@X07");
  EXPECT_EQ(v.excludes[2], "NEW USER");
  EXPECT_EQ(v.excludes[4], "");
  EXPECT_EQ(v.unused16, 0.0f);
  EXPECT_EQ(v.check_for_abnorm_exit, 1.0f);
  EXPECT_EQ(v.peform_pel_daily, 1.0f);
  EXPECT_EQ(v.how_many_daily, 25.0f);
  EXPECT_EQ(v.locate_users_file, "C:\\USERS");
  EXPECT_EQ(v.log_zero_min_calls, 0.0f);
  EXPECT_EQ(v.header_file, "header.txt");
  EXPECT_EQ(v.footer_file, "footer.txt");
  EXPECT_EQ(v.tcan_file_location, "C:\\TCAN");
  EXPECT_EQ(v.error_log_switch, 1.0f);
  EXPECT_EQ(v.work_path, "/work/");
  EXPECT_EQ(v.bulletin_file, "bulletin.bbs");
  // None of the 27 items goes to these three, so a reading leaves them empty.
  EXPECT_EQ(v.sysop, "");
  EXPECT_EQ(v.limit, "");
  EXPECT_EQ(v.line_value, "");
}

TEST(ReadConfigFileTest, ItemLayoutsGiveTheSameValues) {
  // From item 16 on, a comma and a line end divide items alike, so the same twelve may stand on
  // one line or on twelve. CR LF, LF and CR each end a line, blanks around an unquoted item are
  // dropped, and item 27 may end with the file.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      // clang-format off
      {"twelve lines",
       FirstLines() +
           "0\r\n1\r\n1\r\n25\r\nC:\\USERS\r\n0\r\nheader.txt\r\nfooter.txt\r\nC:\\TCAN\r\n"
           "1\r\n/work/\r\nbulletin.bbs\r\n"},
      {"one comma line",
       FirstLines() +
           "0,1,1,25,C:\\USERS,0,header.txt,footer.txt,C:\\TCAN,1,/work/,bulletin.bbs\r\n"},
      {"quoted with blanks around",
       FirstLines() +
           "  0 , 1 ,1,25 ,\"C:\\USERS\" , 0,\"header.txt\",\"footer.txt\"\r\n"
           "\"C:\\TCAN\",\"1\",\"/work/\",\"bulletin.bbs\"\r\n"},
      {"unquoted with blanks",
       FirstLines() + "0,1,1,25,   C:\\USERS   ,0,  header.txt ,footer.txt\r\n"
                      "  C:\\TCAN  \r\n1 \r\n /work/\r\nbulletin.bbs"},
      {"LF only", FirstLines("\n") +
                      "0\n1\n1\n25\nC:\\USERS\n0\nheader.txt\nfooter.txt\nC:\\TCAN\n1\n/work/\n"
                      "bulletin.bbs\n"},
      {"CR only", FirstLines("\r") + "0,1,1,25,C:\\USERS,0\rheader.txt,footer.txt,C:\\TCAN,1\r"
                                     "/work/,bulletin.bbs\r"},
      {"end-of-file byte after item 27, then junk",
       FirstLines() +
           "0,1,1,25,C:\\USERS,0,header.txt,footer.txt,C:\\TCAN,1,/work/,bulletin.bbs\x1a"
           "\x01\x02garbage\r\n"},
      {"items after item 27 ignored",
       FirstLines() +
           "0,1,1,25,C:\\USERS,0,header.txt,footer.txt,C:\\TCAN,1,/work/,bulletin.bbs,extra\r\n"
           "more\r\n"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // Failures are reported at lines inside ExpectStandardItems, which the layouts share; the
    // trace tells which layout was being read.
    SCOPED_TRACE(c.name);
    ExpectStandardItems(ReadText(c.text));
  }
}

TEST(ReadConfigFileTest, LinesAndItemsKeepTheirRules) {
  // Items 1 to 15 take their line as it stands, with commas, quotes and leading blanks. After that
  // one line can hold several: the one starting "1.5e1 junk" gives items 16 to 21, and
  // "head"tail.txt gives 22 and 23. A quoted item keeps its commas and may even run over a line
  // end, as item 24 does.
  std::string text = "Stat line, \"quoted\"\r\n" + std::string(30, 'B') + "\r\n  3 marks\r\n" +
                     std::string(50, 'C') + "\r\n" +
                     "  \"@X1F\", x\r\n@X0E\r\n@X0B\r\n@X0A\r\n@X0C\r\n@X07\r\n"
                     "SYS,OP\r\n GUEST\r\nX\r\nY\r\nZ\r\n"
                     "1.5e1 junk,-2,&H1F,\"a, b ,c\" ,7x\r\n"
                     "\"head\"tail.txt\r\n"
                     "\"spans\r\nlines\"\r\n"
                     "10\r\n\r\n\"\"\r\n";
  ConfigValues v = ReadText(text);
  EXPECT_EQ(v.stat, "Stat line, \"quoted\"");
  EXPECT_EQ(v.bbs_name, std::string(25, 'B'));
  EXPECT_EQ(v.password_fail_mark, 3.0f);
  EXPECT_EQ(v.caller_file, std::string(40, 'C'));
  EXPECT_EQ(v.colours[0], "  \"@X1F\", x");
  EXPECT_EQ(v.excludes[0], "SYS,OP");
  EXPECT_EQ(v.excludes[1], " GUEST");
  // "1.5e1" ends at the blank; "junk" is then the next item (17) and reads 0.
  EXPECT_EQ(v.unused16, 15.0f);
  EXPECT_EQ(v.check_for_abnorm_exit, 0.0f);
  EXPECT_EQ(v.peform_pel_daily, -2.0f);
  EXPECT_EQ(v.how_many_daily, 0.0f);  // "&H1F": number items are decimal
  EXPECT_EQ(v.locate_users_file, "a, b ,c");
  EXPECT_EQ(v.log_zero_min_calls, 7.0f);  // "7x"
  // Text after a closing quote starts the next item.
  EXPECT_EQ(v.header_file, "head");
  EXPECT_EQ(v.footer_file, "tail.txt");
  EXPECT_EQ(v.tcan_file_location, "spans\r\nlines");
  EXPECT_EQ(v.error_log_switch, 1.0f);  // "10"
  EXPECT_EQ(v.work_path, "");           // an empty line is an empty item
  EXPECT_EQ(v.bulletin_file, "");
}

// The same file as the programs' reader sees it: each item's text as it
// stands, its line, and what followed it.
TEST(ReadConfigFileTest, TellsWhatItSawOfEachItem) {
  ScratchDir dir;
  WriteFile(dir / "pelcfg.1", "Stat\r\n" + std::string(30, 'B') + "\r\n  3 marks\r\nC\r\n" +
                                  "@X0F\r\n@X0E\r\n@X0B\r\n@X0A\r\n@X0C\r\n@X07\r\n"
                                  "SYS,OP\r\n GUEST\r\nX\r\nY\r\nZ\r\n"
                                  "1.5e1 junk,-2,&H1F,\"a, b ,c\" ,7x\r\n"
                                  "\"head\"tail.txt\r\n"
                                  "\"spans\r\nlines\"\n"
                                  "10\r\n"
                                  "  work  \r\n"
                                  "\"\"\r\n"
                                  "\r\n  more, after\r\n");
  ConfigValues values;
  ConfigReading reading;
  ReadConfigFile(dir / "pelcfg.1", &values, &reading);
  using After = ItemSeen::After;
  struct Case {
    int item;
    std::string text;
    int line;
    After after;
    bool quoted;
  } cases[] = {
      {2, std::string(30, 'B'), 2, After::kLineEnd, false},  // before the cut
      {3, "  3 marks", 3, After::kLineEnd, false},
      {12, " GUEST", 12, After::kLineEnd, false},
      {16, "1.5e1", 16, After::kMore, false},  // a blank ends a number
      {17, "junk", 16, After::kComma, false},
      {19, "&H1F", 16, After::kComma, false},
      {20, "a, b ,c", 16, After::kComma, true},
      {21, "7x", 16, After::kLineEnd, false},
      {22, "head", 17, After::kMore, true},  // text after a closing quote
      {23, "tail.txt", 17, After::kLineEnd, false},
      {24, "spans\r\nlines", 18, After::kLineEnd, true},
      {25, "10", 20, After::kLineEnd, false},
      {26, "work  ", 21, After::kLineEnd, false},  // the value drops the trailing blanks
      {27, "", 22, After::kLineEnd, true},
  };
  EXPECT_EQ(reading.count, 27);
  EXPECT_EQ(reading.path, dir / "pelcfg.1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const ItemSeen& seen = reading.item(c.item);
    EXPECT_EQ(seen.text, c.text);
    EXPECT_EQ(seen.line, c.line);
    EXPECT_EQ(seen.after, c.after);
    EXPECT_EQ(seen.quoted, c.quoted);
    EXPECT_TRUE(seen.closed);
  }
  EXPECT_EQ(values.work_path, "work");
  // Nothing reads the text after item 27; the reader only says where it is.
  EXPECT_EQ(reading.text_after, "more, after");
  EXPECT_EQ(reading.line_after, 24);

  // A reading that fails keeps what it saw up to the failure.
  WriteFile(dir / "short.cfg", FirstLines() + "0,1,1,25,\"U,0,H\r\n");
  // The open quote swallows the commas and the line end up to the end of the file. That makes item
  // 20, after 15 whole lines and four numbers, and it is counted though unfinished. The same
  // reading held 27 items before, so the count also shows that it starts over.
  EXPECT_EQ(test::ErrorNumberOf([&] { ReadConfigFile(dir / "short.cfg", &values, &reading); }),
            kErrInputPastEnd);
  EXPECT_EQ(reading.count, 20);
  EXPECT_TRUE(reading.item(20).quoted);
  EXPECT_FALSE(reading.item(20).closed);
  EXPECT_EQ(reading.item(20).text, "U,0,H\r\n");
  EXPECT_EQ(reading.item(20).after, After::kFileEnd);
}

TEST(ReadConfigFileTest, ErrorLogSwitchIsItsFirstCharacter) {
  // Quotes are taken off before the first character is looked at, so "1x" in quotes gives 1. A
  // character that is no digit, or none at all, gives 0, and 2 stays 2 rather than becoming a
  // plain on.
  struct Case {
    const char* item;
    float value;
  } cases[] = {{"1", 1}, {"10", 1}, {"x", 0}, {"", 0}, {"\"\"", 0}, {"2", 2}, {"\"1x\"", 1}};
  for (const Case& c : cases) {
    // Nine items come before it on this line, 16 to 24, which puts the tested text at item 25.
    std::string text = FirstLines() + "0,1,1,25,U,0,H,F,T," + c.item + ",/w/,B\r\n";
    EXPECT_EQ(ReadText(text).error_log_switch, c.value) << c.item;
  }
}

TEST(ReadConfigFileTest, BadFilesRaiseClearErrors) {
  // Items 16 to 26: with the 15 first lines that is one short of 27.
  std::string eleven_items = "0,1,1,25,U,0,H,F,T,1,/w/\r\n";
  // Running out of text and running too long are different errors: 5000 bytes still pass as item 1
  // and the file then ends early, while 40000 are refused as too long, on a whole line or within
  // an item. Blanks after the last comma do not make an item 27, though an empty line would.
  struct Case {
    const char* name;
    std::string text;
    int error;
  } cases[] = {
      // clang-format off
      {"empty file", "", kErrInputPastEnd},
      {"four lines", FirstLines().substr(0, 60), kErrInputPastEnd},
      {"26 items", FirstLines() + eleven_items, kErrInputPastEnd},
      {"26 items and blanks", FirstLines() + "0,1,1,25,U,0,H,F,T,1,/w/,   ", kErrInputPastEnd},
      {"end-of-file byte before item 27", FirstLines() + "0,1,1,25,U,0\x1aH,F,T,1,/w/,B\r\n",
       kErrInputPastEnd},
      {"quote never closed", FirstLines() + "0,1,1,25,\"U,0,H,F,T,1,/w/,B\r\n",
       kErrInputPastEnd},
      {"garbage without line ends", std::string(5000, '\x81'), kErrInputPastEnd},
      {"one endless line", std::string(40000, 'x'), kErrOutOfStringSpace},
      {"endless item", FirstLines() + "0,1,1,25," + std::string(40000, 'u'),
       kErrOutOfStringSpace},
      {"endless quoted item", FirstLines() + "0,1,1,25,\"" + std::string(40000, ','),
       kErrOutOfStringSpace},
      // clang-format on
  };
  for (const Case& c : cases) {
    try {
      ReadText(c.text);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const PelError& e) {
      EXPECT_EQ(e.number(), c.error) << c.name;
    }
  }
}

TEST(ReadConfigFileTest, MissingFiles) {
  ScratchDir dir;
  // A missing file, a missing folder and an empty name each keep their own error number.
  struct Case {
    std::string name;
    int error;
  } cases[] = {
      // clang-format off
      {dir / "nothere.cfg", kErrFileNotFound},
      {dir / "nodir/pelcfg.1", kErrPathNotFound},
      {"", kErrBadFileName},
      // clang-format on
  };
  for (const Case& c : cases) {
    try {
      ReadConfigFile(c.name);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const PelError& e) {
      EXPECT_EQ(e.number(), c.error) << c.name;
    }
  }
}

// Rows come back padded with blanks; dropping them lets the expected lines end at their last
// character.
std::string Trimmed(const Screen& screen, int row) { return TrimBlanksRight(screen.RowText(row)); }

TEST(ConfigDumpTest, ExactLines) {
  ConfigValues v = ReadText(FirstLines() +
                            "0,1,1,25,C:\\USERS,0,header.txt,footer.txt,C:\\TCAN,1,/work/,"
                            "bulletin.bbs\r\n");
  Screen screen;
  screen.Clear();
  ShowConfigDump(screen, v, "1 DEBUG", kLoggerModule);
  // The labels are compared letter by letter, odd spellings and the repeated Exclude1 included.
  // Where a row holds several fields, the next one starts after a multiple of 14 columns: "BBS
  // Name: Night Owl BBS" takes 23, so Node: begins at column 29. Numbers carry a blank in front,
  // hence the two blanks before 25.
  std::vector<std::string> expected = {
      "Module: PelLogMain.Module Version:  5.8",
      "Stat: PELCFG written 03-12-2026 09:15:02",
      "",
      "Compiled: " + BannerText(),
      "BBS Name: Night Owl BBS     Node:  1",
      "SysOp:",
      "",
      "Limit:",
      "CallerFile: C:\\BBS\\CALLER",
      "",
      "Color1: @X0F  Color2: @X0E  Color3: @X0B",
      "Color4: @X0A  Color5: @X0C  Color6: @X07",
      "",
      "Exclude1: SYSOP             Exclude1: GUEST",
      "Exlcude2: NEW USER          Exclude3: TEST",
      "Exclude4:",
      "",
      "CheckForAbnormExit:  1      LineValue:",
      "PeformPelDaily:  1          HowManyDaily:  25",
      "LocateUsersFile: C:\\USERS",
      "LogZeroMinCalls:  0",
      "TCAN File Location: C:\\TCAN",
      "",
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Trimmed(screen, static_cast<int>(i) + 1), expected[i]) << "row " << i + 1;
  }
  EXPECT_EQ(screen.row(), 23);
  EXPECT_EQ(screen.col(), 1);
  // The number print form leaves its blank after the number.
  EXPECT_EQ(screen.RowText(21).substr(0, 20), "LogZeroMinCalls:  0 ");

  EXPECT_EQ(BannerText().rfind("Build ", 0), 0u);
  // The rows above are counted on this line taking just one, so label and banner together must fit
  // in 80 characters.
  EXPECT_LE(("Compiled: " + BannerText()).size(), 80u);
}

TEST(ConfigDumpTest, MergeModuleAndNodeNumber) {
  ConfigValues v;
  Screen screen;
  screen.Clear();
  ShowConfigDump(screen, v, " 12", kMergeModule);
  EXPECT_EQ(Trimmed(screen, 1), "Module: PelMerge.Module Version:  5.8");
  // With an empty name the label and its blank take 10 columns, so Node: moves up to column 15.
  // The blank before 12 in the node text adds nothing to the number shown.
  EXPECT_EQ(Trimmed(screen, 5), "BBS Name:     Node:  12");
}

}  // namespace
}  // namespace pel
