// The node's journal, WorkPath + "pelpend.<node>": the calls a logger has
// accepted, kept until both histories hold them, so that whatever the
// instant a run ends (a signal, a full disk, a failing write, a history held
// for the whole run) each call ends up exactly once in each history it
// belongs to, at the latest after the next run on that node.
//
// The protocol of one logger run, all of it within the node's turn
// (node_turn.h), so that a second run of the node waits and then finds the
// first one's call:
//  1. JournalCall: the accepted call is added to the journal and flushed
//     before either history is touched. From then on it is accepted.
//  2. SettleNodeHistory: the journaled calls the node's history does not end
//     with are appended to it (that file is the node's own, so its end shows
//     exactly which ones are there).
//  3. SettleAllHistory: with peltemp.all held against other writers, the
//     calls due for it are appended in one write, after a marker that says
//     where that write goes has been flushed to the journal; then the journal
//     is emptied. A run that ends before finds the marker on its next run and
//     looks at that very place: the calls are there, or they are not and are
//     written now. A trim, a pack or an edit first settles the markers of
//     loggers that ended (SettleUnfinishedAppends), so a marker never
//     outlives the file it names. Should the history it names be gone all
//     the same (replaced by a program that could not settle it), its calls
//     count as landed: a call the history held at any time after it was
//     journaled is never added again.
// The flushes (fdatasync) of one run, and what each one guarantees; a
// crash (the machine's, not the run's: the page cache keeps what a killed
// run wrote) may lose anything written after the last one:
//  - the call slot (step 1): a call is on disk before either history holds
//    it, so that no crash leaves it in one history and not in the journal;
//  - the node history (step 2): its calls are on disk there before the
//    journal that also holds them is emptied;
//  - the marker (step 3): it is on disk before any byte of the append it
//    names can be, so the run after a crash looks at the very place and
//    writes the calls once, never twice;
//  - peltemp.all (step 3): its calls are on disk there before the journal
//    is emptied;
//  - a conversion of the previous version's journal (below): its slots are
//    on disk before anything is added after them.
// The settled journal's removal is not flushed. A crash may bring it back,
// but only until the node's next call: that call reaches the node history
// only after the journal made afresh at the same name is on disk (its
// first flush makes the name last too, or that call itself could be lost),
// and a folder cannot hold one name twice. A journal that comes back
// before then holds calls the node history still ends with and markers whose
// calls are where they say (or whose history was replaced since): settling
// it writes nothing.
// A run whose journal is already settled flushes nothing. A trim or a pack
// flushes its copy before it takes the history's place, and the folder
// after (rewrite.h).
//
// A call is due for peltemp.all when PeformPelDaily was 1 as it was accepted,
// whatever it says when the journal is settled. The marker names the history
// by an identity that is the same on every mount and that no later file
// takes over (history_identity.h); before writing one the logger gives the
// journal the history's group and permission bits (never more), so that the
// trims of every account that may write the history can settle it.
//
// Format: 130-byte slots, appended until the journal is emptied. A call slot
// is the call's CallerRecord with its reserved bytes (zeros in both
// histories) carrying "J", the destination ("A" both histories, "N" the
// node's alone, "P" peltemp.all alone) and a check sum; a marker slot begins
// with a zero byte (a call's first byte never is one) and holds, as text
// with a check sum, the device and inode numbers of peltemp.all, the offset
// of the write, how many due calls were settled before it and how many it
// writes, then (this version) the rest of the history's identity. The last
// whole marker counts; a slot that fails its check sum (a write cut short)
// is ignored. A journal that is read holds at most 1 MiB (some 8000 slots,
// far more than any number of held-up runs leaves): a larger file of the
// name is no journal and is not read.
//
// The previous version's journal held nothing but plain records (reserved
// bytes zero): calls due for peltemp.all that the node history already
// holds. Before anything is added to such a journal it is converted, whole:
// its calls are appended once more as "P" slots in one write, after which
// the plain records count for nothing; until that write has landed whole,
// the plain records are the calls (and a part of a conversion is written
// again).
#ifndef PEL_HISTORY_JOURNAL_H_
#define PEL_HISTORY_JOURNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "history/history.h"
#include "history/history_identity.h"
#include "history/record.h"

