// The built pelview: command lines, exit statuses, messages, the forms it
// chooses for a pipe and for a terminal, the environment it reads, and the
// history read under the sharing rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "files/shared_file.h"
#include "history/record.h"
#include "tests/support/config_file.h"
#include "tests/support/pty.h"
#include "tests/support/support.h"

// Starts the built program as a child process on small files in a scratch folder and compares its
// exit status, standard output and standard error with exact text. Most tests go through View,
// which captures both streams. Where standard output has to be a given descriptor (a full device,
// a file, a pipe closed early), ViewInto and ViewIntoClosedPipe prepare it and hand it to
// ViewOnto, which leaves the error text in dir/err.txt. What a terminal would show is read from
// the grid of a PtyProgram. Each test makes its own ScratchDir, so none relies on files another
// has left.
extern char** environ;

namespace pel::test {
namespace {

// The program runs inside `dir`, so names in `args` may be relative; messages about files that
// cannot be opened still carry the full path, which is why the tests put dir.path() in front.
RunResult View(const ScratchDir& dir, std::vector<std::string> args,
               std::map<std::string, std::string> env = {}) {
  return RunProgramIn("pelview", dir.path(), std::move(args), std::move(env));
}

// The bytes of one record, so that calls joined with + make a history file. Calls differ in node
// and name alone; the export tests spell out the other values, so a change here has to be made
// there too.
std::string OneRecord(const std::string& node, const std::string& name) {
  CallerRecord r;
  r.SetField(Field::kNode, node);
  // Month first: the exports give this as 2026-03-12.
  r.SetField(Field::kCallDate, "03-12-26 ");
  r.SetField(Field::kName, name);
  r.SetField(Field::kTimeOn, "09:10");
  // Padded with a space as numbers are in the record; the exports must give a bare 5.
  r.SetField(Field::kMinutesUsed, " 5");
  r.SetField(Field::kConnectSpeed, "28800E");
  r.SetField(Field::kMessagesLeft, " 1");
  r.SetField(Field::kFilesUploaded, " 0");
  r.SetField(Field::kFilesDownloaded, " 2");
  r.SetField(Field::kCps, " 3200");
  r.SetField(Field::kCityState, "SALEM, OR");
  return std::string(r.view());
}

TEST(PelViewTest, HelpAndVersion) {
  ScratchDir dir;
  for (const char* option : {"--help", "-h"}) {
    RunResult r = View(dir, {option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.err, "");
    // rfind with position 0 tries the start of the text and nowhere else, so this means "begins
    // with". The same form is used further down.
    EXPECT_EQ(r.out.rfind("Usage: pelview [--plain] [-o OUT] FILE\n", 0), 0u) << r.out;
    for (const char* part :
         {"pelview --html [--title TEXT] [--refresh SECONDS] [-o OUT] FILE",
          "pelview --json [--all] [--raw] [SELECT] [-o OUT] HISTORY", "--keep-formulas",
          "--config CONFIG/NODE", "--since DATE|DURATION", "PEL_CHARSET", "NO_COLOR", "TZ",
          "Exit status: 0", "See pelview(1)."}) {
      EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
  }
  // --help wins over anything else on the line.
  EXPECT_EQ(View(dir, {"--bogus", "a", "b", "--help"}).status, 0);

  // Two lines are expected: the first compared whole, the second only by its first six characters,
  // because what follows "built " changes with the build.
  RunResult r = View(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "pelview (Pellomar last-callers suite) 5.8");
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 6), "built ");
  EXPECT_EQ(r.out.back(), '\n');
}

TEST(PelViewTest, AWrongCommandLineGetsAOneLineHint) {
  ScratchDir dir;
  // The file exists, so in the cases that name it a refusal comes from the options and not from a
  // missing file.
  WriteFile(dir / "f", "x");
  struct Case {
    // An option that takes a value takes the next word whatever it is: in {"-o", "f"} the f
    // becomes the output's name and no file is left to show.
    std::vector<std::string> args;
    // The text between "pelview: " and the hint. A control byte in the user's word comes back as
    // '?', so the ESC in "--\x1b[2J" is reported as '--?[2J' and cannot clear the screen the
    // message appears on.
    std::string problem;
  } cases[] = {
      // clang-format off
      {{}, "no file named"},
      {{"--bogus", "f"}, "unknown option '--bogus'"},
      {{"-x", "f"}, "unknown option '-x'"},
      {{"f", "f"}, "one file at a time"},
      {{"--html", "--json", "f"}, "--html and --json do not go together"},
      {{"--plain", "--csv", "f"}, "--plain and --csv do not go together"},
      {{"--all", "f"}, "--all goes with --json or --csv"},
      {{"--all", "--html", "f"}, "--all goes with --json or --csv"},
      {{std::string("--\x1b[2J")}, "unknown option '--?[2J'"},
      {{"--title", "T", "f"}, "--title goes with --html"},
      {{"--refresh", "5", "--json", "f"}, "--refresh goes with --html"},
      {{"--raw", "f"}, "--raw goes with --json or --csv"},
      {{"--html", "--node", "1", "f"}, "--node goes with --json or --csv"},
      {{"--since", "1d", "f"}, "--since goes with --json or --csv"},
      {{"--newest", "3", "f"}, "--newest goes with --json or --csv"},
      {{"--json", "--keep-formulas", "f"}, "--keep-formulas goes with --csv"},
      {{"--html", "--refresh", "0", "f"}, "--refresh takes a whole number of seconds from 1 "
                                          "to 86400, not '0'"},
      {{"--html", "--refresh=9x", "f"}, "--refresh takes a whole number of seconds from 1 to "
                                        "86400, not '9x'"},
      {{"--json", "--node", "1000", "f"}, "--node takes a node number from 0 to 999, not '1000'"},
      {{"--json", "--newest", "-1", "f"}, "--newest takes a whole number, not '-1'"},
      {{"--json", "--since", "yesterday", "f"},
       "--since takes a date (2026-03-12, 2026-03-12T09:30) or a duration (90m, 24h, 7d), not "
       "'yesterday'"},
      {{"--json", "--since", "2026-02-30", "f"},
       "--since takes a date (2026-03-12, 2026-03-12T09:30) or a duration (90m, 24h, 7d), not "
       "'2026-02-30'"},
      {{"--config", "pelcfg.1"}, "--config takes CONFIG/NODE, as the BBS gives it to pellog, "
                                 "not 'pelcfg.1'"},
      {{"-o", "f"}, "no file named"},
      {{"f", "-o"}, "-o takes a file name, or - for standard output"},
      {{"--plain=1", "f"}, "--plain takes no value"},
      // clang-format on
  };
  for (const Case& c : cases) {
    RunResult r = View(dir, c.args);
    // Status 1 is for the command line; a file that cannot be read or written gives 2.
    EXPECT_EQ(r.status, 1) << c.problem;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pelview: " + c.problem + "; try 'pelview --help'\n");
  }
  // After "--" a name that looks like an option is a file.
  WriteFile(dir / "--plain", "hi");
  // The first --plain is the option, the second the file. Its two bytes have no line end, and the
  // output gains one.
  RunResult r = View(dir, {"--plain", "--", "--plain"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hi\n");
}

TEST(PelViewTest, AFileThatCannotBeReadIsOneLineAndStatus2) {
  ScratchDir dir;
  ::mkdir((dir / "folder").c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    // {dir} stands for the scratch folder, whose path is known only at run time. For nodir/x.bbs
    // the message names the missing folder, not the file in it.
    std::string message;
  } cases[] = {
      // The file as the program resolved it, from the root.
      // clang-format off
      {{"nosuch.bbs"}, "53 File NOT Found: {dir}/nosuch.bbs: No such file or directory"},
      {{"--json", "nosuch.all"}, "53 File NOT Found: {dir}/nosuch.all: No such file or directory"},
      {{"--html", "nodir/x.bbs"}, "76 Path NOT Found: {dir}/nodir: no such folder"},
      {{"folder"}, "75 Path/File Access Error: {dir}/folder: is a folder"},
      {{"--csv", "folder"}, "75 Path/File Access Error: {dir}/folder: is a folder"},
      // clang-format on
  };
  for (const Case& c : cases) {
    RunResult r = View(dir, c.args);
    std::string message = c.message;
    // 5 is the length of "{dir}". Every message here must contain it once: without it find gives
    // npos and replace throws std::out_of_range.
    message.replace(message.find("{dir}"), 5, dir.path());
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pelview: " + message + "\n");
  }
  EXPECT_FALSE(FileExists(dir / "nosuch.bbs"));  // never created
}

// Runs pelview with `args`, its stdout on `out_fd` (closed here) and its
// stderr into dir/err.txt, to the end; returns the exit status. `meanwhile`
// runs while it does.
int ViewOnto(
    const ScratchDir& dir, std::vector<std::string> args, int out_fd,
    const std::function<void()>& meanwhile = [] {}) {
  // Standard input is empty, so the program cannot wait on the terminal the tests were started
  // from.
  const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Truncated at each run, so err.txt holds the messages of the latest run alone.
  const int err_fd =
      ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // `dir` is used for err.txt only and is not passed on to the program, so callers give full paths
  // in `args`.
  const pid_t pid = Spawn(ProgramLaunch("pelview", std::move(args), ""), in_fd, out_fd, err_fd);
  ::close(in_fd);
  ::close(err_fd);
  ::close(out_fd);
  // Runs after this process has closed its copy of `out_fd`. While a write end of a pipe stays
  // open here, a reader in `meanwhile` would never see the end of a short output. It also has to
  // come before Reap: a program blocked on a full pipe does not exit until someone reads.
  meanwhile();
  return Reap(pid);
}

// Runs pelview with stdout opened at `out` with `flags` and stderr into
// dir/err.txt; returns the exit status.
int ViewInto(const ScratchDir& dir, const std::string& out, int flags,
             std::vector<std::string> args) {
  // The 0644 counts only when `flags` has O_CREAT.
  const int out_fd = ::open(out.c_str(), flags | O_CLOEXEC, 0644);
  // -1 is no exit status a program can give, so a failed open shows up as a mismatch in the
  // caller's check.
  return out_fd < 0 ? -1 : ViewOnto(dir, std::move(args), out_fd);
}

TEST(PelViewTest, AnOutputThatCannotBeWrittenIsStatus2) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", OneRecord("1", "JOHN"));
  // /dev/full opens like any file and refuses each write with ENOSPC, so one record is enough.
  EXPECT_EQ(ViewInto(dir, "/dev/full", O_WRONLY, {"--json", dir / "peltemp.all"}), 2);
  EXPECT_EQ(ReadFile(dir / "err.txt"),
            "pelview: 61 Disk Full: standard output: No space left on device\n");
}

// An export into a file the shell opened: the bytes of a pipe, no more disk
// space kept than they need (room is taken ahead and given back), and a file
// opened for appending keeps what it held.
TEST(PelViewTest, AnExportIntoAFileKeepsNoMoreDiskSpaceThanItsBytes) {
  ScratchDir dir;
  std::string history;
  for (int i = 0; i < 3000; ++i) history += OneRecord("1", "CALLER " + std::to_string(i));
  WriteFile(dir / "peltemp.all", history);
  const std::string expected = View(dir, {"--json", "peltemp.all"}).out;
  // An empty text here would let the comparisons below pass without an export having been made.
  ASSERT_FALSE(expected.empty());
  for (const bool append : {false, true}) {
    const std::string out = dir / (append ? "append.json" : "out.json");
    if (append) WriteFile(out, "before\n");
    const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    ASSERT_EQ(ViewInto(dir, out, flags, {"--json", dir / "peltemp.all"}), 0) << append;
    // In the appending case this also shows that giving back the spare room did not cut into
    // "before\n" or leave a gap after it.
    EXPECT_EQ(ReadFile(out), (append ? "before\n" : "") + expected) << append;
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes whatever the file system's block size. The 32 KiB allow
    // for rounding up: a file of 600,000 bytes may occupy at most 632,768, which is 1,235 whole
    // units.
    EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512,
              static_cast<uint64_t>(st.st_size) + 32 * 1024)
        << append;
  }
}

// Runs pelview with stdout into a pipe whose reader reads `read_first`
// bytes and then closes it (at once for 0), stderr into dir/err.txt;
// returns the exit status.
int ViewIntoClosedPipe(const ScratchDir& dir, std::vector<std::string> args, size_t read_first) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // Closed before the program starts, so its very first write already finds no reader, whatever
  // the timing.
  if (read_first == 0) ::close(fds[0]);
  // ViewOnto closes the write end and then calls this function. It captures by reference, which is
  // sound because ViewOnto returns only after the call.
  return ViewOnto(dir, std::move(args), fds[1], [&] {
    // The read end is closed already; a second close could hit a descriptor that has been given
    // the same number since.
    if (read_first == 0) return;
    std::string got(read_first, '\0');
    // A read from a pipe may return less than was asked for, so it is repeated until `read_first`
    // bytes are in, the output ends or the read fails.
    for (size_t done = 0; done < read_first;) {
      const ssize_t n = ::read(fds[0], got.data() + done, read_first - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fds[0]);
  });
}

// A reader that leaves early (pelview ... | head) ends every output
// quietly with status 0, as for cat; the rest is not written.
TEST(PelViewTest, AClosedPipeEndsTheOutputQuietly) {
  ScratchDir dir;
  std::string history;
  // Enough calls to make each export megabytes long, far beyond what a pipe holds, so the program
  // is still writing when the reader leaves after 1,000 bytes.
  for (int i = 0; i < 30000; ++i) history += OneRecord("1", "CALLER " + std::to_string(i));
  WriteFile(dir / "peltemp.all", history);
  WriteFile(dir / "lastcall.bbs", "@X0Ehello\r\n");
  const std::string bulletin = dir / "lastcall.bbs", all = dir / "peltemp.all";
  const std::vector<std::vector<std::string>> outputs = {
      {bulletin},      {"--plain", bulletin}, {"--html", bulletin},
      {"--json", all}, {"--csv", all},        {"--help"}};
  for (const std::vector<std::string>& args : outputs) {
    for (size_t read_first : {size_t{0}, size_t{1000}}) {
      // The other outputs are short and could be written whole before the reader closes, which
      // would show nothing about being cut off.
      if (read_first > 0 && args.front() != "--json" && args.front() != "--csv") continue;
      SCOPED_TRACE(args.front() + " after " + std::to_string(read_first) + " bytes");
      EXPECT_EQ(ViewIntoClosedPipe(dir, args, read_first), 0);
      EXPECT_EQ(ReadFile(dir / "err.txt"), "");
    }
  }
}

// --config CONFIG/NODE: the bulletin and the history the node's
// configuration names, and its board's name (CP437) as the page's title; a
// file named as well wins; a missing one is reported with its item.
TEST(PelViewTest, TheNodesConfigurationNamesTheFilesAndTheTitle) {
  ScratchDir dir;
  ::mkdir((dir / "work").c_str(), 0755);
  ConfigFile config;
  // \x82 is é in CP437. The name tests three things at once: the title must come out in UTF-8,
  // with < and > escaped and without the trailing spaces.
  config.bbs_name = "Caf\x82 <Harbour> BBS   ";
  config.work_path = Quoted("work/");
  config.bulletin_file = Quoted("lastcall.bbs");
  config.Write(dir / "pelcfg.1");
  WriteFile(dir / "lastcall.bbs", "@X0Ehello\r\n");
  WriteFile(dir / "other.bbs", "@X0Eother\r\n");
  // The history has no item of its own set here: it is found as peltemp.all in the work folder.
  WriteFile(dir / "work/peltemp.all", OneRecord("1", "ANN") + OneRecord("2", "BOB"));

  // The part after the slash is the node, the part before it the file, found here although its
  // name on disk is in small letters.
  RunResult r = View(dir, {"--html", "--config", "PELCFG.1/1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<title>Caf\u00e9 &lt;Harbour&gt; BBS</title>"), std::string::npos);
  EXPECT_NE(r.out.find(">hello\n"), std::string::npos);
  // Both defaults are overridden: the title by --title and the bulletin by other.bbs. This is also
  // the --config=VALUE spelling.
  r = View(dir, {"--html", "--config=pelcfg.1/1", "--title", "Mine", "other.bbs"});
  EXPECT_NE(r.out.find("<title>Mine</title>"), std::string::npos);
  EXPECT_NE(r.out.find(">other\n"), std::string::npos);
  r = View(dir, {"--plain", "--config", "pelcfg.1/1"});
  EXPECT_EQ(r.out, "hello\n");
  // With --json the same configuration leads to the history instead of the bulletin.
  r = View(dir, {"--json", "--node", "2", "--config", "pelcfg.1/1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"node\":2,\"call_date\":\"2026-03-12\",\"name\":\"BOB\"", 0), 0u);
  // Each call takes one line, so a single line end shows that ANN of node 1 was left out.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);

  ::unlink((dir / "lastcall.bbs").c_str());
  r = View(dir, {"--html", "--config", "pelcfg.1/1"});
  EXPECT_EQ(r.status, 2);
  // The configuration item is named because the user never typed this file's name and has to know
  // where to correct it.
  EXPECT_EQ(r.err, "pelview: 53 File NOT Found: " + dir.path() +
                       "/lastcall.bbs (BulletinFile, item 27): No such file or directory\n");
  r = View(dir, {"--html", "--config", "nosuch.1/1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("pelview: 53 File NOT Found: " + dir.path() + "/nosuch.1", 0), 0u) << r.err;
}

// --since from a local date, a time with its offset, or a duration before
// now (PEL_NOW); --newest among the calls the other options take.
TEST(PelViewTest, SinceAndNewestOnTheCommandLine) {
  ScratchDir dir;
  std::string history;
  // Ten calls, oldest first, nodes 1 and 2 on each day from the 10th to the 14th, all at 09:10.
  for (int day = 10; day <= 14; ++day) {
    for (const char* node : {"1", "2"}) {
      CallerRecord r = CallerRecord::FromBytes(OneRecord(node, "DAY " + std::to_string(day)));
      r.SetField(Field::kCallDate, "03-" + std::to_string(day) + "-26");
      history += std::string(r.view());
    }
  }
  WriteFile(dir / "peltemp.all", history);
  // Runs a CSV export with `args` and boils each call down to "node:name " in the order given, so
  // the expected values stay readable. The zone and the current time are fixed; on these days the
  // zone is an hour ahead of UTC, summer time starting on the last Sunday of March.
  auto names = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "--csv");
    args.push_back("peltemp.all");
    const RunResult r =
        View(dir, args, {{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}, {"PEL_NOW", "2026-03-14T12:00:00"}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string got;
    // Starts after the heading line and moves from one CRLF to the next; the last line ends in
    // CRLF too, which brings `at` to the size and ends the loop.
    for (size_t at = r.out.find("\r\n") + 2; at < r.out.size(); at = r.out.find("\r\n", at) + 2) {
      // The name is the third column. In "1,2026-03-13,DAY 13,..." the first two commas are at 1
      // and 12, so the name starts at 13 and runs to the comma at 19.
      const size_t name = r.out.find(',', r.out.find(',', at) + 1) + 1;
      got += r.out.substr(at, r.out.find(',', at) - at) + ":" +
             r.out.substr(name, r.out.find(',', name) - name) + " ";
    }
    return got;
  };
  EXPECT_EQ(names({"--since", "2026-03-13"}), "1:DAY 13 2:DAY 13 1:DAY 14 2:DAY 14 ");
  // The limit itself counts: a call at exactly 09:10 is taken, and a minute later, below, it is
  // not.
  EXPECT_EQ(names({"--since", "2026-03-13T09:10"}), "1:DAY 13 2:DAY 13 1:DAY 14 2:DAY 14 ");
  EXPECT_EQ(names({"--since", "2026-03-13T09:11"}), "1:DAY 14 2:DAY 14 ");
  // 09:10 in Central Europe is 08:10 UTC.
  EXPECT_EQ(names({"--since", "2026-03-13T08:10:00Z"}), "1:DAY 13 2:DAY 13 1:DAY 14 2:DAY 14 ");
  // 09:10 UTC is 10:10 local time, an hour after the calls of the 13th.
  EXPECT_EQ(names({"--since", "2026-03-13T09:10:00+00:00"}), "1:DAY 14 2:DAY 14 ");
  // Two days are 48 hours and not two dates: they reach back to noon on the 12th, which leaves out
  // that day's calls at 09:10.
  EXPECT_EQ(names({"--since", "2d"}), "1:DAY 13 2:DAY 13 1:DAY 14 2:DAY 14 ");
  // Now is 12:00: the calls of the 14th came 170 minutes ago.
  EXPECT_EQ(names({"--since", "3h"}), "1:DAY 14 2:DAY 14 ");
  EXPECT_EQ(names({"--since", "170m"}), "1:DAY 14 2:DAY 14 ");
  // 169 minutes before 12:00 is 09:11, one minute too late for the last calls. An export without
  // calls still has status 0.
  EXPECT_EQ(names({"--since", "169m"}), "");
  // 10,200 seconds are the same 170 minutes.
  EXPECT_EQ(names({"--since", "10200s"}), "1:DAY 14 2:DAY 14 ");
  // The newest calls are picked from the end but still listed oldest first.
  EXPECT_EQ(names({"--newest", "3"}), "2:DAY 13 1:DAY 14 2:DAY 14 ");
  // The count applies after the node filter; taken before it, the last two calls would leave one
  // for node 1.
  EXPECT_EQ(names({"--newest", "2", "--node", "1"}), "1:DAY 13 1:DAY 14 ");
  // A repeated --node adds a node and does not replace the earlier one.
  EXPECT_EQ(names({"--newest", "2", "--node", "1", "--node", "2", "--since", "1w"}),
            "1:DAY 14 2:DAY 14 ");
}

// The line under the page says when it was made (PEL_NOW) in the
// machine's zone, by name when the zone has one, and its offset.
TEST(PelViewTest, ThePageSaysWhenItWasMade) {
  ScratchDir dir;
  WriteFile(dir / "lastcall.bbs", "hello\r\n");
  struct Case {
    // In a POSIX zone the number is what must be added to local time to get UTC, so its sign is
    // the reverse of the offset shown: -3 gives +03:00 and 3:30 gives -03:30. Zones named only by
    // digits, such as <+03>, are shown without a name.
    const char* tz;
    const char* made;
  } cases[] = {
      // clang-format off
      {"UTC0", "<time datetime=\"2026-03-12T09:15:02+00:00\">2026-03-12 09:15:02 UTC (UTC+00:00)"},
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       "<time datetime=\"2026-03-12T09:15:02+01:00\">2026-03-12 09:15:02 CET (UTC+01:00)"},
      {"<+03>-3", "<time datetime=\"2026-03-12T09:15:02+03:00\">2026-03-12 09:15:02 (UTC+03:00)"},
      {"<-0330>3:30",
       "<time datetime=\"2026-03-12T09:15:02-03:30\">2026-03-12 09:15:02 (UTC-03:30)"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // PEL_NOW has no offset and is taken as local time, so each zone shows the same 09:15:02 and
    // differs in the offset alone. The fraction .40 is dropped, not rounded.
    const RunResult r = View(dir, {"--html", "--refresh", "300", "lastcall.bbs"},
                             {{"TZ", c.tz}, {"PEL_NOW", "2026-03-12T09:15:02.40"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<p class=\"made\">Made " + std::string(c.made) + "</time></p>"),
              std::string::npos)
        << c.tz;
    EXPECT_NE(r.out.find("<meta http-equiv=\"refresh\" content=\"300\">"), std::string::npos);
  }
}

TEST(PelViewTest, ADisplayFileThroughAPipeIsAnsiTextInTheLocalesCharset) {
  ScratchDir dir;
  // On disk in capitals; the name is matched without regard to case.
  WriteFile(dir / "LASTCALL.BBS", "gone@CLS@@X0EHi \xC9\xCD\r\n@X1Fx");
  struct Case {
    std::vector<std::string> args;
    // With nothing set the text falls back to ASCII, box lines becoming + and -. PEL_CHARSET goes
    // before the locale, and an empty NO_COLOR counts as not set.
    std::map<std::string, std::string> env;
    // "gone", sent before @CLS@, is missing, and the last line gains a line end. In @X0E the
    // second digit is the text colour and the first the background: E is bright yellow, 93, and 0
    // black, 40; 1F gives 97 on 44. Without colour, brightness becomes bold and a coloured
    // background reverse video.
    std::string out;
  } cases[] = {
      // clang-format off
      {{"lastcall.bbs"}, {{"LANG", "C.UTF-8"}}, "\x1b[0;93;40mHi ╔═\n\x1b[0;97;44mx\x1b[0m\n"},
      {{"lastcall.bbs"}, {}, "\x1b[0;93;40mHi +-\n\x1b[0;97;44mx\x1b[0m\n"},
      {{"lastcall.bbs"}, {{"LANG", "C.UTF-8"}, {"PEL_CHARSET", "ascii"}},
       "\x1b[0;93;40mHi +-\n\x1b[0;97;44mx\x1b[0m\n"},
      {{"lastcall.bbs"}, {{"PEL_CHARSET", "CP437"}},
       "\x1b[0;93;40mHi \xC9\xCD\n\x1b[0;97;44mx\x1b[0m\n"},
      {{"lastcall.bbs"}, {{"LANG", "C.UTF-8"}, {"NO_COLOR", "1"}},
       "\x1b[0;1mHi ╔═\n\x1b[0;1;7mx\x1b[0m\n"},
      {{"lastcall.bbs"}, {{"LANG", "C.UTF-8"}, {"NO_COLOR", ""}},
       "\x1b[0;93;40mHi ╔═\n\x1b[0;97;44mx\x1b[0m\n"},
      {{"--plain", "lastcall.bbs"}, {{"LANG", "C.UTF-8"}}, "Hi ╔═\nx\n"},
      // The locale's name tells its codeset, installed or not; LC_ALL, then
      // LC_CTYPE, then LANG, an empty one counting as unset.
      {{"--plain", "lastcall.bbs"}, {{"LANG", "xx_YY.utf8@euro"}}, "Hi ╔═\nx\n"},
      {{"--plain", "lastcall.bbs"}, {{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}},
       "Hi ╔═\nx\n"},
      {{"--plain", "lastcall.bbs"}, {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, "Hi +-\nx\n"},
      {{"--plain", "lastcall.bbs"}, {{"LANG", "xx_YY.ISO-8859-1"}}, "Hi +-\nx\n"},
      // clang-format on
  };
  for (const Case& c : cases) {
    RunResult r = View(dir, c.args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
  RunResult page = View(dir, {"--html", "lastcall.bbs"}, {{"NO_COLOR", "1"}});
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(page.out.rfind("<!DOCTYPE html>\n", 0), 0u);
  // The title is the name as it stands on disk, not as typed.
  EXPECT_NE(page.out.find("<title>LASTCALL.BBS</title>"), std::string::npos);
  // The classes carry the two digits of @X0E in decimal, 14 and 0. NO_COLOR does not reach the
  // page, and its box lines are kept although no locale is set.
  EXPECT_NE(page.out.find("<span class=\"f14 b0\">Hi ╔═\n</span>"), std::string::npos);
}

// Bytes 0x80-0x9F of a file (0x9B is CSI, 0x9D OSC to an 8-bit terminal)
// never reach a pipe or a terminal as C1 controls, in any charset; in UTF-8
// they are their PC glyphs.
TEST(PelViewTest, NoC1ControlReachesAPipeOrATerminal) {
  ScratchDir dir;
  std::string upper;
  // An int counts the bytes, since a char may be signed and unable to hold 0x80.
  for (int b = 0x80; b <= 0x9F; ++b) upper += static_cast<char>(b);
  WriteFile(dir / "c1.bbs", "@X0E" + upper + "\r\n");
  struct Case {
    std::map<std::string, std::string> env;
    std::string shown;  // the 32 cells
  } cases[] = {
      // clang-format off
      {{{"PEL_CHARSET", "utf8"}}, "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"},
      {{{"PEL_CHARSET", "cp437"}}, "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"},
      {{{"PEL_CHARSET", "ascii"}}, "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"},
      {{{"LANG", "C"}}, "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"},
      // clang-format on
  };
  for (const Case& c : cases) {
    // The check has to know the charset: Ç is C3 87 in UTF-8, and its second byte, looked at
    // alone, would pass for a C1 control.
    const bool utf8 = c.env.begin()->second == "utf8";
    SCOPED_TRACE(c.env.begin()->second);
    for (const bool plain : {false, true}) {
      RunResult piped = View(dir,
                             plain ? std::vector<std::string>{"--plain", "c1.bbs"}
                                   : std::vector<std::string>{"c1.bbs"},
                             c.env);
      EXPECT_EQ(piped.status, 0) << piped.err;
      // Only the 32 cells and the line end are looked for, as the coloured form has an escape
      // sequence in front of them.
      EXPECT_NE(piped.out.find(c.shown + "\n"), std::string::npos) << piped.out;
      EXPECT_EQ(FirstC1Control(piped.out, utf8), std::nullopt);
    }
    RunOptions options;
    options.args = {"c1.bbs"};
    options.cwd = dir.path();
    options.env = c.env;
    PtyProgram program("pelview", options);
    ASSERT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.grid().Row(1), c.shown);
    EXPECT_EQ(FirstC1Control(program.output(), utf8), std::nullopt);
  }
}

TEST(PelViewTest, OnATerminalAsACallersEightyColumnScreen) {
  ScratchDir dir;
  WriteFile(dir / "bulletin.bbs",
            "gone\r\n@X1F@CLS@" + std::string(85, 'x') + "\r\n@X0E\xC9\xCD\xBB end\r\n@X00");
  RunOptions options;
  options.args = {"bulletin.bbs"};
  options.cwd = dir.path();
  PtyProgram program("pelview", options);
  ASSERT_EQ(program.Wait(), 0);
  const TerminalGrid& grid = program.grid();
  // One clear, from the file's @CLS@: the program adds none of its own.
  EXPECT_EQ(grid.clears(), 1);
  // The 85 letters wrap as on a caller's screen, 80 on the first row and 5 on the second.
  EXPECT_EQ(grid.Row(1), std::string(80, 'x'));
  EXPECT_EQ(grid.Row(2), "xxxxx");
  EXPECT_EQ(grid.Row(3), "╔═╗ end");
  EXPECT_EQ(grid.Row(4), "");
  // Attr gives the byte the @X code was written with: 1F for the x's, on both rows they cover, and
  // 0E after the change.
  EXPECT_EQ(grid.Attr(1, 1), 0x1F);
  EXPECT_EQ(grid.Attr(2, 5), 0x1F);
  EXPECT_EQ(grid.Attr(3, 1), 0x0E);
  const std::string& out = program.output();
  EXPECT_NE(out.find("gone"), std::string::npos) << "the text before the clear is sent too";
  // For a shorter output the subtraction below would wrap round and substr would throw.
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m") << "colours reset at the end";
}

TEST(PelViewTest, HistoryExportsWithAPartialLastRecord) {
  ScratchDir dir;
  // A blanked record keeps its full length, so the one after it is still found at its place.
  // Exports pass over it unless --all is given, which shows it with node 0 and null for the date.
  CallerRecord blanked = CallerRecord::FromBytes(OneRecord("2", "GONE"));
  blanked.BlankFields();
  WriteFile(dir / "peltemp.all", OneRecord("1", "ANN \"AL\", JR") + std::string(blanked.view()) +
                                     OneRecord("12", "BOB") + std::string(70, 'Z'));
  // The zone is fixed because call_time is written with its offset.
  RunResult r = View(dir, {"--csv", "peltemp.all"}, {{"TZ", "UTC0"}});
  EXPECT_EQ(r.status, 0);
  // Fields holding a comma or a quote are put in quotes, and a quote inside is doubled. Lines end
  // in CRLF here, in a plain line feed in the JSON below.
  EXPECT_EQ(r.out,
            "node,call_date,name,time_on,minutes_used,connect_speed,messages_left,"
            "files_uploaded,files_downloaded,cps,city_state,call_time,abnormal_exit,"
            "password_failures\r\n"
            "1,2026-03-12,\"ANN \"\"AL\"\", JR\",09:10,5,28800E,1,0,2,3200,\"SALEM, OR\","
            "2026-03-12T09:10:00+00:00,false,false\r\n"
            "12,2026-03-12,BOB,09:10,5,28800E,1,0,2,3200,\"SALEM, OR\","
            "2026-03-12T09:10:00+00:00,false,false\r\n");
  // A warning only: the whole records are exported and the status stays 0. It gives the file as
  // typed, without the folder; the capitals in the next run come back in its message.
  EXPECT_EQ(r.err, "pelview: peltemp.all: incomplete last record of 70 bytes skipped\n");

  r = View(dir, {"--json", "--all", "PELTEMP.ALL"}, {{"TZ", "UTC0"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "pelview: PELTEMP.ALL: incomplete last record of 70 bytes skipped\n");
  EXPECT_EQ(r.out,
            "{\"node\":1,\"call_date\":\"2026-03-12\",\"name\":\"ANN \\\"AL\\\", JR\","
            "\"time_on\":\"09:10\",\"minutes_used\":5,\"connect_speed\":\"28800E\","
            "\"messages_left\":1,\"files_uploaded\":0,\"files_downloaded\":2,\"cps\":3200,"
            "\"city_state\":\"SALEM, OR\",\"call_time\":\"2026-03-12T09:10:00+00:00\","
            "\"abnormal_exit\":false,\"password_failures\":false}\n"
            "{\"node\":0,\"call_date\":null,\"name\":\"\",\"time_on\":\"\",\"minutes_used\":0,"
            "\"connect_speed\":\"\",\"messages_left\":0,\"files_uploaded\":0,"
            "\"files_downloaded\":0,\"cps\":0,\"city_state\":\"\",\"call_time\":null,"
            "\"abnormal_exit\":false,\"password_failures\":false}\n"
            "{\"node\":12,\"call_date\":\"2026-03-12\",\"name\":\"BOB\","
            "\"time_on\":\"09:10\",\"minutes_used\":5,\"connect_speed\":\"28800E\","
            "\"messages_left\":1,\"files_uploaded\":0,\"files_downloaded\":2,\"cps\":3200,"
            "\"city_state\":\"SALEM, OR\",\"call_time\":\"2026-03-12T09:10:00+00:00\","
            "\"abnormal_exit\":false,\"password_failures\":false}\n");
}

TEST(PelViewTest, TheHistoryIsReadWhileOthersHoldIt) {
  ScratchDir dir;
  WriteFile(dir / "peltemp.all", OneRecord("1", "ANN"));
  // Only the beginning of the line, since call_time further on depends on the zone, which this
  // test does not set.
  const std::string line = "{\"node\":1,\"call_date\":\"2026-03-12\",\"name\":\"ANN\"";
  {
    // As the bulletin builder holds it: others may read.
    SharedFile held = SharedFile::Open(dir / "peltemp.all", Share::kDenyWrite);
    // `held` lives to the end of the block, so the program opens the file while it is in use here.
    RunResult r = View(dir, {"--json", "peltemp.all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(line, 0), 0u) << r.out;
  }
  {
    // As the editor's browser holds it: no one else may open it.
    SharedFile held = SharedFile::Open(dir / "peltemp.all", Share::kExclusive);
    RunResult r = View(dir, {"--json", "peltemp.all"});
    EXPECT_EQ(r.status, 2);
    // Nothing may be written before the history is open, so a refused run leaves no partial
    // export.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pelview: 70 Permission Denied: " + dir.path() +
                         "/peltemp.all: held by another program\n");
  }
}

}  // namespace
}  // namespace pel::test
