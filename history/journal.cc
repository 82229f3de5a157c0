#include "history/journal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>

#include "base/platform.h"
#include "files/names.h"

namespace pel {
namespace {

using namespace journal_slot;
// How long a trim or pack waits for a logger that holds its journal.
constexpr int kJournalBusyTries = 100;
constexpr auto kJournalBusyPause = std::chrono::milliseconds(10);
// A cut-short call must at least show its Node and CallDate.
constexpr size_t kTornPrefix = 12;

uint32_t CheckSum(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

void PutHex(char* out, uint32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = static_cast<int>(kSumSize) - 1; i >= 0; --i) {
    out[i] = kHex[value & 0xF];
    value >>= 4;
  }
}

bool SumMatches(const char* at, uint32_t value) {
  char text[kSumSize];
  PutHex(text, value);
  return std::memcmp(at, text, kSumSize) == 0;
}

// A plain record of the previous version's journal (or a slot of this
// version cut short before its reserved bytes).
bool IsPlainRecord(std::string_view slot) {
  return slot[0] != 0 &&
         std::all_of(slot.begin() + kReservedOffset, slot.end(), [](char c) { return c == 0; });
}

std::optional<JournalEntry> ParseEntry(std::string_view slot) {
  const char kind = slot[kKindAt];
  if (slot[kTagAt] != kCallTag ||
      (kind != kBothHistories && kind != kNodeHistoryOnly && kind != kAllHistoryOnly)) {
    return std::nullopt;
  }
  if (!SumMatches(slot.data() + kEntrySumAt, CheckSum(slot.substr(0, kEntrySumAt)))) {
    return std::nullopt;
  }
  for (size_t i = kEntrySumAt + kSumSize; i < kRecordSize; ++i) {
    if (slot[i] != 0) return std::nullopt;
  }
  JournalEntry entry;
  entry.call = CallerRecord::FromBytes(slot);
  std::fill(entry.call.bytes().begin() + kReservedOffset, entry.call.bytes().end(), '\0');
  entry.for_all = kind != kNodeHistoryOnly;
  entry.in_node_history = kind == kAllHistoryOnly;
  return entry;
}

// The marker's text, word by word: numbers of digits only.
class MarkerWords {
 public:
  explicit MarkerWords(std::string_view text) : text_(text) {}
  bool Number(uint64_t* value) { return Take(value); }
  // The identity words of this version: " L" generation "/" birth, each a
  // number or "-".
  bool Lasting(HistoryIdentity* id) {
    if (text_.substr(at_, 2) != " L") return false;
    at_ += 2;
    if (!Optional(&id->generation) || at_ >= text_.size() || text_[at_] != '/') return false;
    ++at_;
    if (!Optional(&id->birth_ns)) return false;
    id->lasting = true;
    return true;
  }

