/*
 * Brings the node history up to date from the caller log: a backward walk collects where each call
 * begins until it meets the one the history ends with, then the calls are recorded oldest first.
 * The plan keeps only positions, and each call is read again when its turn comes. Before each is
 * recorded the history's last record is compared with the expected one, and a mismatch or a
 * changed log starts the whole plan over.
 */
#include "logger/catch_up.h"

#include <algorithm>
#include <utility>

#include "history/history.h"
#include "history/journal.h"

namespace pel::logger {
namespace {

// How often a catch-up starts over after another run of the node recorded
// meanwhile; each start over finds less to do.
constexpr int kMaxStarts = 10;

}  // namespace

// Record numbers start at 1, so a first_ of 0 means no block is loaded yet. With blocks of 4
// records, asking for record 10 loads 7 to 10, and the walk's next three steps back need no read.
std::string LogBlockReader::Line(int64_t record) {
  const int64_t held = static_cast<int64_t>(block_.size() / kLogRecordSize);
  if (first_ == 0 || record < first_ || record >= first_ + held) {
    // Walks go backwards: the block ends at the record asked for.
    first_ = std::max<int64_t>(1, record - kBlockRecords + 1);
    const uint64_t offset = static_cast<uint64_t>(first_ - 1) * kLogRecordSize;
    const uint64_t count = static_cast<uint64_t>(record - first_ + 1);
    block_.assign(count * kLogRecordSize, ' ');
    // Without this test a record past the end would make length_ - offset wrap around; its line
    // stays blank instead.
    if (offset < length_) {
      const size_t wanted =
          static_cast<size_t>(std::min<uint64_t>(block_.size(), length_ - offset));
      log_.ReadAt(offset, block_.data(), wanted);  // short at the end: blanks stay
    }
  }
  const size_t at = static_cast<size_t>(record - first_) * kLogRecordSize;
  return block_.substr(at, kLogLineLength);
}

CatchUpScan::CatchUpScan(uint64_t length, LineReader read_line, ScanSettings settings)
    : length_(length), read_line_(std::move(read_line)), settings_(std::move(settings)) {}

// The matching call ends the walk and stays out of the plan. Without a match the plan holds each
// call the walk handed over.
void CatchUpScan::Plan(const std::function<bool(const CallSummary&)>& is_last) {
  openings_.clear();
  found_last_ = false;
  WalkAcceptedCalls(length_, read_line_, settings_, [&](const AcceptedCall& accepted) {
    if (is_last(accepted.call)) {
      found_last_ = true;
      return false;
    }
    openings_.push_back(accepted.opening);
    return true;
  });
}

// Call(0) is the oldest. With openings 90, 60, 30 it takes index 2 and resumes the walk after 60,
// expecting 30. `i` must be below size(), or the index wraps.
std::optional<CallSummary> CatchUpScan::Call(size_t i) const {
  // Newest first, the call before it in the walk gives the state the scan
  // was in just before this one.
  const size_t index = size() - 1 - i;
  std::optional<int64_t> after;
  if (index > 0) after = openings_[index - 1];
  std::optional<CallSummary> call;
  WalkAcceptedCalls(
      length_, read_line_, settings_,
      [&](const AcceptedCall& accepted) {
        if (accepted.opening == openings_[index]) call = accepted.call;
        return false;
      },
      after);
  return call;
}

StepOutcome RecordAfter(const LoggerState& state, const CallerRecord& record,
                        const std::optional<CallerRecord>& expected, const NodeTurn& turn) {
  // Two empty values match as well, which lets the first call into a history without records.
  if (ReadLastRecord(turn.node_history(), Share::kDenyNone) != expected) {
    return StepOutcome::kMoved;
  }
  AcceptRecord(state, record, turn);
  return StepOutcome::kRecorded;
}

RecordOutcome CatchUp(Console& console, LoggerState& state, const NodeTurn& turn) {
  const ConfigValues& config = state.config;
  const std::string& node = state.node_text;
  // Counted across starts, so a later start that finds nothing left reports the calls as accepted,
  // not as a duplicate.
  size_t recorded = 0;
  for (int start = 0; start < kMaxStarts; ++start) {
    std::optional<CallerRecord> last = ReadLastRecord(turn.node_history(), Share::kDenyNone);
    const SharedFile log = OpenCallerLog(config, node);
    const uint64_t length = log.Size();
    LogBlockReader reader(log, length);
    CatchUpScan scan(
        length, [&](int64_t record) { return reader.Line(record); }, SettingsFor(config, node));
    scan.Plan([&](const CallSummary& call) {
      // Without a last record nothing matches, and the plan reaches back through the whole log.
      return last && SameCall(*last, ComposeRecord(call, node, config));
    });
    if (scan.size() == 0) {
      if (scan.found_last() && recorded == 0) {
        state.status_message = std::string(kStatusDuplicate);
        return RecordOutcome::kDuplicate;
      }
      return RecordOutcome::kAccepted;
    }
    bool moved = false;
    for (size_t i = 0; i < scan.size() && !moved; ++i) {
      const std::optional<CallSummary> call = scan.Call(i);
      if (!call) {
        moved = true;  // the log changed under the plan (cut short, say)
        break;
      }
      PaintCall(console, state, *call);
      const CallerRecord record = ComposeRecord(*call, node, config);
      state.caller_key = record.CallerKey();
      if (RecordAfter(state, record, last, turn) == StepOutcome::kMoved) {
        moved = true;
        break;
      }
      // The next call may only follow this one, so it becomes the record RecordAfter expects.
      last = record;
      ++recorded;
      // Settling empties the journal part way through a long catch-up; calls after the last full
      // batch are not settled here.
      if (recorded % kCallsPerSettle == 0) {
        SettleAllHistory(turn.journal(), AllHistoryName(config.work_path));
      }
    }
    if (!moved) return RecordOutcome::kAccepted;
  }
  return RecordOutcome::kAccepted;
}

}  // namespace pel::logger
