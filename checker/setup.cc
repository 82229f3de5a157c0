// The configuration, the files its items name, and the nodes side by side.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/errors.h"
#include "base/strings.h"
#include "checker/checks.h"
#include "files/names.h"
#include "files/shared_file.h"
#include "files/text_file.h"
#include "history/history.h"
#include "logger/scanner.h"
#include "node/config_notices.h"
#include "text/number_text.h"

namespace pel::checker {
namespace {

using Kind = ConfigNotice::Kind;

// Gives a kind of notice from the configuration reader its code and usual level in the report.
// CheckReading looks rules up by kind, and a kind without a row here produces no finding at all,
// so a new kind needs a new row.
struct NoticeRule {
  Kind kind;
  std::string_view code;
  Level level;
};

constexpr NoticeRule kNoticeRules[] = {
    {Kind::kNumberWithMore, "number-with-more", Level::kWarning},
    {Kind::kNoNumber, "no-number", Level::kWarning},
    {Kind::kItemsShifted, "items-shifted", Level::kWarning},
    {Kind::kHowManySplit, "howmany-split", Level::kError},
    {Kind::kWorkPathSeparator, "workpath-separator", Level::kWarning},
    {Kind::kTextCut, "text-cut", Level::kWarning},
    {Kind::kSwitchValue, "switch-value", Level::kWarning},
    {Kind::kEmptyExclusion, "empty-exclusion", Level::kError},
    {Kind::kQuoteNotClosed, "quote-not-closed", Level::kWarning},
    // A file may end with notes of the operator's own.
    {Kind::kTextAfterItems, "text-after-items", Level::kNote},
};

// A HowManyDaily that is not a number stops every pelmerge run.
Level LevelOf(const ConfigNotice& notice, const NoticeRule& rule) {
  // Item 19 is HowManyDaily. A kNumberWithMore notice on item 19 is raised to an error, while the
  // same kind on another item keeps the table's warning.
  const bool stops_pelmerge =
      notice.item == 19 && (notice.kind == Kind::kNumberWithMore || notice.kind == Kind::kNoNumber);
  return stops_pelmerge ? Level::kError : rule.level;
}

// Follows links, as stat does. On false, errno still holds the reason, which CheckCallerLog reads
// to tell a missing file from one it cannot look at.
bool Exists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

// This account may create files in `folder`.
bool MayCreateIn(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// The item's name and text as the file has it: HeaderFile "HEAD.TXT" (line 22).
std::string Named(const NodeSetup& node, int item) {
  return NamedItem(item, node.reading.item(item));
}

// Goes from name to path, from path to existence and from existence to an opened file, and stops
// at the first obstacle, so a node gets at most one finding about its caller log.
void CheckCallerLog(NodeFindings& findings) {
  const NodeSetup& node = findings.node();
  const std::string name = logger::CallerLogName(node.values, node.node_text);
  // The length is taken from the item as the file has it: 41 characters add this hint, 40 do not.
  // It is appended to the messages where a shortened name may be the cause.
  const std::string cut = node.reading.item(4).text.size() > 40
                              ? " (CallerFile was cut to its first 40 characters)"
                              : "";
  std::string path;
  try {
    path = ResolveName(name);
  } catch (const PelError& e) {
    findings.Add(Level::kError, "caller-log-unreadable", 4,
                 "the caller log " + QuotedSafely(name) + " cannot be reached: " + e.what() +
                     ": pellog ends with that error and records no call" + cut);
    return;
  }
  struct stat st;
  if (!Exists(path, &st)) {
    // Only ENOENT shows that the file is missing. With another error, such as a folder that may
    // not be searched, its existence stays unknown and the message must not claim otherwise. No
    // other call may come between the stat and this test, or errno could change.
    if (errno != ENOENT) {
      findings.Add(Level::kError, "caller-log-unreadable", 4,
                   "the caller log " + path + " cannot be looked at: " + std::strerror(errno));
      return;
    }
    findings.Add(Level::kError, "caller-log-missing", 4,
                 "the caller log " + path + " (" + Named(node, 4) + " followed by the node " +
                     QuotedSafely(node.node_text) +
                     ") does not exist: pellog would create it empty and record no call; write "
                     "the name the BBS gives this node's caller log, without the node at its end" +
                     cut);
    return;
  }
  try {
    OpenOptions options;
    options.access = Access::kRead;
    // Without this the checker could itself create the empty log that the finding above warns
    // about.
    options.create = false;
    options.follow_links = true;
    SharedFile log = SharedFile::Open(name, options);
    if (log.Size() == 0) {
      findings.Add(Level::kWarning, "caller-log-empty", 4,
                   "the caller log " + path +
                       " is empty, so a run finds no call to record; if "
                       "pellog created it, " +
                       Named(node, 4) + " is not the name the BBS writes");
    }
  } catch (const PelError& e) {
    if (e.number() == kErrPermissionDenied) return;  // the BBS holds it right now
    findings.Add(Level::kError, "caller-log-unreadable", 4,
                 "the caller log cannot be read: " + std::string(e.what()) +
                     ": pellog ends with that error and records no call");
  }
}

// The header or the footer: read as pelmerge reads it.
void CheckTextFile(NodeFindings& findings, int item, const std::string& name, std::string code) {
  try {
    // The reader is built only to see whether its constructor throws, and is dropped at once.
    TextReader reader(name);
  } catch (const PelError& e) {
    if (e.number() == kErrPermissionDenied) return;  // held by another program right now
    findings.Add(Level::kError, std::move(code), item,
                 Named(findings.node(), item) + " cannot be read: " + e.what() +
                     ": pelmerge stops with that error and the bulletin is not rebuilt (the call "
                     "itself is recorded)");
  }
}

// Where a file of `item` goes: the path `name` resolves to, with a finding
// (and none) when a folder of it is missing or this account may not create
// files in its folder. `then` says what the program does in that case.
std::optional<std::string> PathToWrite(NodeFindings& findings, int item, const std::string& name,
                                       NameKind kind, const std::string& code,
                                       std::string_view then) {
  const std::string named = Named(findings.node(), item);
  std::string path;
  try {
    // Resolving comes first because the folder to test is taken from the resolved path, not from
    // the name in the configuration.
    path = ResolveName(name, kind);
  } catch (const PelError& e) {
    findings.Add(Level::kError, code, item, named + ": " + e.what() + ": " + std::string(then));
    return std::nullopt;
  }
  // The folder is asked, not the file, since the file need not exist yet. The answer from access
  // holds for the real user and group of the process.
  const std::string folder = FolderOf(path);
  if (!MayCreateIn(folder)) {
    findings.Add(Level::kError, code, item,
                 "this account may not create files in " + folder + ", the folder of " + named +
                     ": " + std::string(then));
    return std::nullopt;
  }
  return path;
}

// Adds one test to the general one of PathToWrite: a BulletinFile that is itself a folder passes
// there when its parent folder is writable, and is caught here.
void CheckBulletinFolder(NodeFindings& findings) {
  const NodeSetup& node = findings.node();
  const std::optional<std::string> path =
      PathToWrite(findings, 27, node.values.bulletin_file, NameKind::kAsWritten, "bulletin-file",
                  "pelmerge stops and the bulletin is not rebuilt (the call itself is recorded)");
  struct stat st;
  // An empty path means PathToWrite has already reported the problem, so nothing is added. A
  // bulletin that does not exist yet is no finding.
  if (path && Exists(*path, &st) && S_ISDIR(st.st_mode)) {
    findings.Add(Level::kError, "bulletin-file", 27,
                 Named(node, 27) + " names the folder " + *path +
                     ": pelmerge stops with \"75 Path/File Access Error\"; name a file");
  }
}

void CheckWorkFolder(NodeFindings& findings) {
  // The returned path is not needed, only the finding. The test uses the name of the history file
  // built from WorkPath, so it looks at the folder the history would really go to.
  PathToWrite(findings, 26, AllHistoryName(findings.node().values.work_path), NameKind::kFixed,
              "work-path",
              "pellog stops before it accepts a call and keeps neither journal nor history, so no "
              "call is recorded");
}

}  // namespace

void NodeFindings::Add(Level level, std::string code, int item, std::string message) {
  Finding f;
  f.level = level;
  f.code = std::move(code);
  f.file = node_.file;
  f.item = item;
  f.line = item > 0 && node_.reading.count >= item ? node_.reading.item(item).line : 0;
  f.node = node_.node_text;
  f.message = std::move(message);
  out_.push_back(std::move(f));
}

// Turns a command-line argument into a node and never lets a PelError from the reader out: the
// failure becomes a finding and the node comes back with read unset. Callers must look at read
// before they use the values.
NodeSetup ReadNode(const std::string& argument, std::vector<Finding>& out) {
  NodeSetup node;
  node.argument = argument;
  // Until the reader has found the file, findings carry the argument as it was typed.
  node.file = argument;
  const std::string command_line = UpperCommandLine(argument);
  const CommandParts parts = SplitCommandLine(command_line);
  node.config_name = parts.config_name;
  node.node_text = parts.node_text;
  NodeFindings findings(node, out);
  if (const std::string missing = MissingFromCommandLine(command_line); !missing.empty()) {
    findings.Add(Level::kError, "command-line", 0,
                 missing + ": pellog and pelmerge are run with CONFIGFILE/NODE");
    // A missing node alone does not end the work: the configuration can still be read and its own
    // findings shown in the same run. Without a file name there is nothing to read.
    if (parts.config_name.empty()) return node;
  }
  try {
    ReadConfigFile(parts.config_name, &node.values, &node.reading);
    node.file = node.reading.path;
    // Set only after ReadConfigFile has returned, so a read that threw halfway leaves it unset
    // even though some items are already filled in.
    node.read = true;
  } catch (const PelError& e) {
    // The reading keeps what was learned before the error, here the path and below the number of
    // items read. If the path is still empty, the argument stays as the file name.
    if (!node.reading.path.empty()) node.file = node.reading.path;
    findings.Add(Level::kError, "config-unreadable", 0,
                 std::string(e.what()) + " (" + std::to_string(node.reading.count) +
                     " items read): pellog and pelmerge stop with this error before they do "
                     "anything else");
  }
  return node;
}

// Also runs for a node whose reading failed, on the items that were reached.
void CheckReading(NodeFindings& findings) {
  const NodeSetup& node = findings.node();
  for (const ConfigNotice& notice : ConfigNotices(node.values, node.reading)) {
    for (const NoticeRule& rule : kNoticeRules) {
      // The search goes on after a match, which is harmless as long as each kind stands in the
      // table once; a second row for a kind would report its notices twice.
      if (rule.kind == notice.kind) {
        findings.Add(LevelOf(notice, rule), std::string(rule.code), notice.item, notice.message);
      }
    }
  }
}

// Must run only on a node that was read without error: the helpers fetch items such as 22 and 27
// without comparing them with the count, as Add does. A PelError that leaves one helper skips the
// ones after it, and RunChecker records it.
void CheckFiles(NodeFindings& findings) {
  const NodeSetup& node = findings.node();
  CheckCallerLog(findings);
  CheckTextFile(findings, 22, node.values.header_file, "header-file");
  CheckTextFile(findings, 23, node.values.footer_file, "footer-file");
  CheckBulletinFolder(findings);
  CheckWorkFolder(findings);
}

namespace {

// The file a name leads to, for comparing two nodes' names; the name itself
// when it leads nowhere.
std::string Resolved(const std::string& name, NameKind kind) {
  try {
    // Both names are taken from the root, so that a relative and a full path to one file can
    // compare equal.
    return PathFromTheRoot(ResolveName(name, kind));
  } catch (const PelError&) {
    // Two nodes with the same unresolvable name count as agreeing here; the name itself has
    // already been reported by CheckFiles.
    return name;
  }
}

}  // namespace

// Compares each readable node with the first readable one, not with every other. If the first
// differs from two that match each other, both of those get a finding. With fewer than two
// readable nodes nothing is reported.
void CheckNodesAgree(const std::vector<NodeSetup>& nodes, std::vector<Finding>& out) {
  const NodeSetup* first = nullptr;
  for (const NodeSetup& node : nodes) {
    if (!node.read) continue;
    if (first == nullptr) {
      first = &node;
      continue;
    }
    NodeFindings findings(node, out);
    const std::string other = " than " + first->file + " for node " + first->node_text + " (";
    // The resolved history files are compared instead of the WorkPath texts, so different
    // spellings that lead to one path are no disagreement.
    const std::string here = Resolved(AllHistoryName(node.values.work_path), NameKind::kFixed);
    const std::string there = Resolved(AllHistoryName(first->values.work_path), NameKind::kFixed);
    if (here != there) {
      findings.Add(Level::kWarning, "nodes-disagree", 26,
                   Named(node, 26) + " leads to another peltemp.all" + other +
                       QuotedSafely(first->values.work_path) +
                       "): the nodes keep separate "
                       "histories, and a bulletin lists the calls of one of them only; give every "
                       "node the same WorkPath");
    }
    if (Resolved(node.values.bulletin_file, NameKind::kAsWritten) !=
        Resolved(first->values.bulletin_file, NameKind::kAsWritten)) {
      findings.Add(Level::kWarning, "nodes-disagree", 27,
                   Named(node, 27) + " names another bulletin" + other +
                       QuotedSafely(first->values.bulletin_file) +
                       "): each bulletin is rebuilt "
                       "only after its own node's calls; give every node the same BulletinFile");
    }
    // The comparison uses the number as read, while the message quotes the text from the file, so
    // the operator can find it there.
    if (node.values.how_many_daily != first->values.how_many_daily) {
      findings.Add(Level::kWarning, "nodes-disagree", 19,
                   Named(node, 19) + " keeps another number of calls" + other +
                       QuotedSafely(first->reading.item(19).text) +
                       "): each node's pelmerge trims peltemp.all to its own number, so the "
                       "bulletin grows and shrinks from call to call; give every node the same "
                       "HowManyDaily");
    }
  }
}

}  // namespace pel::checker
