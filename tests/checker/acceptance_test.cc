// pelcheck against the built programs: the typos a new operator makes, what
// pelcheck says of each, its exit status, and what a run of the node then
// does to the files; and that pelcheck itself changes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/sharing.h"
#include "tests/support/config_file.h"
#include "tests/support/holder.h"
#include "tests/support/json.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;

const std::string kOldBulletin = "the bulletin of yesterday\r\n";

// The demo BBS with a history of 11 calls (HowManyDaily is 10) and an older
// bulletin: the configuration is written from `config`.
void MakeDemo(const ScratchDir& dir, const ConfigFile& config) {
  CopyDemoFolder(dir.path());
  config.Write(dir / "PELCFG.1");
  WriteFile(dir / "peltemp.all", NumberedRecords(1, 11));
  WriteFile(dir / "LASTCALL.BBS", kOldBulletin);
}

RunResult Check(const ScratchDir& dir, std::vector<std::string> args) {
  return RunInFolder("pelcheck", dir.path(), std::move(args));
}

// What stands at `name` after a run: "-" for nothing, a history as its
// records and the name of its last, the bulletin as "old" or "new", any
// other file as its size.
std::string Described(const ScratchDir& dir, const std::string& name) {
  struct stat st;
  if (::lstat((dir / name).c_str(), &st) != 0) return "-";
  if (S_ISLNK(st.st_mode)) return "a link";
  const std::string bytes = ReadFile(dir / name);
  if (name == "LASTCALL.BBS") return bytes == kOldBulletin ? "old" : "new";
  if (bytes.empty()) return "empty";
  if (name.find("peltemp.") == std::string::npos) return std::to_string(bytes.size()) + " bytes";
  const size_t records = bytes.size() / 130;
  std::string last = bytes.substr((records - 1) * 130 + 12, 25);
  last.erase(last.find_last_not_of(' ') + 1);
  return std::to_string(records) + (records == 1 ? " record, last " : " records, last ") + last;
}

// The lines a run printed that begin with `start`.
bool SaysLine(const std::string& out, const std::string& start) {
  return out.rfind(start, 0) == 0 || out.find("\n" + start) != std::string::npos;
}

