#include "editor/state.h"

#include "base/errors.h"
#include "history/journal.h"

namespace pel::editor {

void OpenHistory(EditorState& state) {
  UnsettledAppends unsettled;
  state.history = RetryOnLock([&] {
    HistoryFile held = HistoryFile::Open(state.HistoryName(), Share::kDenyRead);
    unsettled = SettleUnfinishedAppends(held);
    return held;
  });
  state.unsettled = unsettled.against_changing;
}

void RequireChangesAllowed(const EditorState& state) {
  if (state.unsettled) throw *state.unsettled;
}

}  // namespace pel::editor