namespace pel {

struct JournalEntry {
  CallerRecord call;  // as the histories store it (reserved bytes zero)
  bool for_all = true;
  // A call of the previous version's journal: the node history holds it.
  bool in_node_history = false;
};

struct JournalMarker {
  HistoryIdentity history;
  uint64_t offset = 0;  // where the write of the calls begins
  uint64_t skip = 0;    // due calls settled before this write
  uint64_t count = 0;   // due calls the write holds (0: no write under way)
  bool operator==(const JournalMarker&) const = default;
};

struct JournalContents {
  std::vector<JournalEntry> entries;
  std::optional<JournalMarker> marker;
  // The number of plain records of the previous version at the start, when
  // they have yet to be converted (the file holds nothing else of weight).
  size_t unconverted = 0;
  // The calls due for peltemp.all, in order.
  std::vector<CallerRecord> DueForAll() const;
  // The calls the node history must hold, in order.
  std::vector<CallerRecord> ForNodeHistory() const;
};

// The layout of a slot, as the format above describes it.
namespace journal_slot {
// Call slots: the call's record; in its reserved bytes the tag "J", the
// destination, the check sum (8 hex digits) of the bytes before it, zeros.
inline constexpr size_t kTagAt = kReservedOffset;
inline constexpr char kCallTag = 'J';
inline constexpr size_t kKindAt = kTagAt + 1;
inline constexpr char kBothHistories = 'A';
inline constexpr char kNodeHistoryOnly = 'N';
inline constexpr char kAllHistoryOnly = 'P';
inline constexpr size_t kEntrySumAt = kKindAt + 1;
inline constexpr size_t kSumSize = 8;
// Marker slots: a zero byte, "PELJM", the numbers as text, then the check
// sum of the bytes before it.
inline constexpr char kMarkerFirstByte = 0;
inline constexpr size_t kMarkerMagicAt = 1;
inline constexpr std::string_view kMarkerMagic = "PELJM";
inline constexpr size_t kMarkerTextAt = 6;
inline constexpr size_t kMarkerSumAt = 120;
inline constexpr size_t kMarkerRoom = kMarkerSumAt - kMarkerTextAt;

static_assert(kTagAt >= kReservedOffset, "a call slot keeps the call's fields as they are");
static_assert(kEntrySumAt + kSumSize <= kRecordSize, "a call slot fits in a record");
static_assert(kMarkerMagicAt + kMarkerMagic.size() <= kMarkerTextAt);
static_assert(kMarkerSumAt + kSumSize <= kRecordSize, "a marker slot fits in a record");
}  // namespace journal_slot

// The slots of a journal's bytes (exposed for tests).
JournalContents ParseJournal(std::string_view bytes);
std::string EntrySlot(const JournalEntry& entry);
std::string MarkerSlot(const JournalMarker& marker);

// Something stands at the journal's name (a run has calls to settle).
bool JournalPresent(std::string_view journal_name);

// The most bytes a journal is read with.
inline constexpr uint64_t kMostJournalBytes = uint64_t{1} << 20;

// Step 1. Raises on failure (the call is then not accepted).
void JournalCall(std::string_view journal_name, const CallerRecord& call, bool for_all);
// Steps 1 and 2 for a call accepted now, and step 3 too when peltemp.all is
// free at this very moment: then the call slot and the marker of the
// append go to the journal in one write and one flush, before either
// history is touched. When another node holds peltemp.all, step 3 is left
// to SettleAllHistory, which waits for it. Raises as the steps do.
void JournalAndSettle(std::string_view journal_name, const CallerRecord& call, bool for_all,
                      std::string_view node_history_name, std::string_view all_history_name);
// Step 2. Does nothing without a journal.
void SettleNodeHistory(std::string_view journal_name, std::string_view node_history_name);
// Step 3. Waits for peltemp.all through RetryOnLock; a run that gives up or
// fails leaves the journal for the next run. Does nothing without a journal.
// It empties the journal: run it within the node's turn, after step 2.
void SettleAllHistory(std::string_view journal_name, std::string_view all_history_name);

// What the markers that could not be settled forbid for now. A marker this
// account may not write (or a journal it may not even read) is settled by
// the node's next run; until then, where its calls have not landed the
// history must not be replaced (the node would count them as landed), and
// where they have landed its records must not be changed in place (the node
// would look for them where they landed and write them again).
struct UnsettledAppends {
  std::optional<PelError> against_replacing;
  std::optional<PelError> against_changing;
};

// With `history` held against writers: settles the markers of journals in
// its folder that name it, so a replacement or an edit of the history loses
// nothing of what they say. A journal its logger holds right now raises 70
// (the caller lets go of the history and tries again). A file of the name
// that is no journal (too large, a link, another account's in a sticky
// folder) is skipped and reported as a notice (errors.h).
UnsettledAppends SettleUnfinishedAppends(HistoryFile& history);

}  // namespace pel

#endif  // PEL_HISTORY_JOURNAL_H_
