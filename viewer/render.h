// Shows a display file (display.h) in one of four forms:
//
//  * kTerminal: for an ANSI terminal, as a caller's 80-column terminal shows
//    it. A cell that would be the 81st of a row starts a new row (a line end
//    right after the 80th cell makes no empty row); "@CLS@" clears the screen
//    (ESC [2J ESC [H) in the colours current then; line ends are CR LF; the
//    colours are reset at the end.
//  * kAnsiText: for a pager that shows colours (less -R): SGR sequences and
//    LF line ends only, no cursor movement, lines as long as in the file.
//  * kPlainText: kAnsiText without any escape sequence.
//  * kHtml: one self-contained HTML5 page (UTF-8, inline style, no script)
//    of 80 columns on the 16-colour DOS palette, one <span> per run of equal
//    attribute, blinking text through a CSS animation. The block scales
//    down with the window's width so that all 80 columns fit (a phone needs
//    no sideways scrolling) and is at most 16px type on a wide one. Text of
//    the first row drawn in its own background colour (the bulletin's
//    version line is black on black) is shown in light grey (black on a
//    light grey background), so the page shows what that row says; the
//    file is not changed. A line under the block, outside the file's text,
//    can say when the page was made.
//
// Every form but kTerminal cannot take back what it wrote, so there a clear
// means that the text shown starts just after the file's last "@CLS@" (in
// the colours current there). Cells are shown through AppendGlyph in the
// chosen charset (kHtml: always UTF-8, HTML-escaped), so no byte of the file
// reaches the output as a control. In the text forms a last line without a
// line end gets one.
//
// The renderer is pure: it reads through a ReadAt function and hands its
// output in pieces of about 64 KiB to a Write function; failures of either
// travel up as the exceptions they throw.
#ifndef PEL_VIEWER_RENDER_H_
#define PEL_VIEWER_RENDER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "screen/charset.h"

namespace pel::viewer {

enum class Form { kTerminal, kAnsiText, kPlainText, kHtml };

struct RenderOptions {
  Form form = Form::kAnsiText;
  bool colour = true;                // AnsiAttribute(attr, colour); false for NO_COLOR
  Charset charset = Charset::kUtf8;  // the text forms; kHtml always shows UTF-8
  std::string title;                 // kHtml: the page's <title>, as UTF-8 or any bytes
  // kHtml: reload the page after so many seconds (0: never).
  int refresh_seconds = 0;
  // kHtml: when the page was made, the line under the block; none when
  // `made_text` is empty. `made_iso` is the same moment in ISO 8601 with its
  // offset (the datetime of a <time> element), `made_text` as shown.
  std::string made_iso;
  std::string made_text;
};

// Reads up to `size` bytes at `offset`; returns how many (0 at the end).
using ReadAt = std::function<size_t(uint64_t offset, char* buffer, size_t size)>;
using Write = std::function<void(std::string_view bytes)>;

// Renders the file that `read` reads.
void RenderDisplay(const ReadAt& read, const RenderOptions& options, const Write& write);

// The same for a file held in memory, the output as one string.
std::string RenderDisplayBytes(std::string_view file, const RenderOptions& options);

// Text as HTML character data: & < > " as references, control bytes and
// invalid UTF-8 as U+FFFD, so any file name makes a valid title.
std::string HtmlEscapedUtf8(std::string_view text);

}  // namespace pel::viewer

#endif  // PEL_VIEWER_RENDER_H_
