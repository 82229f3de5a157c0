/*
 * Keeps accepted calls in a journal file until both histories hold them, so that a later run can
 * finish what an interrupted one began. JournalCall flushes one checksummed slot;
 * SettleNodeHistory and then SettleAllHistory read the slots back through ParseJournal and append
 * what is missing. That order matters, because SettleAllHistory removes the journal without
 * looking at the node's history. Before its write to the shared history it flushes a marker, which
 * Landed later compares with the file to count the calls that arrived. SettleUnfinishedAppends
 * makes the same comparison for the journals in a history's folder.
 */
#include "common/journal.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/errors.h"
#include "common/names.h"
#include "common/platform.h"

namespace pel {
namespace {

// Call slots: reserved byte 0 "J", byte 1 the destination, bytes 2-9 the
// check sum (hex) of bytes 0-102.
constexpr size_t kTagAt = kReservedOffset;
constexpr size_t kKindAt = kReservedOffset + 1;
constexpr size_t kEntrySumAt = kReservedOffset + 2;
// Marker slots: byte 0 zero, "PELJM", the numbers as text from byte 6,
// the check sum (hex) of bytes 0-119 at bytes 120-127.
constexpr std::string_view kMarkerMagic = "PELJM";
constexpr size_t kMarkerTextAt = 6;
constexpr size_t kMarkerSumAt = 120;
// How long a trim or pack waits for a logger that holds its journal.
constexpr int kJournalBusyTries = 100;
constexpr auto kJournalBusyPause = std::chrono::milliseconds(10);
// A cut-short call must at least show its Node and CallDate.
constexpr size_t kTornPrefix = 12;

// 32-bit FNV-1a: each byte is xored in, then multiplied, with unsigned wraparound. The cast to
// unsigned char stops bytes above 127 from being sign-extended, which would change the sum where
// char is signed. Slots on disk carry these sums, so a different formula would make existing
// journals unreadable.
uint32_t CheckSum(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Fills exactly eight lowercase digits from the right, with no terminating zero: 0x1A2B becomes
// "00001a2b".
void PutHex(char* out, uint32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    out[i] = kHex[value & 0xF];
    value >>= 4;
  }
}

bool SumMatches(const char* at, uint32_t value) {
  char text[8];
  PutHex(text, value);
  return std::memcmp(at, text, 8) == 0;
}

bool ReservedAllZero(std::string_view slot) {
  return std::all_of(slot.begin() + kReservedOffset, slot.end(), [](char c) { return c == 0; });
}

// The sum covers the tag and the destination as well as the call, so a damaged destination byte is
// rejected rather than sending the call to the wrong histories. The bytes after the sum must still
// be zero, as EntrySlot leaves them.
std::optional<JournalEntry> ParseEntry(std::string_view slot) {
  if (slot[kTagAt] != 'J' || (slot[kKindAt] != 'A' && slot[kKindAt] != 'N')) return std::nullopt;
  if (!SumMatches(slot.data() + kEntrySumAt, CheckSum(slot.substr(0, kEntrySumAt)))) {
    return std::nullopt;
  }
  for (size_t i = kEntrySumAt + 8; i < kRecordSize; ++i) {
    if (slot[i] != 0) return std::nullopt;
  }
  JournalEntry entry;
  entry.call = CallerRecord::FromBytes(slot);
  // The journal's own bytes are cleared so that the call equals its copy in a history byte for
  // byte; the comparisons in SettleNodeHistory, Landed and Contains depend on this.
  std::fill(entry.call.bytes().begin() + kReservedOffset, entry.call.bytes().end(), '\0');
  entry.for_all = slot[kKindAt] == 'A';
  return entry;
}

std::optional<JournalMarker> ParseMarker(std::string_view slot) {
  if (slot[0] != 0 || slot.substr(1, kMarkerMagic.size()) != kMarkerMagic) return std::nullopt;
  if (!SumMatches(slot.data() + kMarkerSumAt, CheckSum(slot.substr(0, kMarkerSumAt)))) {
    return std::nullopt;
  }
  std::string text(slot.substr(kMarkerTextAt, kMarkerSumAt - kMarkerTextAt));
  text.resize(std::strlen(text.c_str()));
  JournalMarker m;
  unsigned long long device = 0, inode = 0, offset = 0, skip = 0, count = 0;
  if (std::sscanf(text.c_str(), "%llu %llu %llu %llu %llu", &device, &inode, &offset, &skip,
                  &count) != 5) {
    return std::nullopt;
  }
  m.history = {device, inode};
  m.offset = offset;
  m.skip = skip;
  m.count = count;
  return m;
}

// ---------------------------------------------------------------------------

std::optional<SharedFile> OpenJournal(std::string_view name, bool create) {
  OpenOptions options;
  options.share = Share::kExclusive;
  options.kind = NameKind::kFixed;
  options.create = create;
  try {
    return RetryOnLock([&] { return SharedFile::Open(name, options); });
  } catch (const PelError& e) {
    // No journal yet, or no WorkPath folder (the histories' opens report it).
    if (!create && (e.number() == kErrFileNotFound || e.number() == kErrPathNotFound)) {
      // Only a caller that did not ask for creation gets an empty result. With create set the same
      // errors are thrown, which lets JournalCall use the file without a check.
      return std::nullopt;
    }
    throw;
  }
}

JournalContents ReadJournal(const SharedFile& file) {
  std::string bytes(file.Size(), '\0');
  // Cut to what was really read, so that a short read does not leave zero filler to be parsed as
  // slots.
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return ParseJournal(bytes);
}

// Appends one slot after the last whole one (a slot cut short is written
// over), flushed before it returns.
void AppendSlot(SharedFile& file, std::string_view slot) {
  // Rounds down to a slot boundary: with 130-byte slots a file of 300 bytes gives 260, and the 40
  // stray bytes are overwritten. Appending at 300 would put every later slot out of step with
  // ParseJournal.
  const uint64_t end = file.Size() / kRecordSize * kRecordSize;
  file.WriteAt(end, slot);
  file.Sync();
}

// Everything is settled: the journal goes (emptied first, in case the name
// cannot be removed).
void Empty(SharedFile& file) {
  file.Truncate(0);
  file.Sync();
  try {
    file.Unlink();
  } catch (const PelError&) {
    // An empty journal left behind holds nothing to settle.
  }
}

// Takes the half-open range from..to; `from` must not exceed `to`, or the unsigned subtraction in
// the reserve wraps.
std::string Joined(const std::vector<CallerRecord>& calls, size_t from, size_t to) {
  std::string bytes;
  bytes.reserve((to - from) * kRecordSize);
  for (size_t i = from; i < to; ++i) bytes.append(calls[i].view());
  return bytes;
}

// The slot holds the start of `call` and nothing after it: a write of it
// that was cut short.
bool CutShortCopyOf(const CallerRecord& slot, const CallerRecord& call) {
  // k becomes the first differing byte. With 40 bytes of the call written and zeros after them, k
  // is at least 40 and the rest is filler, so the slot counts as cut short. Another call that
  // shares only its first 5 bytes fails the prefix test.
  size_t k = 0;
  while (k < kRecordSize && slot.bytes()[k] == call.bytes()[k]) ++k;
  if (k < kTornPrefix) return false;
  for (size_t i = k; i < kRecordSize; ++i) {
    if (slot.bytes()[i] != 0 && slot.bytes()[i] != ' ') return false;
  }
  return true;
}

// Compares whole records, walking each block backwards as well, so a recent call is found early; a
// call that is absent costs a read of the whole history.
bool Contains(const HistoryFile& history, const CallerRecord& call) {
  RecordBlocks blocks(history, 1, LastRecordOf(history.Length()),
                      RecordBlocks::Direction::kNewestFirst);
  while (blocks.Next()) {
    for (size_t i = blocks.count(); i-- > 0;) {
      if (std::memcmp(blocks.record(i), call.bytes().data(), kRecordSize) == 0) return true;
    }
  }
  return false;
}

// How many of the calls the marker's write holds are in `history`, in order;
// a call whose write was cut short is completed in place.
uint64_t Landed(HistoryFile& history, const std::vector<CallerRecord>& due,
                const JournalMarker& marker) {
  // Both ends are limited to the calls the journal really holds, so a marker with larger numbers
  // cannot index past them. The result counts an unbroken run from `from`, which is what lets
  // callers add it to the marker's skip.
  const size_t from = std::min<size_t>(marker.skip, due.size());
  const size_t to = std::min<size_t>(from + marker.count, due.size());
  uint64_t landed = 0;
  if (marker.history == history.identity()) {
    // Records count from 1: offset 1300 with 130-byte records is record 11.
    const int64_t first = static_cast<int64_t>(marker.offset / kRecordSize) + 1;
    const uint64_t length = history.Length();
    for (size_t i = from; i < to; ++i) {
      const int64_t n = first + static_cast<int64_t>(i - from);
      // The write stopped before this record. One that is only partly inside the file gets past
      // this test and is judged by its content.
      if (static_cast<uint64_t>(n - 1) * kRecordSize >= length) break;
      const CallerRecord slot = history.Read(n);
      if (slot == due[i]) {
        ++landed;
      } else if (CutShortCopyOf(slot, due[i])) {
        // Written over the same record number, so the call keeps its place and is not appended a
        // second time.
        history.Write(n, due[i]);
        ++landed;
      } else {
        break;
      }
    }
    return landed;
  }
  // The history was replaced without the marker being settled (restored by
  // hand, say): look for the calls anywhere in it.
  for (size_t i = from; i < to && Contains(history, due[i]); ++i) ++landed;
  return landed;
}

}  // namespace

// Journal order is kept, because a marker's skip and count index this filtered list and not
// `entries`. With destinations A, N, A, a skip of 1 leaves the third entry as the next one due.
std::vector<CallerRecord> JournalContents::DueForAll() const {
  std::vector<CallerRecord> due;
  for (const JournalEntry& e : entries) {
    if (e.for_all) due.push_back(e.call);
  }
  return due;
}

JournalContents ParseJournal(std::string_view bytes) {
  JournalContents contents;
  std::vector<JournalEntry> earlier_version;
  bool this_version = false;
  // A partial slot at the end fails this condition and is left out.
  for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    const std::string_view slot = bytes.substr(at, kRecordSize);
    if (std::optional<JournalMarker> m = ParseMarker(slot)) {
      contents.marker = m;
      this_version = true;
    } else if (std::optional<JournalEntry> e = ParseEntry(slot)) {
      contents.entries.push_back(*e);
      this_version = true;
    } else if (slot[0] != 0 && ReservedAllZero(slot)) {
      earlier_version.push_back({CallerRecord::FromBytes(slot), true});
    }
  }
  // Slots with zero reserved bytes count only if no slot of the present format was found. Beside
  // such slots they are dropped, since a call slot whose tail came out as zeros looks the same.
  if (!this_version) contents.entries = std::move(earlier_version);
  return contents;
}

