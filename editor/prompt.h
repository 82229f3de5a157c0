// The two keyboard prompts of the editor and the line editing under them,
// all echoing into the screen model.
//
// ReadTypedLine reads a typed line at the cursor ("line" frame first): only
// printable bytes are stored, at most kMaxLineLength of them (further ones
// are ignored); Backspace (8 or 127) erases the last one, Escape clears the
// line, cursor and function keys are ignored; Enter ends it and is not
// echoed. End of input ends the program (status 3).
// PromptItem prints its prompt exactly as given and reads one item from the
// typed line: blanks before it skipped; a "quoted" item runs to the next
// quote (or the line end) without the quotes; an unquoted item runs to the
// first comma or the line end, its trailing blanks dropped. Anything but the
// line end after the item refuses the line: "Redo from start" on a line of
// its own and the prompt again on the next line (a loop, never recursion).
// PromptLine returns the whole typed line unchanged. Both end with the cursor
// at the start of the next row.
#ifndef PEL_EDITOR_PROMPT_H_
#define PEL_EDITOR_PROMPT_H_

#include <optional>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace pel::editor {

inline constexpr size_t kMaxLineLength = 255;

std::string ReadTypedLine(Console& console, size_t max_length = kMaxLineLength);

// The item of a typed line, or none when the line must be refused.
std::optional<std::string> TakeItem(std::string_view line);

std::string PromptItem(Console& console, std::string_view prompt);
std::string PromptLine(Console& console, std::string_view prompt);

}  // namespace pel::editor

#endif  // PEL_EDITOR_PROMPT_H_