// The typos, one a row: the demo changed by `set_up`, what pelcheck says (a
// line that begins so) and its status, and then what a run of the node with
// the first argument does.
TEST(PelcheckAcceptance, TyposAndWhatTheyWouldCost) {
  struct Typo {
    const char* what;
    std::function<void(const ScratchDir&, ConfigFile&)> set_up;
    std::vector<std::string> args;
    std::string says;
    int status;
    int run_status;
    std::map<std::string, std::string> after;
  };
  const std::string ten = "10 records, last Carol White";
  const auto none = [](const ScratchDir&, ConfigFile&) {};
  const Typo typos[] = {
      // clang-format off
      {"the demo as it is", none, {"PELCFG.1/1"},
       "pelcheck: 1 node checked: no errors, no warnings", 0, 0,
       {{"peltemp.1", "1 record, last Carol White"}, {"peltemp.all", ten},
        {"LASTCALL.BBS", "new"}}},
      {"HowManyDaily with a letter O for a zero",
       [](const ScratchDir&, ConfigFile& c) { c.how_many_daily = "1O"; }, {"PELCFG.1/1"},
       "PELCFG.1:19: error: HowManyDaily \"1O\" (line 19) holds more than a number: pelmerge "
       "stops with \"13 TYPE MisMatch\" before it changes any file",
       2, 2,
       {{"peltemp.1", "1 record, last Carol White"},
        {"peltemp.all", "12 records, last Carol White"}, {"LASTCALL.BBS", "old"}}},
      {"HowManyDaily split by a blank",
       // clang-format on
       [](const ScratchDir&, ConfigFile& c) {
         c.how_many_daily = "1";
         c.locate_users_file = "0";
         c.items_per_line = {1, 1, 1, 2};
         c.separator = " ";
         // clang-format off
       },
       {"PELCFG.1/1"},
       "PELCFG.1:19: error: HowManyDaily \"1\" (line 19) is followed on its line by \"0\" after a "
       "blank: it reads as 1, so pelmerge trims peltemp.all to 1 record",
       2, 0,
       {{"peltemp.1", "1 record, last Carol White"},
        {"peltemp.all", "1 record, last Carol White"}, {"LASTCALL.BBS", "new"}}},
      {"a word after HowManyDaily",
       [](const ScratchDir&, ConfigFile& c) { c.how_many_daily = "10 calls"; }, {"PELCFG.1/1"},
       "PELCFG.1:19: warning: after HowManyDaily \"10\" (line 19) the line goes on with \"calls\": "
       "a blank ends a number item, so \"calls\" becomes item 20 (LocateUsersFile) and every "
       "later item is one off",
       2, 2,
       // Every item after it one off: WorkPath is now "1", BulletinFile "".
       {{"peltemp.1", "-"}, {"1peltemp.1", "1 record, last Carol White"},
        {"1peltemp.all", "1 record, last Carol White"},
        {"peltemp.all", "11 records, last CALLER 11"}, {"LASTCALL.BBS", "old"}}},
      {"a mistyped CallerFile",
       [](const ScratchDir&, ConfigFile& c) { c.caller_file = "CALLR"; }, {"PELCFG.1/1"},
       "PELCFG.1:4: error: the caller log CALLR1 (CallerFile \"CALLR\" (line 4) followed by the "
       "node \"1\") does not exist: pellog would create it empty and record no call",
       2, 0,
       {{"CALLR1", "empty"}, {"peltemp.1", "-"}, {"peltemp.all", "10 records, last CALLER 11"},
        {"LASTCALL.BBS", "new"}}},
      {"WorkPath without its \"/\"",
       // clang-format on
       [](const ScratchDir& dir, ConfigFile& c) {
         c.work_path = Quoted("data");
         ASSERT_EQ(::mkdir((dir / "data").c_str(), 0755), 0);
         // clang-format off
       },
       {"PELCFG.1/1"},
       "PELCFG.1:26: warning: WorkPath \"data\" (line 26) does not end in \"/\": the file names "
       "are put right after it, so the histories are \"datapeltemp.all\"",
       1, 0,
       {{"datapeltemp.1", "1 record, last Carol White"},
        {"datapeltemp.all", "1 record, last Carol White"}, {"data/peltemp.all", "-"},
        {"peltemp.all", "11 records, last CALLER 11"}, {"LASTCALL.BBS", "new"}}},
      {"a fresh setup without header and footer",
       // clang-format on
       [](const ScratchDir& dir, ConfigFile&) {
         ::unlink((dir / "HEADER.TXT").c_str());
         ::unlink((dir / "FOOTER.TXT").c_str());
         // clang-format off
       },
       {"PELCFG.1/1"},
       "PELCFG.1:22: error: HeaderFile \"HEADER.TXT\" (line 22) cannot be read: 53 File NOT Found",
       2, 2,
       {{"peltemp.1", "1 record, last Carol White"},
        {"peltemp.all", "12 records, last Carol White"}, {"LASTCALL.BBS", "old"}}},
      {"no \"/\" before the node", none, {"PELCFG.1"},
       "PELCFG.1: error: no \"/\" between the configuration file and the node (CONFIGFILE/NODE)",
       2, 2,
       {{"peltemp.1", "-"}, {"peltemp.all", "11 records, last CALLER 11"},
        {"LASTCALL.BBS", "old"}}},
      {"an exclusion entry in another letter case",
       [](const ScratchDir&, ConfigFile& c) { c.excludes[0] = "Sysop"; }, {"PELCFG.1/1"},
       "PELCFG.1:11: warning: exclusion entry 1 \"Sysop\" (line 11) does not exclude \"SYSOP\" of "
       "CALLER1, which differs from it only in letter case, so that caller is recorded",
       1, 0,
       {{"peltemp.1", "1 record, last Sysop"}, {"peltemp.all", "10 records, last Sysop"},
        {"LASTCALL.BBS", "new"}}},
      {"an empty exclusion entry",
       [](const ScratchDir&, ConfigFile& c) { c.excludes[2] = ""; }, {"PELCFG.1/1"},
       "PELCFG.1:13: error: exclusion entry 3 (line 13) is empty: every caller's name begins with "
       "it, so pellog records no call at all",
       2, 0,
       {{"peltemp.1", "-"}, {"peltemp.all", "10 records, last CALLER 11"},
        {"LASTCALL.BBS", "new"}}},
      {"a BBS name beyond its width",
       [](const ScratchDir&, ConfigFile& c) { c.bbs_name = "The Harbour Light BBS of Genoa"; },
       {"PELCFG.1/1"},
       "PELCFG.1:2: warning: BBS Name (line 2) is 30 characters long: only its first 25 are "
       "kept, \"The Harbour Light BBS of \"",
       1, 0,
       {{"peltemp.1", "1 record, last Carol White"}, {"peltemp.all", ten},
        {"LASTCALL.BBS", "new"}}},
      {"a broken last record",
       // clang-format on
       [](const ScratchDir& dir, ConfigFile&) {
         WriteFile(dir / "peltemp.all", NumberedRecords(1, 11) + std::string(60, 'X'));
         // clang-format off
       },
       {"PELCFG.1/1"},
       "PELCFG.1:26: warning: peltemp.all ends in a broken record: 11 whole records and 60 bytes",
       1, 0,
       {{"peltemp.1", "1 record, last Carol White"}, {"peltemp.all", ten},
        {"LASTCALL.BBS", "new"}}},
      {"a call left in the journal",
       // clang-format on
       [](const ScratchDir& dir, ConfigFile& c) {
         c.Write(dir / "PELCFG.1");
         FileHolder editor(dir / "peltemp.all", Share::kExclusive);
         ASSERT_EQ(RunInFolder("pellog", dir.path(), {"PELCFG.1/1"}).status, 2);
         // clang-format off
       },
       {"PELCFG.1/1"},
       "PELCFG.1:26: warning: pelpend.1 holds 1 call that pellog accepted but has not brought "
       "into both histories yet (1 due for peltemp.all): the next run on node 1 brings them in",
       1, 0,
       {{"pelpend.1", "-"}, {"peltemp.1", "1 record, last Carol White"}, {"peltemp.all", ten},
        {"LASTCALL.BBS", "new"}}},
      {"a symbolic link at peltemp.all",
       // clang-format on
       [](const ScratchDir& dir, ConfigFile&) {
         ::unlink((dir / "peltemp.all").c_str());
         ASSERT_EQ(::symlink("/dev/null", (dir / "peltemp.all").c_str()), 0);
         // clang-format off
       },
       {"PELCFG.1/1"},
       "PELCFG.1:26: error: a symbolic link stands at peltemp.all: the programs never write "
       "through one and stop with \"75 Path/File Access Error\"",
       2, 2,
       {{"peltemp.1", "1 record, last Carol White"}, {"peltemp.all", "a link"},
        {"pelpend.1", "130 bytes"}, {"LASTCALL.BBS", "old"}}},
      {"two nodes that keep different numbers of calls",
       // clang-format on
       [](const ScratchDir& dir, ConfigFile& c) {
         ConfigFile other = c;
         other.how_many_daily = "20";
         other.Write(dir / "PELCFG.2");
         WriteFile(dir / "CALLER2", ReadFile(dir / "CALLER1"));
         // clang-format off
       },
       {"PELCFG.1/1", "PELCFG.2/2"},
       "PELCFG.2:19: warning: HowManyDaily \"20\" (line 19) keeps another number of calls than "
       "PELCFG.1 for node 1 (\"10\"): each node's pelmerge trims peltemp.all to its own number",
       1, 0,
       {{"peltemp.1", "1 record, last Carol White"}, {"peltemp.all", ten},
        {"LASTCALL.BBS", "new"}}},
      // clang-format on
  };
  for (const Typo& t : typos) {
    SCOPED_TRACE(t.what);
    ScratchDir dir;
    ConfigFile config;
    MakeDemo(dir, config);
    t.set_up(dir, config);
    config.Write(dir / "PELCFG.1");
    const RunResult check = Check(dir, t.args);
    EXPECT_EQ(check.status, t.status) << check.out << check.err;
    EXPECT_TRUE(SaysLine(check.out, t.says)) << check.out;
    EXPECT_EQ(check.err, "");

    const RunResult run = RunInFolder("pellog", dir.path(), {t.args[0]});
    EXPECT_EQ(run.status, t.run_status) << run.err;
    for (const auto& [name, description] : t.after) {
      EXPECT_EQ(Described(dir, name), description) << name;
    }
  }
}

