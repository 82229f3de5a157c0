// The node's journal, WorkPath + "pelpend.<node>": the calls a logger has
// accepted, kept until both histories hold them, so that whatever the
// instant a run ends (a signal, a full disk, a failing write, a history held
// for the whole run) each call ends up exactly once in each history it
// belongs to, at the latest after the next run on that node.
//
// The protocol of one logger run:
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
//     written now. A trim or a pack first settles the markers of loggers that
//     ended (SettleUnfinishedAppends), so a marker never outlives the file it
//     names.
// A call is due for peltemp.all when PeformPelDaily was 1 as it was accepted,
// whatever it says when the journal is settled.
//
// Format: 130-byte slots, appended until the journal is emptied. A call slot
// is the call's CallerRecord with its reserved bytes (zeros in both
// histories) carrying "J", the destination ("A" both histories, "N" the
// node's alone) and a check sum; a marker slot begins with a zero byte (a
// call's first byte never is one) and holds, as text with a check sum, the
// identity of peltemp.all, the offset of the write, how many due calls were
// settled before it and how many it writes. The last whole marker counts; a
// slot that fails its check sum (a write cut short) is ignored. A journal of
// nothing but slots with zero reserved bytes was written by an earlier
// version, which kept only calls due for peltemp.all that the node history
// already held.
#ifndef PEL_COMMON_JOURNAL_H_
#define PEL_COMMON_JOURNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/history.h"
#include "common/record.h"

namespace pel {

struct JournalEntry {
  CallerRecord call;  // as the histories store it (reserved bytes zero)
  bool for_all = true;
};

struct JournalMarker {
  FileIdentity history;
  uint64_t offset = 0;  // where the write of the calls begins
  uint64_t skip = 0;    // due calls settled before this write
  uint64_t count = 0;   // due calls the write holds (0: no write under way)
  bool operator==(const JournalMarker&) const = default;
};

struct JournalContents {
  std::vector<JournalEntry> entries;
  std::optional<JournalMarker> marker;
  // The calls due for peltemp.all, in order.
  std::vector<CallerRecord> DueForAll() const;
};

// The slots of a journal's bytes (exposed for tests).
JournalContents ParseJournal(std::string_view bytes);
std::string EntrySlot(const JournalEntry& entry);
std::string MarkerSlot(const JournalMarker& marker);

// Step 1. Raises on failure (the call is then not accepted).
void JournalCall(std::string_view journal_name, const CallerRecord& call, bool for_all);
// Step 2. Does nothing without a journal.
void SettleNodeHistory(std::string_view journal_name, std::string_view node_history_name);
// Step 3. Waits for peltemp.all through RetryOnLock; a run that gives up or
// fails leaves the journal for the next run. Does nothing without a journal.
void SettleAllHistory(std::string_view journal_name, std::string_view all_history_name);

// With `history` held denying writes: settles the markers of journals in its
// folder that name it, so a replacement of the history loses nothing of what
// they say. A journal its logger holds right now raises 70 (the caller lets
// go of the history and tries again); one this account may not write is left
// alone.
void SettleUnfinishedAppends(HistoryFile& history);

}  // namespace pel

#endif  // PEL_COMMON_JOURNAL_H_