// The counterpart of ParseEntry. The tag and destination must be in place before the sum is taken,
// because it covers them.
std::string EntrySlot(const JournalEntry& entry) {
  CallerRecord slot = entry.call;
  auto& b = slot.bytes();
  std::fill(b.begin() + kReservedOffset, b.end(), '\0');
  b[kTagAt] = 'J';
  b[kKindAt] = entry.for_all ? 'A' : 'N';
  PutHex(b.data() + kEntrySumAt, CheckSum(std::string_view(b.data(), kEntrySumAt)));
  return std::string(slot.view());
}

std::string MarkerSlot(const JournalMarker& marker) {
  std::string slot(kRecordSize, '\0');
  slot.replace(1, kMarkerMagic.size(), kMarkerMagic);
  // Five numbers of at most 20 digits and four spaces make 104 characters, which fits these 114
  // bytes with the terminator.
  char text[kMarkerSumAt - kMarkerTextAt];
  std::snprintf(text, sizeof text, "%llu %llu %llu %llu %llu",
                static_cast<unsigned long long>(marker.history.device),
                static_cast<unsigned long long>(marker.history.inode),
                static_cast<unsigned long long>(marker.offset),
                static_cast<unsigned long long>(marker.skip),
                static_cast<unsigned long long>(marker.count));
  slot.replace(kMarkerTextAt, std::strlen(text), text);
  PutHex(slot.data() + kMarkerSumAt, CheckSum(std::string_view(slot).substr(0, kMarkerSumAt)));
  return slot;
}

