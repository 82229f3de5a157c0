// The search of the whole history for a text, without regard to the case of
// a-z, at every position of each record's 96-character SearchLine (Name,
// CallDate, MinutesUsed, Node, TimeOn, ConnectSpeed, MessagesLeft,
// FilesUploaded, FilesDownloaded, CityState; Cps is never searched), stopping
// at every hit, overlapping ones included.
//
// Returns kBackToScreen for an empty text (nothing touched), kRestart when
// the operator answers a hit with Q (all files closed), kFinished after the
// last record. Reopens the history with deny read and sets RecordCount to
// the whole number of records. The progress line is rewritten only when
// something has changed it, so every screen shown is the same as rewriting
// it before each comparison would leave; records are read in blocks.
#ifndef PEL_EDITOR_SEARCH_H_
#define PEL_EDITOR_SEARCH_H_

#include <string>

#include "editor/state.h"
#include "history/record.h"

namespace pel::editor {

inline constexpr size_t kSearchLineLength = 96;

// The SearchLine of a record, its ten fields joined at full widths.
std::string SearchLine(const CallerRecord& record);

enum class SearchOutcome { kBackToScreen, kRestart, kFinished };

SearchOutcome SearchHistory(EditorState& state);

}  // namespace pel::editor

#endif  // PEL_EDITOR_SEARCH_H_
