/*
 * Describes program runs that may be interrupted and judges what an interrupted one leaves.
 * ScenarioNamed picks a builder function, which lays out a folder, runs the program there
 * undisturbed, compares the histories with bytes put together from known records, and stores the
 * allowed states. Assess takes a folder in which the same program was interrupted, finds the
 * outcome whose first state matches, runs the program once more and compares with the second state
 * of that outcome. States hold names rather than bytes, so a name other than kAbsent needs an
 * entry in Scenario::contents.
 */
#include "tests/support/scenario.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <stdexcept>

#include "tests/support/bbs.h"

namespace pel::test {
namespace {

std::string Joined(const std::string& dir, const std::string& relative) {
  return relative.empty() ? dir : dir + "/" + relative;
}

// Every watched file, in the order the first state names them.
std::vector<std::string> WatchedFiles(const Scenario& s) {
  // The set drops repeats while the vector keeps the order of first sight. Both halves of an
  // outcome are searched because a file may be named in the second one alone, as work/pelpend.1 is
  // in the upgrade scenario.
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (const auto& [mid, end] : s.outcomes) {
    for (const FileState* state : {&mid, &end}) {
      for (const auto& [file, name] : *state) {
        if (seen.insert(file).second) files.push_back(file);
      }
    }
  }
  return files;
}

// Prefers the name of a known content, and otherwise gives the size and one label per record. Five
// known records and a torn sixth read "700 bytes: [F1 F2 F3 F4 D +50 bytes]", since 5 * 130 + 50 =
// 700.
std::string DescribeBytes(const Scenario& s, const std::optional<std::string>& bytes) {
  if (!bytes) return kAbsent;
  for (const auto& [name, content] : s.contents) {
    if (content == *bytes) return name;
  }
  std::string text = std::to_string(bytes->size()) + " bytes";
  bool any_known = false;
  std::string labels;
  for (const std::string& record : SplitRecords(*bytes)) {
    if (record.size() < kRecord) {
      labels += " +" + std::to_string(record.size()) + " bytes";
      continue;
    }
    auto label = s.record_labels.find(record);
    any_known = any_known || label != s.record_labels.end();
    labels += " " + (label == s.record_labels.end() ? std::string("?") : label->second);
  }
  // Without one recognised record the list would hold nothing but question marks and a remainder,
  // so the size alone is given. substr drops the leading blank.
  if (any_known) text += ": [" + labels.substr(1) + "]";
  return text;
}

// Compares the files named in `state` and ignores others in the folder. An empty file is not the
// same as an absent one, and a name without an entry in `contents` makes at() throw once the file
// exists.
bool Matches(const Scenario& s, const std::string& dir, const FileState& state) {
  for (const auto& [file, name] : state) {
    const std::optional<std::string> bytes = ReadIfAny(Joined(dir, file));
    if (name == kAbsent) {
      if (bytes) return false;
    } else if (!bytes || *bytes != s.contents.at(name)) {
      return false;
    }
  }
  return true;
}

std::string DescribeState(const FileState& state) {
  std::string text;
  for (const auto& [file, name] : state) text += (text.empty() ? "" : ", ") + file + "=" + name;
  return text;
}

// The last rows of a plain-text final screen, for a report.
std::string ScreenGist(const std::string& out) {
  // Goes backwards line by line and puts each line that is not blank in front, so "A\n\nB\n"
  // becomes "A | B".
  std::string gist;
  size_t end = out.size();
  int lines = 0;
  while (end > 0 && lines < 4) {
    size_t start = out.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = out.substr(start, end - start);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) {
      gist = line + (gist.empty() ? "" : " | ") + gist;
      ++lines;
    }
    // This was the first line; end = start - 1 would wrap round to the largest size_t and the scan
    // would begin again from the end.
    if (start == 0) break;
    end = start - 1;
  }
  return gist;
}

void CheckModes(const Scenario& s, const std::string& dir, const std::string& when,
                std::vector<std::string>* problems) {
  for (const auto& [file, mode] : s.modes) {
    struct stat st;
    // A missing file is passed over here: whether it may be missing is for Matches to decide.
    if (::stat(Joined(dir, file).c_str(), &st) != 0) continue;
    if ((st.st_mode & 07777) != mode) {
      char text[64];
      std::snprintf(text, sizeof text, "mode %04o, not %04o", st.st_mode & 07777, mode);
      problems->push_back(when + ": " + file + " has " + text);
    }
  }
}

Outcome CleanRun(const Scenario& s, const std::string& dir) {
  Outcome o = Execute(s.LaunchIn(dir));
  if (o.status != 0) {
    throw std::runtime_error(s.title + ": a clean run ended with status " +
                             std::to_string(o.status) + ": " + ScreenGist(o.out));
  }
  return o;
}

void Expect(const std::string& what, const std::string& actual, const std::string& wanted) {
  if (actual != wanted) {
    throw std::runtime_error(what + ": a clean run left " + std::to_string(actual.size()) +
                             " bytes, not the " + std::to_string(wanted.size()) + " expected");
  }
}

// chmod sets the bits exactly, whereas a mode given when a file is created is cut by the umask.
void SetMode(const std::string& path, mode_t mode) { ::chmod(path.c_str(), mode); }

// The logger's folder: node 1, calls of BOB EARLIER then CAROL NEWEST in the
// caller log; peltemp.1 ends with Bob's record, so Carol's call is new.
const Call kDave{"1", "DAVE OLDER", "07:00", 3, "03-11-26", "LAKESIDE"};
const Call kBob{"1", "BOB EARLIER", "08:00", 12, "03-12-26", "HILLTOP"};
const Call kCarol{"1", "CAROL NEWEST", "09:10", 7, "03-12-26", "HARBOUR TOWN"};
constexpr std::string_view kOldBulletin = "@X00@CLS@An older bulletin\r\nNobody called\r\n@XFF\r\n";

// A logger's run interrupted anywhere: every combination of what the node
// history, peltemp.all and the bulletin may hold, each followed by `end`.
void AddLoggerOutcomes(Scenario& s, std::initializer_list<const char*> nodes,
                       std::initializer_list<const char*> alls,
                       std::initializer_list<const char*> bulletins, const FileState& end) {
  // Two choices for each file give 2 * 2 * 2 = 8 outcomes; the first-call scenario's 3 * 3 * 2
  // give 18. The files are combined freely, so no order between the writes of the histories and
  // the bulletin is asserted.
  for (const char* node : nodes) {
    for (const char* all : alls) {
      for (const char* bulletin : bulletins) {
        // clang-format off
        s.outcomes.push_back(
            {{{"work/peltemp.1", node}, {"work/peltemp.all", all}, {"lastcall.bbs", bulletin}},
             // clang-format on
             end});
      }
    }
  }
}

// Both forms of a filler are entered, so F3x in a report is the third filler with its name
// blanked.
void AddFillerLabels(Scenario& s, int last) {
  for (int n = 1; n <= last; ++n) {
    s.record_labels[FillerRecord(n)] = "F" + std::to_string(n);
    s.record_labels[FillerRecord(n, true)] = "F" + std::to_string(n) + "x";
  }
}

}  // namespace

