// Blanking and editing the record on the browser's screen, in place.
//
// DeleteRecord blanks the eleven fields (the reserved bytes stay), writes the
// record back at the current record number, shows "Record Deleted!" and keeps
// the key that ends the wait in ContinueKey. EditRecord reads the record
// again, asks for each of the eleven fields in turn (Enter alone keeps a
// value, anything typed is stored as typed, cut or blank-filled to the
// width), echoes what is stored and writes all 130 bytes back even when
// nothing changed. Requires: the history open (the browser's deny-read hold).
// Failing writes raise PelError (61 on a full disk).
#ifndef PEL_EDITOR_EDIT_H_
#define PEL_EDITOR_EDIT_H_

#include "editor/state.h"

namespace pel::editor {

void DeleteRecord(EditorState& state);
void EditRecord(EditorState& state);

}  // namespace pel::editor

#endif  // PEL_EDITOR_EDIT_H_
