// The catch-up run of the logger (`pellog --catch-up CONFIG/NODE`): instead
// of the most recent call alone, every finished call of the caller log that
// is newer than the node's last record, oldest first, each exactly once. A
// run that never happened (nothing ran the logger for a while) or that
// failed before its call was journaled then loses nothing.
//
// The node's last record is looked for in the log by the duplicate test
// (CallerKey and CallDate of the record each accepted call composes), going
// back from the end; the calls met before it are the new ones. When it is
// not in the log (a rotated or replaced log, an empty history), only the
// newest call is recorded, as a run without the option does.
//
// The whole pass runs within the node's turn (node_turn.h): a run of the
// node started meanwhile (a BBS event, a second watcher) waits for it, then
// finds the calls recorded. Between the start of the pass and its end only
// this run writes the node's history, so a run in between can never record
// the newest call ahead of older ones the pass has yet to record (which a
// catch-up would then have to pass over). Each call is one step
// (RecordAfter): the node history's last record is read and, only when it
// is still the record the step follows, the call is journaled and brought
// into the node's history exactly as a normal run's call (AcceptRecord). A
// step that finds another record there, or a log that no longer reads as
// planned, plans again from the history's last record, so no call is
// recorded twice or out of order. peltemp.all is settled after every
// kCallsPerSettle calls, and by the run at the end of the pass before it lets
// go of the turn, so the journal stays small.
//
// The scan is the logger's own (WalkAcceptedCalls); the log is read in
// blocks, and only the record numbers of the new calls' opening lines are
// kept, each call read again just before it is recorded, so a long log costs
// no memory to speak of.
#ifndef PEL_LOGGER_CATCH_UP_H_
#define PEL_LOGGER_CATCH_UP_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/shared_file.h"
#include "history/node_turn.h"
#include "history/record.h"
#include "logger/handler.h"
#include "logger/recorder.h"
#include "logger/scanner.h"
#include "screen/console.h"

namespace pel::logger {

// The option, as the first argument.
inline constexpr std::string_view kCatchUpOption = "--catch-up";
inline constexpr size_t kCallsPerSettle = 64;

// Lines of an open caller log read in blocks of records, for walks that go
// back further than the last call; bytes past `length` read as blanks.
class LogBlockReader {
 public:
  LogBlockReader(const SharedFile& log, uint64_t length) : log_(log), length_(length) {}
  std::string Line(int64_t record);

 private:
  static constexpr int64_t kBlockRecords = 1024;
  const SharedFile& log_;  // the caller's open caller log, which outlives this reader
  uint64_t length_;
  int64_t first_ = 0;  // the first record held in block_, 0 when none
  std::string block_;
};

// The calls a catch-up records, found in a log of `length` bytes.
class CatchUpScan {
 public:
  CatchUpScan(uint64_t length, LineReader read_line, ScanSettings settings);
  // Walks back from the end until `is_last` says a call is the node's last
  // record.
  void Plan(const std::function<bool(const CallSummary&)>& is_last);
  bool found_last() const { return found_last_; }
  // How many calls to record.
  size_t size() const {
    return found_last_ ? openings_.size() : std::min<size_t>(1, openings_.size());
  }
  // Call i of them, oldest first; none when the log no longer reads as it
  // did when the plan was made.
  std::optional<CallSummary> Call(size_t i) const;

 private:
  uint64_t length_;
  LineReader read_line_;
  ScanSettings settings_;
  std::vector<int64_t> openings_;  // of the calls newer than the last record, newest first
  bool found_last_ = false;
};

enum class StepOutcome { kRecorded, kMoved };

// One step of the catch-up, within the node's `turn`: `record` is journaled
// and brought into the node's history when the history's last record is
// still `expected` (none: an empty history); kMoved, with nothing written,
// when it is not.
StepOutcome RecordAfter(const LoggerState& state, const CallerRecord& record,
                        const std::optional<CallerRecord>& expected, const NodeTurn& turn);

// The whole catch-up, within the node's `turn` (whose taking settled the
// node's journal into its history); each call recorded is shown on rows 24
// and 4 first. Duplicate when the newest call is the node's last record and
// nothing was recorded (StatusMessage says so then); peltemp.all is left to
// the run's own SettleAllHistory at the end, still within the turn.
RecordOutcome CatchUp(Console& console, LoggerState& state, const NodeTurn& turn);

}  // namespace pel::logger

#endif  // PEL_LOGGER_CATCH_UP_H_