void JournalCall(std::string_view journal_name, const CallerRecord& call, bool for_all) {
  std::optional<SharedFile> journal = OpenJournal(journal_name, true);
  AppendSlot(*journal, EntrySlot({call, for_all}));
  journal->Close();
}

// Safe to repeat, since it appends only what the history's end does not show. If the journal holds
// A, B, C and the history ends with A, B, then `present` is 2 and only C is written. The journal
// stays open throughout and is not emptied, as SettleAllHistory still needs it.
void SettleNodeHistory(std::string_view journal_name, std::string_view node_history_name) {
  std::optional<SharedFile> journal = OpenJournal(journal_name, false);
  if (!journal) return;
  const JournalContents contents = ReadJournal(*journal);
  if (contents.entries.empty()) {
    journal->Close();
    return;
  }
  std::vector<CallerRecord> calls;
  for (const JournalEntry& e : contents.entries) calls.push_back(e.call);

  HistoryFile node = HistoryFile::Open(node_history_name, Share::kDenyNone);
  // The longest run of the journal's first calls that the history ends with.
  const int64_t last = LastRecordOf(node.Length());
  // Limited by the history's length so that the read below never starts before record 1: with 3
  // calls and 2 records it reads records 1 to 2.
  const size_t most = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(calls.size()), last));
  std::string tail(most * kRecordSize, ' ');
  if (most > 0) node.ReadBlock(last - static_cast<int64_t>(most) + 1, most, tail.data());
  size_t present = most;
  // Tries the longest run first. A shorter match accepted too early would append calls that are
  // already there.
  for (; present > 0; --present) {
    const std::string_view end = std::string_view(tail).substr((most - present) * kRecordSize);
    if (end == Joined(calls, 0, present)) break;
  }
  if (present < calls.size()) {
    node.Append(Joined(calls, present, calls.size()));
    // Flushed before returning, because the next step may remove the journal, the other copy of
    // these calls.
    node.Sync();
  }
  node.Close();
  journal->Close();
}

