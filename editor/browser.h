// The editor's start-up, record screen and browser loop.
//
// RunEditor runs start-up with the command word (the tail with leading blanks
// removed, in capitals, trailing blanks kept): "ALL" opens "PELTEMP.ALL"
// (matched without regard to case, created as "peltemp.all") with deny read
// and browses it; "STATS" packs and shows the statistics; anything else shows
// the usage lines and ends with status 1. A restart (R, unlisted keys, the
// end of a search) closes everything and runs start-up again: it is a loop
// here, so no number of restarts grows the stack. Every ending of the
// program is a thrown ProgramExit (0 for the ordinary endings); errors are
// thrown PelErrors for the handler. Never returns normally.
#ifndef PEL_EDITOR_BROWSER_H_
#define PEL_EDITOR_BROWSER_H_

#include <string>
#include <string_view>

#include "common/console.h"
#include "editor/state.h"

namespace pel::editor {

// The nine connect speeds of the statistics, in report order.
void FillSpeedTable(EditorState& state);

// Brings CurrentRecord into range (wrapping at both ends, and record 1 on an
// empty history), reads it into the buffer and draws the record screen with
// its menu line; the cursor ends on row 24.
void ShowRecordScreen(EditorState& state);

// Row 3 of the record screen, also shown by the edit: the record count and
// the current record in the number print form.
std::string CountsRow(const EditorState& state);

// The menu line of row 23 (printed from the cursor).
void PrintMenuLine(Screen& screen);

enum class BrowseEnd { kRestart };
// The key loop; returns only when a restart is due.
BrowseEnd BrowseHistory(EditorState& state);

[[noreturn]] void RunEditor(Console& console, std::string_view command_word);

}  // namespace pel::editor

#endif  // PEL_EDITOR_BROWSER_H_
