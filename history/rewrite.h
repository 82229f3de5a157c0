// The replacement of a history whole: RewriteHistory, the trim's and the
// pack's one pass, above the history file and the journal. In order:
//  1. the history is opened denying others write access, and appends that
//     loggers left unfinished when they ended are settled (journal.h); one
//     this account cannot settle and whose calls have yet to land leaves
//     the history as it is, as the policy says (RewritePolicy::Unsettled);
//  2. the copy is created afresh (replacement.h), held exclusively (whatever stood at its
//     name is removed first; a link is never followed; while the history is
//     held for writing, no other pass can be writing a copy, so another
//     account's copy is left over and goes too), and once the policy has
//     chosen, disk space for all it may hold is reserved;
//  3. the policy chooses the records; they are copied block by block, every
//     write checked (by a second thread, while the policy looks at the next
//     block), each block sent on its way to disk at once and the old
//     history's block let go (by a third, errands.h);
//  4. a policy that counts over the copy reads it back, on a thread of its
//     own, while the copy is flushed (RewritePolicy::CountsCopy);
//  5. the copy is flushed, given the history's owner and group (as far as
//     this process may) and permission bits (never the set-user-ID,
//     set-group-ID or sticky bit, never more for group and others than the
//     history gave: ModeForCopy), and renamed over the history's name while
//     the old history is still held against writers; then both are closed.
// So the name always leads to a whole history, old or new; a logger that
// waited for the history appends to the new one; a failure at any step
// before the rename leaves the old history as it was and removes the copy.
#ifndef PEL_HISTORY_REWRITE_H_
#define PEL_HISTORY_REWRITE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/errors.h"
#include "files/names.h"
#include "history/history.h"

namespace pel {

class RewritePolicy {
 public:
  virtual ~RewritePolicy() = default;
  // The records to walk, once the history is held; none leaves the history
  // as it is (the copy is removed). Called again when the pass has to start
  // over (a stale handle on a network file system): counts start afresh
  // here.
  struct Range {
    int64_t first;
    int64_t last;
  };
  virtual std::optional<Range> Choose(const HistoryFile& history) = 0;
  // For each block walked, in order: marks in `keep` (one flag per record)
  // the records to copy. Progress belongs here too, and counting unless
  // CountsCopy.
  virtual void Select(const RecordBlocks& block, bool* keep) = 0;
  // True for counting that needs only the records kept: they are then given
  // to CountCopied, in order, a block at a time, read back from the copy by
  // a thread of its own while the copy is flushed (the disk's time, not the
  // walk's). It is done before the copy takes the history's name; what it
  // raises ends the pass with the history as it was.
  virtual bool CountsCopy() const { return false; }
  virtual void CountCopied(const char* /*records*/, size_t /*count*/) {}
  // A journal says why the history must not be replaced now (journal.h):
  // throw to end the pass with that error, return to leave the history as
  // it is (the pass then returns false).
  virtual void Unsettled(const PelError& reason) { throw reason; }
};

// The pass described at the top. Returns false when the history was left
// as it is (the policy chose so, or an unsettled append stood in the way).
bool RewriteHistory(std::string_view history_name, std::string_view copy_name, NameKind kind,
                    RewritePolicy& policy);

}  // namespace pel

#endif  // PEL_HISTORY_REWRITE_H_