 private:
  bool Take(uint64_t* value) {
    if (at_ > 0) {
      if (at_ >= text_.size() || text_[at_] != ' ') return false;
      ++at_;
    }
    return Digits(value);
  }
  bool Digits(uint64_t* value) {
    const char* begin = text_.data() + at_;
    const char* end = text_.data() + text_.size();
    if (begin == end || *begin < '0' || *begin > '9') return false;
    const std::from_chars_result r = std::from_chars(begin, end, *value);
    if (r.ec != std::errc()) return false;
    at_ = static_cast<size_t>(r.ptr - text_.data());
    return true;
  }
  template <class T>
  bool Optional(std::optional<T>* value) {
    if (at_ < text_.size() && text_[at_] == '-') {
      ++at_;
      value->reset();
      return true;
    }
    uint64_t n = 0;
    if (!Digits(&n) || n > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
    *value = static_cast<T>(n);
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

std::optional<JournalMarker> ParseMarker(std::string_view slot) {
  if (slot[0] != kMarkerFirstByte ||
      slot.substr(kMarkerMagicAt, kMarkerMagic.size()) != kMarkerMagic) {
    return std::nullopt;
  }
  if (!SumMatches(slot.data() + kMarkerSumAt, CheckSum(slot.substr(0, kMarkerSumAt)))) {
    return std::nullopt;
  }
  std::string_view text = slot.substr(kMarkerTextAt, kMarkerRoom);
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  MarkerWords words(text);
  JournalMarker m;
  if (!words.Number(&m.history.device) || !words.Number(&m.history.inode) ||
      !words.Number(&m.offset) || !words.Number(&m.skip) || !words.Number(&m.count)) {
    return std::nullopt;
  }
  // The previous version wrote the five numbers alone; words a later one may
  // add are passed over.
  HistoryIdentity lasting = m.history;
  if (words.Lasting(&lasting)) m.history = lasting;
  return m;
}

std::string MarkerText(const JournalMarker& m, const HistoryIdentity& id) {
  std::string text = std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
                     std::to_string(m.offset) + " " + std::to_string(m.skip) + " " +
                     std::to_string(m.count);
  if (id.lasting) {
    text += " L";
    text += id.generation ? std::to_string(*id.generation) : "-";
    text += "/";
    text += id.birth_ns ? std::to_string(*id.birth_ns) : "-";
  }
  return text;
}

// ---------------------------------------------------------------------------

struct OpenedJournal {
  SharedFile file;
  JournalContents contents;
};

JournalContents ReadJournal(const SharedFile& file) {
  const uint64_t size = file.Size();
  if (size > kMostJournalBytes) {
    RaiseFor(kErrPathFileAccess, file.path(),
             "holds " + std::to_string(size) +
                 " bytes, more than any journal can (1 MiB): it is no journal and is not read",
             EFBIG);
  }
  std::string bytes(size, '\0');
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return ParseJournal(bytes);
}

// Appends slots after the last whole one (a slot cut short is written
// over), in one write flushed before it returns.
void AppendSlot(SharedFile& file, std::string_view slot) {
  const uint64_t end = file.Size() / kRecordSize * kRecordSize;
  file.WriteAt(end, slot);
  file.Sync();
}

// The previous version's journal becomes one of this version's in one
// write (see the top of journal.h); a part of a conversion cut short is
// written over.
void ConvertPlainRecords(SharedFile& file, JournalContents& contents) {
  if (contents.unconverted == 0) return;
  std::string slots;
  for (const JournalEntry& e : contents.entries) slots += EntrySlot(e);
  const uint64_t plain = contents.unconverted * kRecordSize;
  if (file.Size() != plain) file.Truncate(plain);
  file.WriteAt(plain, slots);
  file.Sync();
  contents.unconverted = 0;
}

std::optional<OpenedJournal> OpenJournal(std::string_view name, bool create) {
  // Most runs find no journal: told by a look at the name rather than by an
  // open that fails. Only the node's own run, which holds its turn, makes
  // one, so none can appear after the look.
  if (!create && !JournalPresent(name)) return std::nullopt;
  OpenOptions options;
  options.share = Share::kExclusive;
  options.kind = NameKind::kFixed;
  options.create = create;
  options.owner_trusted_only = true;
  OpenedJournal j;
  try {
    j.file = RetryOnLock([&] { return SharedFile::Open(name, options); });
  } catch (const PelError& e) {
    // No journal yet, or no WorkPath folder (the histories' opens report it).
    if (!create && (e.number() == kErrFileNotFound || e.number() == kErrPathNotFound)) {
      return std::nullopt;
    }
    throw;
  }
  j.contents = ReadJournal(j.file);
  if (j.file.access() == Access::kReadWrite) ConvertPlainRecords(j.file, j.contents);
  return j;
}

// Everything is settled: the journal goes, or where its name cannot be
// removed it is emptied (an empty journal holds nothing to settle). Neither
// is flushed (see the top of journal.h).
void Empty(SharedFile& file) {
  try {
    file.Unlink();
  } catch (const PelError&) {
    file.Truncate(0);
  }
}

// The journal gets the group and the permission bits of the history its
// markers name (never more; see ModeForCopy), so that every account that
// may write the history can settle it. Only the journal's owner may change
// them; where that fails the journal still serves its own node.
void ShareWithHistory(SharedFile& journal, const SharedFile::Status& history) {
  try {
    const SharedFile::Status own = journal.GetStatus();
    if (own.uid != ::geteuid()) return;
    SharedFile::Ownership kept{true, own.gid == history.gid};
    if (!kept.group) kept = journal.ShareOwnership(own.uid, history.gid);
    const mode_t wanted = (ModeForCopy(history.mode, kept) & 0066) | 0600;
    if (own.mode != wanted) journal.SetMode(wanted);
  } catch (const PelError&) {
    // As it is, the journal holds its calls all the same.
  }
}

// A journal made afresh takes after the all-nodes history beside it, when
// there is one.
void ShareWithHistoryBeside(SharedFile& journal) {
  try {
    const std::string all =
        ResolveName(FolderOf(journal.path()) + "/" + std::string(BaseName(AllHistoryName(""))),
                    NameKind::kFixed);
    struct stat st;
    if (::lstat(all.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    ShareWithHistory(journal, {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid});
  } catch (const PelError&) {
    // No such history yet: the marker's time will do.
  }
}

std::string Joined(const std::vector<CallerRecord>& calls, size_t from, size_t to) {
  std::string bytes;
  bytes.reserve((to - from) * kRecordSize);
  for (size_t i = from; i < to; ++i) bytes.append(calls[i].view());
  return bytes;
}

// The slot holds the start of `call` and nothing after it: a write of it
// that was cut short.
bool CutShortCopyOf(const CallerRecord& slot, const CallerRecord& call) {
  size_t k = 0;
  while (k < kRecordSize && slot.bytes()[k] == call.bytes()[k]) ++k;
  if (k < kTornPrefix) return false;
  for (size_t i = k; i < kRecordSize; ++i) {
    if (slot.bytes()[i] != 0 && slot.bytes()[i] != ' ') return false;
  }
  return true;
}

struct Landing {
  uint64_t landed = 0;
  uint64_t marked = 0;  // the due calls the marker's write holds
};

// How many of the calls the marker's write holds are in `history`, in order.
// With `repair`, a call whose write was cut short is completed in place and
// counts; without, it does not count (and nothing is written).
Landing Landed(HistoryFile& history, const std::vector<CallerRecord>& due,
               const JournalMarker& marker, bool repair) {
  const size_t from = std::min<size_t>(marker.skip, due.size());
  const size_t to = std::min<size_t>(from + marker.count, due.size());
  Landing l;
  l.marked = to - from;
  // The history was replaced by a program that could not settle the
  // marker: whatever landed in the file it named, the calls count as landed,
  // so that none the history held after it was journaled comes back.
  if (!SameHistory(marker.history, history.Identify())) {
    l.landed = l.marked;
    return l;
  }
  const int64_t first = static_cast<int64_t>(marker.offset / kRecordSize) + 1;
  const uint64_t length = history.Length();
  for (size_t i = from; i < to; ++i) {
    const int64_t n = first + static_cast<int64_t>(i - from);
    if (static_cast<uint64_t>(n - 1) * kRecordSize >= length) break;
    const CallerRecord slot = history.Read(n);
    if (slot == due[i]) {
      ++l.landed;
    } else if (repair && CutShortCopyOf(slot, due[i])) {
      history.Write(n, due[i]);
      ++l.landed;
    } else {
      break;
    }
  }
  return l;
}

// The append that step 3 has yet to make: the due calls `all` does not hold
// (a write of them that was cut short is completed in place first), and
// the marker that names where they go. None when it holds them all.
struct DueAppend {
  JournalMarker marker;
  std::string calls;
};

std::optional<DueAppend> DueAppendTo(HistoryFile& all, const JournalContents& contents) {
  const std::vector<CallerRecord> due = contents.DueForAll();
  uint64_t settled = 0;
  if (contents.marker) {
    settled = contents.marker->skip;
    if (contents.marker->count > 0) settled += Landed(all, due, *contents.marker, true).landed;
  }
  settled = std::min<uint64_t>(settled, due.size());
  if (settled == due.size()) return std::nullopt;
  const uint64_t offset = static_cast<uint64_t>(AppendRecordOf(all.Length()) - 1) * kRecordSize;
  return DueAppend{{all.Identify(), offset, settled, due.size() - settled},
                   Joined(due, settled, due.size())};
}

// Step 2 for the journal's contents: the calls the node history does not
// end with are appended to it, flushed.
void AppendToNodeHistory(const JournalContents& contents, std::string_view node_history_name) {
  const std::vector<CallerRecord> calls = contents.ForNodeHistory();
  if (calls.empty()) return;
  HistoryFile node = HistoryFile::Open(node_history_name, Share::kDenyNone);
  // The longest run of the journal's first calls that the history ends with.
  const int64_t last = LastRecordOf(node.Length());
  const size_t most =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(calls.size()), last));
  std::string tail(most * kRecordSize, ' ');
  if (most > 0) node.ReadBlock(last - static_cast<int64_t>(most) + 1, most, tail.data());
  size_t present = most;
  for (; present > 0; --present) {
    const std::string_view end = std::string_view(tail).substr((most - present) * kRecordSize);
    if (end == Joined(calls, 0, present)) break;
  }
  if (present < calls.size()) {
    node.Append(Joined(calls, present, calls.size()));
    node.Sync();
  }
  node.Close();
}

// A journal this account may not read: whatever it holds stands in the way.
PelError Unreadable(const std::string& path) {
  return PelError(kErrPathFileAccess,
                  "this account may not read the journal, which may hold an unfinished append "
                  "to the history",
                  path, EACCES);
}

}  // namespace

std::vector<CallerRecord> JournalContents::DueForAll() const {
  std::vector<CallerRecord> due;
  for (const JournalEntry& e : entries) {
    if (e.for_all) due.push_back(e.call);
  }
  return due;
}

std::vector<CallerRecord> JournalContents::ForNodeHistory() const {
  std::vector<CallerRecord> calls;
  for (const JournalEntry& e : entries) {
    if (!e.in_node_history) calls.push_back(e.call);
  }
  return calls;
}

JournalContents ParseJournal(std::string_view bytes) {
  JournalContents contents;
  const size_t slots = bytes.size() / kRecordSize;
  auto slot = [&](size_t i) { return bytes.substr(i * kRecordSize, kRecordSize); };

  // Plain records at the start: the previous version's journal, converted
  // once its "P" copies follow them, one for one.
  size_t plain = 0;
  while (plain < slots && IsPlainRecord(slot(plain))) ++plain;
  size_t start = 0;
  if (plain > 0) {
    size_t copies = 0;
    while (copies < plain && plain + copies < slots) {
      const std::optional<JournalEntry> e = ParseEntry(slot(plain + copies));
      if (!e || !e->in_node_history || e->call.view() != slot(copies)) break;
      ++copies;
    }
    bool more = false;  // anything of this version besides a conversion cut short
    for (size_t i = plain + copies; i < slots && !more; ++i) {
      more = ParseEntry(slot(i)) || ParseMarker(slot(i));
    }
    if (copies < plain && !more) {
      for (size_t i = 0; i < plain; ++i) {
        contents.entries.push_back({CallerRecord::FromBytes(slot(i)), true, true});
      }
      contents.unconverted = plain;
      return contents;
    }
    // Converted, or else writes of this version cut short: passed over.
    start = plain;
  }
  for (size_t i = start; i < slots; ++i) {
    if (std::optional<JournalMarker> m = ParseMarker(slot(i))) {
      contents.marker = m;
    } else if (std::optional<JournalEntry> e = ParseEntry(slot(i))) {
      contents.entries.push_back(*e);
    }
  }
  return contents;
}

std::string EntrySlot(const JournalEntry& entry) {
  CallerRecord slot = entry.call;
  auto& b = slot.bytes();
  std::fill(b.begin() + kReservedOffset, b.end(), '\0');
  b[kTagAt] = kCallTag;
  b[kKindAt] = entry.in_node_history ? kAllHistoryOnly
               : entry.for_all       ? kBothHistories
                                     : kNodeHistoryOnly;
  PutHex(b.data() + kEntrySumAt, CheckSum(std::string_view(b.data(), kEntrySumAt)));
  return std::string(slot.view());
}

std::string MarkerSlot(const JournalMarker& marker) {
  std::string slot(kRecordSize, '\0');
  slot.replace(kMarkerMagicAt, kMarkerMagic.size(), kMarkerMagic);
  // The identity's last words give way where the numbers leave no room for
  // them: the history is then told by less, never by a wrong word.
  HistoryIdentity id = marker.history;
  std::string text = MarkerText(marker, id);
  if (text.size() > kMarkerRoom) {
    id.birth_ns.reset();
    text = MarkerText(marker, id);
  }
  if (text.size() > kMarkerRoom) {
    id.generation.reset();
    text = MarkerText(marker, id);
  }
  slot.replace(kMarkerTextAt, std::min(text.size(), kMarkerRoom), text, 0, kMarkerRoom);
  PutHex(slot.data() + kMarkerSumAt, CheckSum(std::string_view(slot).substr(0, kMarkerSumAt)));
  return slot;
}

bool JournalPresent(std::string_view journal_name) {
  try {
    struct stat st;
    return ::lstat(ResolveName(journal_name, NameKind::kFixed).c_str(), &st) == 0;
  } catch (const PelError&) {
    return false;  // no WorkPath folder, so no journal either
  }
}

void JournalCall(std::string_view journal_name, const CallerRecord& call, bool for_all) {
  std::optional<OpenedJournal> journal = OpenJournal(journal_name, true);
  if (journal->file.Size() == 0) ShareWithHistoryBeside(journal->file);
  AppendSlot(journal->file, EntrySlot({call, for_all, false}));
  journal->file.Close();
}

void SettleNodeHistory(std::string_view journal_name, std::string_view node_history_name) {
  std::optional<OpenedJournal> journal = OpenJournal(journal_name, false);
  if (!journal) return;
  AppendToNodeHistory(journal->contents, node_history_name);
  journal->file.Close();
}

void JournalAndSettle(std::string_view journal_name, const CallerRecord& call, bool for_all,
                      std::string_view node_history_name, std::string_view all_history_name) {
  std::optional<OpenedJournal> journal = OpenJournal(journal_name, true);
  if (journal->file.Size() == 0) ShareWithHistoryBeside(journal->file);
  const JournalEntry entry{call, for_all, false};
  journal->contents.entries.push_back(entry);
  std::optional<HistoryFile> all;
  if (!journal->contents.DueForAll().empty()) {
    all = HistoryFile::OpenIfFree(all_history_name, Share::kDenyWrite);
  }
  std::string slots = EntrySlot(entry);
  std::optional<DueAppend> append;
  if (all) {
    append = DueAppendTo(*all, journal->contents);
    if (append) {
      ShareWithHistory(journal->file, all->Status());
      slots += MarkerSlot(append->marker);
    }
  }
  AppendSlot(journal->file, slots);
  AppendToNodeHistory(journal->contents, node_history_name);
  if (!all) {
    journal->file.Close();  // step 3 waits for peltemp.all in SettleAllHistory
    return;
  }
  if (append) {
    all->Append(append->calls);
    all->Sync();
  }
  Empty(journal->file);
  journal->file.Close();
  all->Close();
}

void SettleAllHistory(std::string_view journal_name, std::string_view all_history_name) {
  {
    std::optional<OpenedJournal> journal = OpenJournal(journal_name, false);
    if (!journal) return;
    if (journal->contents.DueForAll().empty()) {
      // Calls for the node's history alone, which holds them already.
      Empty(journal->file);
      journal->file.Close();
      return;
    }
    journal->file.Close();  // never held while waiting for peltemp.all
  }
  HistoryFile all = HistoryFile::Open(all_history_name, Share::kDenyWrite);
  std::optional<OpenedJournal> journal = OpenJournal(journal_name, false);
  if (journal) {
    if (std::optional<DueAppend> append = DueAppendTo(all, journal->contents)) {
      ShareWithHistory(journal->file, all.Status());
      AppendSlot(journal->file, MarkerSlot(append->marker));
      all.Append(append->calls);
      all.Sync();
    }
    Empty(journal->file);
    journal->file.Close();
  }
  all.Close();
}

UnsettledAppends SettleUnfinishedAppends(HistoryFile& history) {
  UnsettledAppends unsettled;
  const std::string folder = FolderOf(history.path());
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return unsettled;
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name.size() > 8 && SameIgnoringCase(name.substr(0, 8), "pelpend.")) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);

