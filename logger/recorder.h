// Record composition: turns the accepted call into one CallerRecord, shows it
// on rows 24 and 4 of the status screen, and - unless the node's last record
// already holds the same call (same CallerKey and CallDate), which is
// reported through StatusMessage and writes nothing - accepts it into the
// node's journal and brings it into the node's history (journal.h has the
// protocol that makes each call land exactly once in each history, and
// node_turn.h the turn the node's runs take for it).
#ifndef PEL_LOGGER_RECORDER_H_
#define PEL_LOGGER_RECORDER_H_

#include <string>
#include <string_view>

#include "history/node_turn.h"
#include "history/record.h"
#include "logger/handler.h"
#include "logger/scanner.h"
#include "node/config.h"
#include "screen/console.h"

namespace pel::logger {

enum class RecordOutcome { kAccepted, kDuplicate };

// The connect-speed text of a raw speed text ("(2400E)" -> " 2400").
std::string NormaliseSpeed(std::string_view raw_speed);

// Small letters with capitals at the start and after the first blank.
std::string FoldNameCase(std::string_view name);

// The city without a leading ") ".
std::string TidyCity(std::string_view raw_city);

// The average transfer rate: CpsSum over the completed transfers (whole
// characters per second), or the rate after the last "CPS=" when none
// completed; 0 when there is neither.
float TransferRate(const CallSummary& call);

// The caller's name with the abnormal-end mark "." and the password mark
// (character 254), before case folding.
std::string MarkedName(const CallSummary& call, const ConfigValues& config);

// The record as it is stored (reserved bytes zero).
CallerRecord ComposeRecord(const CallSummary& call, std::string_view node_text,
                           const ConfigValues& config);

// The row 24 and row 4 lines of the status screen for `call`;
// `free_memory_mib` is the figure before "K".
void ShowCall(Screen& screen, const CallSummary& call, std::string_view node_text,
              int free_memory_mib);

// ShowCall for the run's node, painted at once.
void PaintCall(Console& console, const LoggerState& state, const CallSummary& call);

// The duplicate test: the same CallerKey and CallDate. The key leaves out
// the date; a caller who logs on at the same time for the same minutes on
// another day is a new call.
bool SameCall(const CallerRecord& a, const CallerRecord& b);

// Within the node's `turn`: accepts `record` into the node's journal and
// brings it into the node's history (the journal's steps 1 and 2).
void AcceptRecord(const LoggerState& state, const CallerRecord& record, const NodeTurn& turn);

// Duplicate test, journal and node history, in that order, within the
// node's `turn` (the call painted before). Sets state.caller_key once the
// record is composed and StatusMessage on a duplicate.
RecordOutcome RecordCall(LoggerState& state, const CallSummary& call, const NodeTurn& turn);

}  // namespace pel::logger

#endif  // PEL_LOGGER_RECORDER_H_