Launch Scenario::LaunchIn(const std::string& dir) const {
  return ProgramLaunch(program, args, Joined(dir, cwd));
}

std::string Describe(const Scenario& s, const std::string& dir) {
  std::string text;
  for (const std::string& file : WatchedFiles(s)) {
    text +=
        (text.empty() ? "" : ", ") + file + "=" + DescribeBytes(s, ReadIfAny(Joined(dir, file)));
  }
  return text;
}

Assessment Assess(const Scenario& s, const std::string& dir, const Outcome& faulted,
                  Interruption kind, const std::string& syscall) {
  Assessment a;
  // Taken before the next run, which works in the same folder and changes it.
  a.left = Describe(s, dir);
  if (faulted.timed_out) a.problems.push_back("the interrupted run hung and was killed");
  if (kind == Interruption::kFailed && !faulted.timed_out) {
    // A failed call of the dynamic loader stops the program before it runs.
    const bool loader =
        faulted.status == 127 &&
        faulted.err.find("error while loading shared libraries") != std::string::npos;
    const int st = faulted.status;
    if (!(st == 0 || st == 2 || st == 3 || loader)) {
      a.problems.push_back("the failing run ended with status " + std::to_string(st) +
                           (st == 128 + SIGXFSZ ? " (killed by SIGXFSZ)" : "") + ": " +
                           ScreenGist(faulted.out + faulted.err));
    }
    // When the failed call is the removal itself, the program could not get rid of the copy, so it
    // may stay until the next run.
    const bool excused = syscall == "unlink" || syscall == "unlinkat";
    if (!s.bulletin_copy.empty() && !excused && Exists(Joined(dir, s.bulletin_copy))) {
      a.problems.push_back("the failing run left the bulletin copy " + s.bulletin_copy);
    }
  }
  // Remembers which outcome fitted, since the state wanted after the next run depends on it: in
  // the merge scenario an untrimmed history must lead to B_all and a trimmed one to B_kept. The
  // search stops at the first fit, so first states should differ within a scenario.
  std::optional<size_t> matched;
  for (size_t i = 0; i < s.outcomes.size() && !matched; ++i) {
    if (Matches(s, dir, s.outcomes[i].first)) matched = i;
  }
  if (!matched) a.problems.push_back("after the interrupted run: " + a.left);
  CheckModes(s, dir, "after the interrupted run", &a.problems);

  // Runs even when nothing matched, so that a failure to recover is reported along with the bad
  // state; the comparison with a wanted end state is then left out.
  const Outcome next = Execute(s.LaunchIn(dir));
  if (next.status != 0) {
    a.problems.push_back("the next run ended with status " + std::to_string(next.status) + ": " +
                         ScreenGist(next.out));
  }
  if (matched && !Matches(s, dir, s.outcomes[*matched].second)) {
    a.problems.push_back("after the next run: " + Describe(s, dir) + " (wanted " +
                         DescribeState(s.outcomes[*matched].second) + ")");
  }
  // The excuse for a failed unlink no longer applies, because this run was not disturbed.
  if (!s.bulletin_copy.empty() && Exists(Joined(dir, s.bulletin_copy))) {
    a.problems.push_back("the next run left the bulletin copy " + s.bulletin_copy);
  }
  CheckModes(s, dir, "after the next run", &a.problems);
  return a;
}

