// The working state of one editor session and the colours every editor
// screen uses.
//
// EditorState lives from start-up to the next restart or the end of the
// program; a restart builds a fresh one (numbers 0, texts empty, no file
// open). Requires: a Console that outlives the state.
#ifndef PEL_EDITOR_STATE_H_
#define PEL_EDITOR_STATE_H_

#include <array>
#include <optional>
#include <string>

#include "history/history.h"
#include "screen/console.h"
#include "text/number_text.h"

namespace pel::editor {

// Ordinary text: bright white on blue.
inline constexpr int kNormalForeground = 15;
inline constexpr int kNormalBackground = 1;
// Key names on the menu line and the search after its first hit: brown on blue.
inline constexpr int kHotForeground = 6;
inline constexpr int kHotBackground = 1;

inline void UseNormalColours(Screen& s) { s.SetColours(kNormalForeground, kNormalBackground); }
inline void UseHotColours(Screen& s) { s.SetColours(kHotForeground, kHotBackground); }

struct EditorState {
  explicit EditorState(Console& c) : console(c) {}

  Console& console;
  Screen& screen() { return console.screen(); }

  std::string file_suffix;   // "ALL"
  float record_count = 0;    // length / 130, fraction kept (the search cuts it)
  float current_record = 0;  // shown as is, read at the nearest integer
  std::string continue_key;  // the key the delete confirmation took last
  CallerRecord buffer;       // the record on screen
  HistoryFile history;       // open while the browser runs
  // Why the records must not be changed now (a node's unfinished append
  // this account cannot settle), or none.
  std::optional<PelError> unsettled;
  std::array<std::string, 9> speed_table;

  std::string HistoryName() const { return EditorHistoryName(file_suffix); }
  // The record number the current record is read and written at.
  int64_t CurrentNumber() const { return RoundHalfEven(current_record); }
};

// Opens the history for browsing and editing, denying others read access,
// after the appends loggers left unfinished are settled (journal.h), so that
// no edit or blank of a call is undone by its node's next run.
void OpenHistory(EditorState& state);
// Raises the reason the records must not be changed now, if there is one.
void RequireChangesAllowed(const EditorState& state);

// Row 3 of the record screen, also shown by the edit: the record count and
// the current record in the number print form.
std::string CountsRow(const EditorState& state);

}  // namespace pel::editor

#endif  // PEL_EDITOR_STATE_H_