// Every file of a folder with its bytes, mode and times of change.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
    const std::string name = entry.path().string();
    files[name] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                  " " + std::to_string(st.st_ctim.tv_nsec) +
                  (S_ISREG(st.st_mode) ? " " + ReadFile(name) : std::string());
  }
  return files;
}

// pelcheck creates no file (a fresh setup gets no history, no journal, no
// caller log, no error log) and changes none, findings or not.
TEST(PelcheckAcceptance, ChangesNothing) {
  struct Setup {
    const char* what;
    std::function<void(const ScratchDir&)> make;
  };
  const Setup setups[] = {
      // clang-format off
      {"a fresh setup",
       // clang-format on
       [](const ScratchDir& dir) {
         CopyDemoFolder(dir.path());
         ::unlink((dir / "CALLER1").c_str());
         // clang-format off
       }},
      {"a setup with findings",
       // clang-format on
       [](const ScratchDir& dir) {
         MakeDemo(dir, ConfigFile());
         ConfigFile c;
         c.how_many_daily = "1O";
         c.work_path = Quoted("work");
         c.Write(dir / "PELCFG.1");
         ASSERT_EQ(::mkdir((dir / "work").c_str(), 0755), 0);
         WriteFile(dir / "workpeltemp.all", NumberedRecords(1, 3) + "XX");
         WriteFile(dir / "workpelpend.1", std::string(130, '\0'));
       }},
  };
  for (const Setup& s : setups) {
    SCOPED_TRACE(s.what);
    ScratchDir dir;
    s.make(dir);
    const auto before = Snapshot(dir.path());
    for (const bool json : {false, true}) {
      RunOptions options;
      options.cwd = dir.path();
      options.args = {"PELCFG.1/1"};
      if (json) options.args.push_back("--json");
      const RunResult run = RunProgram("pelcheck", options);
      EXPECT_NE(run.status, 0) << run.out;
    }
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// --json: one object a finding with every field, the configuration's bytes
// escaped in the messages as in the text, no summary line.
TEST(PelcheckAcceptance, JsonLinesForScripts) {
  ScratchDir dir;
  ConfigFile config;
  config.how_many_daily = "1O";
  config.bbs_name = "Caf\x82 of the long name and more";
  MakeDemo(dir, config);
  const RunResult run = Check(dir, {"--json", "PELCFG.1/1"});
  EXPECT_EQ(run.status, 2);
  std::vector<JsonValue> lines;
  for (size_t at = 0; at < run.out.size();) {
    const size_t end = run.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every line ends in LF";
    lines.push_back(ParseJson(run.out.substr(at, end - at)));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0]["level"].string(), "warning");
  EXPECT_EQ(lines[0]["code"].string(), "text-cut");
  EXPECT_EQ(lines[0]["item"].number(), 2);
  EXPECT_NE(lines[0]["message"].string().find("\"Caf\\x82 of the long name "), std::string::npos);
  EXPECT_EQ(lines[1]["level"].string(), "error");
  EXPECT_EQ(lines[1]["code"].string(), "number-with-more");
  EXPECT_EQ(lines[1]["file"].string(), "PELCFG.1");
  EXPECT_EQ(lines[1]["item"].number(), 19);
  EXPECT_EQ(lines[1]["line"].number(), 19);
  EXPECT_EQ(lines[1]["node"].string(), "1");
  // A command line that names no node: no item, no line.
  const RunResult bare = Check(dir, {"--json", "PELCFG.1"});
  EXPECT_EQ(bare.status, 2);
  const JsonValue finding = ParseJson(bare.out.substr(0, bare.out.find('\n')));
  EXPECT_TRUE(finding["item"].is_null());
  EXPECT_TRUE(finding["line"].is_null());
  EXPECT_EQ(finding["code"].string(), "command-line");
}

// A journal far larger than the memory pelcheck may take is read in blocks:
// its calls are counted and the resident size stays small.
TEST(PelcheckAcceptance, AHugeJournalIsReadInBoundedMemory) {
  ScratchDir dir;
  MakeDemo(dir, ConfigFile());
  // A run left one call in the journal; a gigabyte of zero slots (none of
  // them a call) stands before it.
  {
    FileHolder editor(dir / "peltemp.all", Share::kExclusive);
    ASSERT_EQ(RunInFolder("pellog", dir.path(), {"PELCFG.1/1"}).status, 2);
  }
  const std::string slot = ReadFile(dir / "pelpend.1");
  ASSERT_EQ(slot.size(), 130u);
  const off_t zeros = off_t{130} * 8'300'000;  // about 1 GiB, as a hole
  WriteFile(dir / "pelpend.1", "");
  ASSERT_EQ(::truncate((dir / "pelpend.1").c_str(), zeros), 0);
  {
    FILE* f = std::fopen((dir / "pelpend.1").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 3; ++i) std::fwrite(slot.data(), 1, slot.size(), f);
    std::fclose(f);
  }
  const RunResult run = Check(dir, {"PELCFG.1/1"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(SaysLine(run.out, "PELCFG.1:26: warning: pelpend.1 holds 3 calls")) << run.out;
  EXPECT_LT(run.peak_resident_kib, 200 * 1024) << "KiB";
}

// Owner, group and mode against the folder's: a folder a group shares, and
// a history only its owner may append to. Needs root to hand files to
// other accounts.
TEST(PelcheckAcceptance, AHistoryAnotherAccountOfTheGroupCannotAppendTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other accounts";
  ScratchDir dir;
  MakeDemo(dir, ConfigFile());
  constexpr gid_t kShared = 65534;  // the folder's group
  ASSERT_EQ(::chown(dir.path().c_str(), 0, kShared), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 02775), 0);
  ASSERT_EQ(::chown((dir / "peltemp.all").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((dir / "peltemp.all").c_str(), 0644), 0);
  const RunResult run = Check(dir, {"PELCFG.1/1"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(
      run.out.find("PELCFG.1:26: warning: peltemp.all (owner root, group root, mode 0644) in "),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("the folder lets group "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("; chmod g+w peltemp.all"), std::string::npos) << run.out;
  // Given to the folder's group, writable by it: nothing to say.
  ASSERT_EQ(::chown((dir / "peltemp.all").c_str(), 0, kShared), 0);
  ASSERT_EQ(::chmod((dir / "peltemp.all").c_str(), 0664), 0);
  EXPECT_EQ(Check(dir, {"PELCFG.1/1"}).status, 0);
}

}  // namespace
}  // namespace pel::test