namespace {

// Node 1 with `node` in its history, `all` in peltemp.all (mode 0640), an
// older bulletin and `log` in its caller log.
std::function<void(const std::string&)> LoggerFolder(std::string node, std::string all,
                                                     std::vector<Call> log) {
  // Captures copies, because `build` is kept in the Scenario and called after the builder
  // function's own strings are gone.
  return [node, all, log](const std::string& dir) {
    Bbs bbs(dir, ConfigItems{});
    bbs.WriteNode("1");
    bbs.WriteCallerLog("1", log);
    WriteFile(bbs.NodeHistory("1"), node);
    WriteFile(bbs.AllHistory(), all);
    // 0640 differs from the 0644 that a new file commonly gets, so a history replaced by a new
    // file without its mode carried over shows up in CheckModes.
    SetMode(bbs.AllHistory(), 0640);
    WriteFile(bbs.Bulletin(), kOldBulletin);
  };
}

// The bulletin copy, the mode kept and the labels of a LoggerFolder.
void LoggerLabels(Scenario& s, int fillers) {
  s.bulletin_copy = "lastcall.bbs.tmp";
  s.modes = {{"work/peltemp.all", 0640}};
  AddFillerLabels(s, fillers);
  s.record_labels[CallRecord(kDave)] = "D";
  s.record_labels[CallRecord(kBob)] = "B";
}

// Large: 29 fillers, so the append to peltemp.all crosses a page boundary.
Scenario LoggerScenario(Size size) {
  // With 29 fillers the history has 31 records, 31 * 130 = 4030 bytes, and Carol's record takes it
  // to 4160, past 4096. With 4 fillers it grows from 780 to 910 bytes.
  const int fillers = size == Size::kSmall ? 4 : 29;
  Scenario s;
  s.title = "pellog";
  s.program = "pellog";
  s.args = {Bbs::NodeArgument("1")};
  const std::string h1 = CallRecord(kDave) + CallRecord(kBob);
  const std::string ha = Fillers(1, fillers) + h1;
  const std::string c = CallRecord(kCarol);
  s.build = LoggerFolder(h1, ha, {kBob, kCarol});
  ScratchDir clean("clean");
  s.build(clean.path());
  CleanRun(s, clean.path());
  Bbs bbs(clean.path(), ConfigItems{});
  // The two histories must equal bytes computed here before they serve as a yardstick. The
  // bulletin has no such counterpart: whatever the clean run wrote becomes B_new below.
  Expect("pellog peltemp.1", ReadFile(bbs.NodeHistory("1")), h1 + c);
  Expect("pellog peltemp.all", ReadFile(bbs.AllHistory()), ha + c);

  // clang-format off
  s.contents = {{"H1", h1},         {"H1+C", h1 + c},
                {"HA", ha},         {"HA+C", ha + c},
                // clang-format on
                {"B_old", std::string(kOldBulletin)},
                {"B_new", ReadFile(bbs.Bulletin())}};
  const FileState end = {
      {"work/peltemp.1", "H1+C"}, {"work/peltemp.all", "HA+C"}, {"lastcall.bbs", "B_new"}};
  AddLoggerOutcomes(s, {"H1", "H1+C"}, {"HA", "HA+C"}, {"B_old", "B_new"}, end);
  LoggerLabels(s, fillers);
  s.record_labels[c] = "C";
  return s;
}

// The first run after an upgrade: the previous version's pending file holds
// Bob's call (in peltemp.1 already, not yet in peltemp.all); Carol's call is
// new. Large: 29 fillers, as for the logger.
Scenario LoggerUpgradeScenario(Size size) {
  const int fillers = size == Size::kSmall ? 4 : 29;
  Scenario s;
  s.title = "pellog after an upgrade";
  s.program = "pellog";
  s.args = {Bbs::NodeArgument("1")};
  const std::string h1 = CallRecord(kDave) + CallRecord(kBob);
  // Bob's record is left out of peltemp.all and sits in the pending file, so the clean run must
  // add two records there, Bob's before Carol's. In the large folder 30 * 130 = 3900 bytes grow to
  // 4160.
  const std::string ha = Fillers(1, fillers) + CallRecord(kDave);
  const std::string b = CallRecord(kBob), c = CallRecord(kCarol);
  s.build = [h1, ha, b](const std::string& dir) {
    Bbs bbs(dir, ConfigItems{});
    bbs.WriteNode("1");
    bbs.WriteCallerLog("1", {kBob, kCarol});
    WriteFile(bbs.NodeHistory("1"), h1);
    WriteFile(bbs.AllHistory(), ha);
    WriteFile(bbs.Pending("1"), b);
    WriteFile(bbs.Bulletin(), kOldBulletin);
  };
  ScratchDir clean("clean");
  s.build(clean.path());
  CleanRun(s, clean.path());
  Bbs bbs(clean.path(), ConfigItems{});
  Expect("upgrade peltemp.1", ReadFile(bbs.NodeHistory("1")), h1 + c);
  Expect("upgrade peltemp.all", ReadFile(bbs.AllHistory()), ha + b + c);

  // clang-format off
  s.contents = {{"H1", h1},         {"H1+C", h1 + c},
                {"HA", ha},         {"HA+B+C", ha + b + c},
                // clang-format on
                {"B_old", std::string(kOldBulletin)},
                {"B_new", ReadFile(bbs.Bulletin())}};
  const FileState end = {{"work/peltemp.1", "H1+C"},
                         {"work/peltemp.all", "HA+B+C"},
                         {"lastcall.bbs", "B_new"},
                         {"work/pelpend.1", kAbsent}};
  // HA+B is no allowed content, so a run that stops with one of the two records added is reported.
  // The pending file is not restricted after the interruption; `end` demands its absence after the
  // next run.
  AddLoggerOutcomes(s, {"H1", "H1+C"}, {"HA", "HA+B+C"}, {"B_old", "B_new"}, end);
  s.bulletin_copy = "lastcall.bbs.tmp";
  AddFillerLabels(s, fillers);
  s.record_labels[CallRecord(kDave)] = "D";
  s.record_labels[b] = "B";
  s.record_labels[c] = "C";
  return s;
}

// Starts with a node and a caller log of one call, but neither histories nor a bulletin. There is
// no old history to enlarge, so it takes no Size.
Scenario LoggerFirstCallScenario() {
  Scenario s;
  s.title = "pellog first call";
  s.program = "pellog";
  s.args = {Bbs::NodeArgument("1")};
  s.build = [](const std::string& dir) {
    Bbs bbs(dir, ConfigItems{});
    bbs.WriteNode("1");
    bbs.WriteCallerLog("1", {kCarol});
  };
  const std::string c = CallRecord(kCarol);
  ScratchDir clean("clean");
  s.build(clean.path());
  CleanRun(s, clean.path());
  Bbs bbs(clean.path(), ConfigItems{});
  Expect("pellog first peltemp.1", ReadFile(bbs.NodeHistory("1")), c);
  Expect("pellog first peltemp.all", ReadFile(bbs.AllHistory()), c);

  s.contents = {{"empty", ""}, {"C", c}, {"B_new", ReadFile(bbs.Bulletin())}};
  const FileState end = {
      {"work/peltemp.1", "C"}, {"work/peltemp.all", "C"}, {"lastcall.bbs", "B_new"}};
  // A history may be absent, created but still empty, or complete. The bulletin has no "empty"
  // state: it must appear whole or not at all.
  AddLoggerOutcomes(s, {kAbsent, "empty", "C"}, {kAbsent, "empty", "C"}, {kAbsent, "B_new"}, end);
  s.bulletin_copy = "lastcall.bbs.tmp";
  s.record_labels[c] = "C";
  return s;
}

// The catch-up: peltemp.1 ends with Bob's call and the log holds three
// calls after it, each recorded in turn; an interrupted run leaves any
// number of them in the node's history and the next run the rest.
Scenario LoggerCatchUpScenario(Size size) {
  const int fillers = size == Size::kSmall ? 4 : 29;
  // clang-format off
  const Call newer[] = {kCarol,
                        {"1", "DAN LATER", "10:20", 4, "03-12-26", "RIVERSIDE"},
                        // clang-format on
                        {"1", "EVE LAST", "11:30", 9, "03-12-26", "SEAVIEW"}};
  Scenario s;
  s.title = "pellog --catch-up";
  s.program = "pellog";
  s.args = {"--catch-up", Bbs::NodeArgument("1")};
  const std::string h1 = CallRecord(kDave) + CallRecord(kBob);
  const std::string ha = Fillers(1, fillers) + h1;
  s.build = LoggerFolder(h1, ha, {kDave, kBob, newer[0], newer[1], newer[2]});
  ScratchDir clean("clean");
  s.build(clean.path());
  CleanRun(s, clean.path());
  Bbs bbs(clean.path(), ConfigItems{});
  std::string added;
  for (const Call& call : newer) added += CallRecord(call);
  Expect("pellog --catch-up peltemp.1", ReadFile(bbs.NodeHistory("1")), h1 + added);
  Expect("pellog --catch-up peltemp.all", ReadFile(bbs.AllHistory()), ha + added);

  s.contents = {{"B_old", std::string(kOldBulletin)}, {"B_new", ReadFile(bbs.Bulletin())}};
  // Each content is the old history plus the first n whole records of `added`; for n = 2 that is
  // 260 more bytes. A record written in part matches none of them.
  for (size_t n = 0; n <= 3; ++n) {
    s.contents["H1+" + std::to_string(n)] = h1 + added.substr(0, n * kRecord);
    s.contents["HA+" + std::to_string(n)] = ha + added.substr(0, n * kRecord);
  }
  const FileState end = {
      {"work/peltemp.1", "H1+3"}, {"work/peltemp.all", "HA+3"}, {"lastcall.bbs", "B_new"}};
  // peltemp.all may lag behind the node's history but not run ahead of it, hence all <= node: 1 +
  // 2 + 3 + 4 = 10 pairs, and 20 outcomes with the two bulletins.
  for (int node = 0; node <= 3; ++node) {
    for (int all = 0; all <= node; ++all) {
      for (const char* bulletin : {"B_old", "B_new"}) {
        // clang-format off
        s.outcomes.push_back({{{"work/peltemp.1", "H1+" + std::to_string(node)},
                               {"work/peltemp.all", "HA+" + std::to_string(all)},
                               {"lastcall.bbs", bulletin}},
                              // clang-format on
                              end});
      }
    }
  }
  LoggerLabels(s, fillers);
  for (const Call& call : newer) s.record_labels[CallRecord(call)] = call.name.substr(0, 1);
  return s;
}

Scenario MergeScenario(Size size) {
  const int records = size == Size::kSmall ? 12 : 100;
  const int keep = size == Size::kSmall ? 8 : 70;
  // Small: 12 - 8 + 1 = 5, so records 5 to 12 stay. Large: 100 - 70 + 1 = 31, so 31 to 100 stay.
  const int first_kept = records - keep + 1;
  Scenario s;
  s.title = "pelmerge trim";
  s.program = "pelmerge";
  s.args = {Bbs::NodeArgument("1")};
  ConfigItems items;
  items.how_many_daily = std::to_string(keep);
  s.build = [items, records](const std::string& dir) {
    Bbs bbs(dir, items);
    bbs.WriteNode("1");
    WriteFile(bbs.AllHistory(), Fillers(1, records));
    SetMode(bbs.AllHistory(), 0640);
    WriteFile(bbs.Bulletin(), kOldBulletin);
  };
  ScratchDir clean("clean");
  s.build(clean.path());
  Bbs bbs(clean.path(), items);
  CleanRun(s, clean.path());
  Expect("pelmerge trim", ReadFile(bbs.AllHistory()), Fillers(first_kept, records));
  const std::string b1 = ReadFile(bbs.Bulletin());
  // Runs again in the same folder, now with the trimmed history: the records must stay as they
  // are, and the bulletin this run leaves becomes B_kept.
  CleanRun(s, clean.path());
  Expect("pelmerge second run", ReadFile(bbs.AllHistory()), Fillers(first_kept, records));
  const std::string b2 = ReadFile(bbs.Bulletin());

  // H_old and B_old before; B_all from the whole history, then H_kept; B_kept
  // from the kept records (the next run's bulletin).
  s.contents = {{"H_old", Fillers(1, records)},
                {"H_kept", Fillers(first_kept, records)},
                {"B_old", std::string(kOldBulletin)},
                {"B_all", b1},
                {"B_kept", b2}};
  const std::string h = "work/peltemp.all", b = "lastcall.bbs";
  // A trimmed history beside B_old is not listed, so the new bulletin has to be in place before
  // the history is cut. In the third pair the next run no longer sees the dropped records, hence
  // B_kept.
  s.outcomes = {
      // clang-format off
      {{{h, "H_old"}, {b, "B_old"}}, {{h, "H_kept"}, {b, "B_all"}}},
      {{{h, "H_old"}, {b, "B_all"}}, {{h, "H_kept"}, {b, "B_all"}}},
      {{{h, "H_kept"}, {b, "B_all"}}, {{h, "H_kept"}, {b, "B_kept"}}},
      // clang-format on
  };
  s.bulletin_copy = "lastcall.bbs.tmp";
  s.modes = {{h, 0640}};
  AddFillerLabels(s, records);
  return s;
}

Scenario PackScenario(Size size) {
  const int records = size == Size::kSmall ? 12 : 99;
  Scenario s;
  s.title = "pelmend pack";
  s.program = "pelmend";
  s.args = {"STATS"};
  // The program is started inside the directory that holds peltemp.all. bulletin_copy stays empty
  // in this scenario, which switches off the copy checks in Assess.
  s.cwd = "work";
  std::string old_history, packed;
  // Records 3, 6, 9 and 12 of the small 12 are blanked, leaving 8, and 33 of the large 99, leaving
  // 66. One loop feeds both strings, so the packed history has the kept records in their old
  // order.
  for (int n = 1; n <= records; ++n) {
    old_history += FillerRecord(n, n % 3 == 0);
    if (n % 3 != 0) packed += FillerRecord(n);
  }
  s.build = [old_history](const std::string& dir) {
    MakeDir(dir + "/work");
    WriteFile(dir + "/work/peltemp.all", old_history);
    SetMode(dir + "/work/peltemp.all", 0640);
  };
  ScratchDir clean("clean");
  s.build(clean.path());
  CleanRun(s, clean.path());
  Expect("pelmend pack", ReadFile(clean / "work/peltemp.all"), packed);

  s.contents = {{"H_old", old_history}, {"H_packed", packed}};
  const std::string h = "work/peltemp.all";
  // The file must be wholly old or wholly packed, and packing a packed history again must change
  // nothing.
  s.outcomes = {{{{h, "H_old"}}, {{h, "H_packed"}}}, {{{h, "H_packed"}}, {{h, "H_packed"}}}};
  s.modes = {{h, 0640}};
  AddFillerLabels(s, records);
  return s;
}

}  // namespace

// Makes the scenario afresh on each call, clean runs included. The names must agree with
// kScenarioNames, and LoggerFirstCall ignores `size`.
Scenario ScenarioNamed(std::string_view name, Size size) {
  if (name == "Logger") return LoggerScenario(size);
  if (name == "LoggerFirstCall") return LoggerFirstCallScenario();
  if (name == "LoggerUpgrade") return LoggerUpgradeScenario(size);
  if (name == "LoggerCatchUp") return LoggerCatchUpScenario(size);
  if (name == "Merge") return MergeScenario(size);
  if (name == "Pack") return PackScenario(size);
  throw std::runtime_error("no scenario " + std::string(name));
}

}  // namespace pel::test
