// The files of the WorkPath folder: the node's history, peltemp.all and the
// node's journal.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/unique_fd.h"
#include "checker/checks.h"
#include "files/names.h"
#include "files/shared_file.h"
#include "files/sharing.h"
#include "history/history.h"
#include "history/journal.h"

namespace pel::checker {
namespace {

// How many journal slots are read at a time: the journal is looked at in
// blocks of this size whatever its length.
constexpr size_t kJournalSlotsPerRead = 8192;

std::string AccountName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group gr {};
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

// The account's own group or one it is a member of.
bool InGroup(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  if (found->pw_gid == gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<size_t>(count));
  for (gid_t g : groups) {
    if (g == gid) return true;
  }
  return false;
}

std::string Described(const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + AccountName(st.st_uid) + ", group " + GroupName(st.st_gid) + ", mode " + mode;
}

// Who may create files in the folder but could not append to the file: the
// folder's group when it may write there, and the folder's owner. Empty when
// nobody.
std::string OwnershipProblem(const std::string& path, const std::string& folder,
                             const struct stat& file, const struct stat& dir) {
  if (file.st_mode & S_IWOTH) return {};
  std::string problem;
  std::string fix;
  if ((dir.st_mode & S_IWGRP) != 0 && !(file.st_gid == dir.st_gid && (file.st_mode & S_IWGRP))) {
    const std::string group = GroupName(dir.st_gid);
    problem = "the folder lets group " + group + " create files, but " +
              (file.st_gid != dir.st_gid ? "this file belongs to group " + GroupName(file.st_gid)
                                         : "that group may not write this file") +
              ", so a node that runs as another account of group " + group +
              " cannot append its calls";
    fix = "chgrp " + group + " " + path + "; chmod g+w " + path;
    if ((dir.st_mode & S_ISGID) == 0) {
      fix += "; and chmod g+s " + folder + ", so that files created there take its group";
    }
  } else if (dir.st_uid != 0 && dir.st_uid != file.st_uid &&
             !((file.st_mode & S_IWGRP) && InGroup(dir.st_uid, file.st_gid))) {
    problem = "the folder's owner " + AccountName(dir.st_uid) +
              " may not append to it, so a node that runs as that account cannot record its "
              "calls";
    fix = "chown " + AccountName(dir.st_uid) + " " + path;
  }
  if (problem.empty()) return {};
  return path + " (" + Described(file) + ") in " + folder + " (" + Described(dir) +
         "): " + problem + "; " + fix;
}

struct Pending {
  uint64_t calls = 0;
  uint64_t for_all = 0;
  bool write_under_way = false;
};

// The journal's calls, read block by block with the journal's own parser.
// A marker slot of this version stands before each block, so that the
// parser counts the block's slots of this version only; a journal with no
// slot of this version anywhere is one of an earlier version, whose every
// call is due for peltemp.all.
Pending ReadPending(const SharedFile& journal) {
  const JournalMarker lead{{~0ull, ~0ull, false, std::nullopt, std::nullopt}, ~0ull, ~0ull, ~0ull};
  std::string buffer = MarkerSlot(lead);
  buffer.resize(kRecordSize * (1 + kJournalSlotsPerRead));
  const std::string_view all(buffer);
  Pending ours;
  Pending earlier;
  bool this_version = false;
  std::optional<JournalMarker> last;
  for (uint64_t offset = 0;;) {
    size_t got =
        journal.ReadAt(offset, buffer.data() + kRecordSize, kRecordSize * kJournalSlotsPerRead);
    got -= got % kRecordSize;  // a slot cut short is written over by the next run
    if (got == 0) break;
    offset += got;
    const JournalContents block = ParseJournal(all.substr(0, kRecordSize + got));
    if (!block.entries.empty() || block.marker != lead) {
      this_version = true;
      ours.calls += block.entries.size();
      ours.for_all += block.DueForAll().size();
      if (block.marker != lead) last = block.marker;
    } else {
      const JournalContents old = ParseJournal(all.substr(kRecordSize, got));
      earlier.calls += old.entries.size();
      earlier.for_all += old.entries.size();
    }
  }
  if (!this_version) return earlier;
  ours.write_under_way = last && last->count > 0;
  return ours;
}

std::string Plural(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// What the files of the folder have shown so far.
struct Looked {
  bool locks = false;  // whether the file system has the locks
  bool share = false;  // whether it may hold a shared history
};

// An open of `path` that failed: held by another program (so the locks
// work), no locks, or another failure.
void OpenFailed(NodeFindings& findings, const PelError& e, const std::string& path,
                Looked& looked) {
  if (e.number() == kErrPermissionDenied) {
    looked.locks = true;
    findings.Add(Level::kNote, "held", 26,
                 path +
                     " is held by another program right now (the editor, or a node at work), "
                     "so it was not looked into; run pelcheck again later");
    return;
  }
  if (e.number() == kErrFeatureUnavailable) {
    if (looked.locks) return;  // said once
    looked.locks = true;
    findings.Add(Level::kError, "no-locks", 26,
                 std::string(e.what()) +
                     ": every program of the suite stops with this error there, and no history "
                     "can be kept; see docs/several-machines.md");
    return;
  }
  findings.Add(Level::kError, "unreadable", 26,
               std::string(e.what()) + ": the programs stop with this error there");
}

void LookIntoHistory(NodeFindings& findings, const std::string& path, Looked& looked) {
  HistoryFile history;
  try {
    history = HistoryFile::OpenForReading(path);
  } catch (const PelError& e) {
    OpenFailed(findings, e, path, looked);
    return;
  }
  looked.locks = true;
  if (!looked.share) {
    looked.share = true;
    try {
      history.RequireSafeSharing();
    } catch (const PelError& e) {
      findings.Add(Level::kError, "unsafe-share", 26,
                   std::string(e.what()) +
                       ": pellog and pelmerge stop with this error there; see "
                       "docs/several-machines.md");
    }
  }
  uint64_t length = 0;
  try {
    length = history.Length();
  } catch (const PelError& e) {
    OpenFailed(findings, e, path, looked);
    return;
  }
  if (length % kRecordSize != 0) {
    const bool filled = static_cast<uint64_t>(AppendRecordOf(length) - 1) * kRecordSize > length;
    findings.Add(Level::kWarning, "broken-record", 26,
                 path + " ends in a broken record: " +
                     Plural(WholeRecordsOf(length), "whole record", "whole records") + " and " +
                     Plural(length % kRecordSize, "byte", "bytes") +
                     " (a write cut short, or a file put together by hand); readers show it "
                     "filled up with blanks, and the next append " +
                     (filled ? "fills it up with blanks first" : "writes over it") +
                     "; look at it with pelmend ALL in that folder");
  }
}

void LookIntoJournal(NodeFindings& findings, const std::string& path, Looked& looked) {
  OpenOptions options;
  options.access = Access::kRead;
  options.create = false;
  options.kind = NameKind::kFixed;
  Pending pending;
  try {
    SharedFile journal = SharedFile::Open(path, options);
    looked.locks = true;
    pending = ReadPending(journal);
  } catch (const PelError& e) {
    OpenFailed(findings, e, path, looked);
    return;
  }
  if (pending.calls == 0) return;
  const std::string& node = findings.node().node_text;
  findings.Add(Level::kWarning, "journal-pending", 26,
               path + " holds " + Plural(pending.calls, "call", "calls") +
                   " that pellog accepted but has not brought into both histories yet (" +
                   std::to_string(pending.for_all) + " due for peltemp.all" +
                   (pending.write_under_way ? ", a write to it under way when a run ended" : "") +
                   "): the next run on node " + node +
                   " brings them in; if they stay, see the error lines of its runs (peltemp.all "
                   "held for long, a full disk, a file this account may not write)");
}

// What a file of the folder is.
enum class FileKind {
  kNodeHistory,  // written by this node's account alone
  kAllHistory,   // appended to by every node's account
  kJournal,      // this node's
};

// One file of the folder: what stands at its name, who may write it, and
// what it holds.
void CheckFileAt(NodeFindings& findings, const std::string& name, FileKind kind,
                 const std::string& folder, const struct stat& dir, Looked& looked) {
  std::string path;
  try {
    path = ResolveName(name, NameKind::kFixed);
  } catch (const PelError&) {
    return;  // the WorkPath folder's finding says why
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      findings.Add(Level::kError, "unreadable", 26, path + ": " + std::strerror(errno));
    }
    return;  // none yet: the first run creates it
  }
  if (S_ISLNK(st.st_mode)) {
    findings.Add(Level::kError, "link", 26,
                 "a symbolic link stands at " + path +
                     ": the programs never write through one and stop with \"75 Path/File Access "
                     "Error\"; put the file itself there");
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    findings.Add(Level::kError, "not-a-file", 26,
                 path + " is not a file: the programs stop with \"75 Path/File Access Error\"");
    return;
  }
  if (::access(path.c_str(), W_OK) != 0) {
    findings.Add(Level::kError, "not-writable", 26,
                 "this account may not write " + path + " (" + Described(st) +
                     "): pellog and pelmerge stop with \"75 Path/File Access Error\" when they "
                     "write it, and the calls stay in the journal");
  }
  if (kind == FileKind::kAllHistory) {
    if (const std::string problem = OwnershipProblem(path, folder, st, dir); !problem.empty()) {
      findings.Add(Level::kWarning, "ownership", 26, problem);
    }
  }
  if (kind == FileKind::kJournal) {
    LookIntoJournal(findings, path, looked);
  } else {
    LookIntoHistory(findings, path, looked);
  }
}

// Without a file to look at, the folder itself shows whether its file system
// has the locks and is safe to share (a lock is only asked about, not taken).
void CheckFolderLocks(NodeFindings& findings, const std::string& folder, const Looked& looked) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  try {
    if (!looked.locks) AnyoneHolds(fd.get(), folder);
    if (!looked.share) RequireSafeSharingAt(fd.get(), folder);
  } catch (const PelError& e) {
    findings.Add(Level::kError, e.number() == kErrFeatureUnavailable ? "no-locks" : "unreadable",
                 26,
                 std::string(e.what()) +
                     ": pellog and pelmerge stop with this error there, and "
                     "no history can be kept; see docs/several-machines.md");
  }
}

}  // namespace

void CheckHistories(NodeFindings& findings) {
  const NodeSetup& node = findings.node();
  const std::string& work_path = node.values.work_path;
  std::string folder;
  try {
    folder = FolderOf(ResolveName(AllHistoryName(work_path), NameKind::kFixed));
  } catch (const PelError&) {
    return;  // the WorkPath finding says why
  }
  struct stat dir;
  if (::stat(folder.c_str(), &dir) != 0) return;
  Looked looked;
  CheckFileAt(findings, NodeHistoryName(work_path, node.node_text), FileKind::kNodeHistory, folder,
              dir, looked);
  CheckFileAt(findings, AllHistoryName(work_path), FileKind::kAllHistory, folder, dir, looked);
  CheckFileAt(findings, JournalName(work_path, node.node_text), FileKind::kJournal, folder, dir,
              looked);
  if (!looked.locks || !looked.share) CheckFolderLocks(findings, folder, looked);
}

}  // namespace pel::checker
