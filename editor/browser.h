// The editor's record screen and browser loop.
//
// ShowRecordScreen brings CurrentRecord into range (wrapping at both ends,
// record 1 on an empty history), reads it into the buffer and draws the
// record screen with its menu line. BrowseHistory runs the key loop; it
// returns when a restart is due (R, unlisted keys, Q at a search hit, the
// end of a search) and ends the program otherwise (throws ProgramExit: 0
// for the ordinary endings). Errors are thrown PelErrors for the handler.
#ifndef PEL_EDITOR_BROWSER_H_
#define PEL_EDITOR_BROWSER_H_

#include <string>

#include "editor/state.h"
#include "screen/console.h"

namespace pel::editor {

void ShowRecordScreen(EditorState& state);

void BrowseHistory(EditorState& state);

}  // namespace pel::editor

#endif  // PEL_EDITOR_BROWSER_H_
