/*
 * Opens the session's history and keeps the reason, if any, why its records must not change;
 * RequireChangesAllowed throws that kept reason, so OpenHistory must run first.
 */
#include "editor/state.h"

#include "base/errors.h"
#include "history/journal.h"
#include "text/number_text.h"

namespace pel::editor {

void OpenHistory(EditorState& state) {
  UnsettledAppends unsettled;
  state.history = RetryOnLock([&] {
    HistoryFile held = HistoryFile::Open(state.HistoryName(), Share::kDenyRead);
    // Settled inside the retried step, so each retry works on the handle it has just opened.
    unsettled = SettleUnfinishedAppends(held);
    return held;
  });
  state.unsettled = unsettled.against_changing;
}

void RequireChangesAllowed(const EditorState& state) {
  if (state.unsettled) throw *state.unsettled;
}

std::string CountsRow(const EditorState& state) {
  return "Number Of Records : " + NumberPrintForm(state.record_count) +
         "   Current Record: " + NumberPrintForm(state.current_record);
}

}  // namespace pel::editor