void SettleAllHistory(std::string_view journal_name, std::string_view all_history_name) {
  {
    std::optional<SharedFile> journal = OpenJournal(journal_name, false);
    if (!journal) return;
    const JournalContents contents = ReadJournal(*journal);
    if (contents.DueForAll().empty()) {
      // Calls for the node's history alone, which holds them already.
      if (journal->Size() > 0) Empty(*journal);
      journal->Close();
      return;
    }
    journal->Close();  // never held while waiting for peltemp.all
  }
  HistoryFile all = HistoryFile::Open(all_history_name, Share::kDenyWrite);
  // Opened and read again, since the journal was free during the wait and may have gained a marker
  // or gone. The history is taken before the journal, the same order as in
  // SettleUnfinishedAppends.
  std::optional<SharedFile> journal = OpenJournal(journal_name, false);
  if (journal) {
    const JournalContents contents = ReadJournal(*journal);
    const std::vector<CallerRecord> due = contents.DueForAll();
    uint64_t settled = 0;
    if (contents.marker) {
      // With 5 calls due, a marker of skip 1 and count 4, and 2 of those found by Landed,
      // `settled` is 3 and two calls remain to be written.
      settled = contents.marker->skip;
      if (contents.marker->count > 0) settled += Landed(all, due, *contents.marker);
    }
    settled = std::min<uint64_t>(settled, due.size());
    if (settled < due.size()) {
      const uint64_t offset =
          static_cast<uint64_t>(AppendRecordOf(all.Length()) - 1) * kRecordSize;
      // The marker must reach the disk before the append starts; otherwise a run that ended midway
      // would leave no sign of where to look, and the next would write the calls twice. The
      // history is held against other writers, so the offset stays right until the append.
      AppendSlot(*journal, MarkerSlot({all.identity(), offset, settled, due.size() - settled}));
      all.Append(Joined(due, settled, due.size()));
      // Must come before the journal is emptied, or a crash could lose calls from both files.
      all.Sync();
    }
    Empty(*journal);
    journal->Close();
  }
  all.Close();
}

void SettleUnfinishedAppends(HistoryFile& history) {
  const std::string folder = FolderOf(history.path());
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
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
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    std::optional<SharedFile> journal;
    // The hundredth refusal is thrown on, after 99 pauses of 10 ms, so a busy journal delays the
    // caller by about a second.
    for (int attempt = 0; !journal; ++attempt) {
      try {
        journal = SharedFile::Open(path, options);
      } catch (const PelError& e) {
        if (e.number() != kErrPermissionDenied) break;  // a link, gone, not ours to write
        if (attempt + 1 >= kJournalBusyTries) throw;    // its logger keeps it
        SystemClock().SleepFor(kJournalBusyPause);
      }
    }
    if (!journal) continue;
    if (journal->access() != Access::kReadWrite) continue;  // another account's, read-only here
    const JournalContents contents = ReadJournal(*journal);
    const std::optional<JournalMarker>& m = contents.marker;
    if (m && m->count > 0 && m->history == history.identity()) {
      const uint64_t landed = Landed(history, contents.DueForAll(), *m);
      // A count of 0 closes the write while keeping the progress: skip 1 with 2 landed becomes
      // skip 3. SettleAllHistory then starts at the fourth due call without consulting the
      // identity, so the history may be replaced meanwhile.
      AppendSlot(*journal, MarkerSlot({FileIdentity{}, 0, m->skip + landed, 0}));
    }
    journal->Close();
  }
}

}  // namespace pel