  OpenOptions options;
  options.share = Share::kExclusive;
  options.create = false;
  options.owner_trusted_only = true;
  std::optional<HistoryIdentity> identity;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    std::optional<SharedFile> journal;
    for (int attempt = 0; !journal; ++attempt) {
      try {
        journal = SharedFile::Open(path, options);
      } catch (const PelError& e) {
        if (e.number() == kErrPermissionDenied) {
          if (attempt + 1 >= kJournalBusyTries) throw;  // its logger keeps it
          SystemClock().SleepFor(kJournalBusyPause);
          continue;
        }
        if (e.os_error() == EACCES) {
          unsettled.against_replacing = unsettled.against_changing = Unreadable(path);
        } else if (e.number() == kErrPathFileAccess) {
          Notice(e);  // a link, another account's in a sticky folder: no journal
        }
        break;  // gone meanwhile, or no journal
      }
    }
    if (!journal) continue;
    if (journal->access() == Access::kWrite) {
      unsettled.against_replacing = unsettled.against_changing = Unreadable(path);
      journal->Close();
      continue;
    }
    JournalContents contents;
    try {
      contents = ReadJournal(*journal);
    } catch (const PelError& e) {
      if (e.os_error() != EFBIG) throw;
      Notice(e);  // too large to be a journal
      journal->Close();
      continue;
    }
    const std::optional<JournalMarker>& m = contents.marker;
    if (!m || m->count == 0) {
      journal->Close();
      continue;
    }
    if (!identity) identity = history.Identify();
    if (!SameHistory(m->history, *identity)) {
      journal->Close();
      continue;
    }
    const bool writable = journal->access() == Access::kReadWrite;
    const Landing l = Landed(history, contents.DueForAll(), *m, writable);
    if (writable) {
      AppendSlot(*journal, MarkerSlot({HistoryIdentity{}, 0, m->skip + l.landed, 0}));
    } else {
      // Settled by the node's next run; until then see UnsettledAppends.
      const std::string why = "this account may not write the journal, whose unfinished append ";
      if (l.landed < l.marked) {
        unsettled.against_replacing =
            PelError(kErrPathFileAccess, why + "has yet to land in the history", path, EACCES);
      }
      if (l.landed > 0) {
        unsettled.against_changing =
            PelError(kErrPathFileAccess, why + "landed in the history", path, EACCES);
      }
    }
    journal->Close();
  }
  return unsettled;
}

}  // namespace pel
