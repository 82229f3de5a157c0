// Record composition and append: turns the accepted call into one
// CallerRecord, shows it on rows 24 and 4 of the status screen, and appends
// it to WorkPath + "peltemp.<node>" and, when PeformPelDaily is 1, to
// WorkPath + "peltemp.all" - unless the node's last record already holds the
// same call (same CallerKey and CallDate), which is reported through
// StatusMessage and writes nothing.
//
// A call that reached the node file but not peltemp.all (the run gave up
// after 50 refusals, or the append failed) is kept in WorkPath +
// "pelpend.<node>"; the next run brings those records into peltemp.all first
// (FlushPendingCalls).
#ifndef PEL_LOGGER_RECORDER_H_
#define PEL_LOGGER_RECORDER_H_

#include <string>
#include <string_view>

#include "common/config.h"
#include "common/console.h"
#include "common/record.h"
#include "logger/handler.h"
#include "logger/scanner.h"

namespace pel::logger {

enum class RecordOutcome { kWritten, kDuplicate };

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

// The free-memory figure of the row 24 line: the memory available to this
// process (MemAvailable, lowered to the address-space limit's headroom when
// one is set) in MiB, capped at 999.
float FreeMemoryFigure();

// The row 24 and row 4 lines of the status screen for `call`.
void ShowCall(Screen& screen, const CallSummary& call, std::string_view node_text);

// Screen, duplicate test and appends, in that order. Sets state.caller_key
// once the record is composed and StatusMessage on a duplicate.
RecordOutcome RecordCall(Console& console, LoggerState& state, const CallSummary& call,
                         std::string_view node_text, const ConfigValues& config);

// Appends the records of the pending file to peltemp.all in order, under
// deny write, then empties the pending file. Does nothing without one.
void FlushPendingCalls(const ConfigValues& config, std::string_view node_text);

std::string NodeHistoryName(const ConfigValues& config, std::string_view node_text);
std::string AllHistoryName(const ConfigValues& config);
std::string PendingName(const ConfigValues& config, std::string_view node_text);

}  // namespace pel::logger

#endif  // PEL_LOGGER_RECORDER_H_
