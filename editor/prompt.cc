/*
 * Reads keys into a line while echoing them at the cursor, then either hands the line back whole
 * or cuts one item out of it. ReadTypedLine keeps the stored bytes and the echoed characters in
 * step, one erase for each byte removed. PromptItem repeats its prompt until TakeItem accepts the
 * line.
 */
#include "editor/prompt.h"

namespace pel::editor {
namespace {

// Steps the cursor back over the last echoed character and blanks it.
void EraseLastEchoed(Screen& screen) {
  int row = screen.row();
  int col = screen.col();
  // With a wrap pending the cursor still stands on the last character, so no step back is needed.
  // Otherwise column 1 of row 5 steps back to the last column of row 4.
  if (!screen.wrap_pending()) {
    if (col > 1) {
      --col;
    } else if (row > 1) {
      --row;
      col = Screen::kCols;
    }
  }
  screen.MoveCursor(row, col);
  screen.Print(" ");
  screen.MoveCursor(row, col);
}

bool Storable(int byte) { return (byte >= 32 && byte <= 126) || byte >= 128; }

}  // namespace

std::string ReadTypedLine(Console& console, size_t max_length) {
  Screen& screen = console.screen();
  console.DumpFrame("line");
  std::string line;
  for (;;) {
    const Key key = console.NextKey();
    if (key.first == 0) continue;  // extended keys and byte 0
    if (key.first == kKeyEnter) return line;
    if (key.first == kKeyBackspace || key.first == kKeyDelete) {
      if (!line.empty()) {
        line.pop_back();
        EraseLastEchoed(screen);
      }
    } else if (key.first == kKeyEscape) {
      for (; !line.empty(); line.pop_back()) EraseLastEchoed(screen);
    } else if (Storable(key.first) && line.size() < max_length) {
      line += static_cast<char>(key.first);
      screen.Print(std::string_view(&line.back(), 1));
    }
  }
}

// An empty line gives an empty item, which is an answer and not a refusal. Quoted "Smith, J" gives
// Smith, J, and an unclosed quote runs to the line end, but text after a closing quote is refused.
std::optional<std::string> TakeItem(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
  std::string item;
  if (i < line.size() && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return std::string(line.substr(i + 1));
    item = std::string(line.substr(i + 1, close - i - 1));
    i = close + 1;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size()) return std::nullopt;
    return item;
  }
  size_t comma = line.find(',', i);
  // One comma is enough to refuse an unquoted line, even as its last character.
  if (comma != std::string_view::npos) return std::nullopt;
  item = std::string(line.substr(i));
  while (!item.empty() && item.back() == ' ') item.pop_back();
  return item;
}

std::string PromptItem(Console& console, std::string_view prompt) {
  Screen& s = console.screen();
  for (;;) {
    s.Print(prompt);
    std::string line = ReadTypedLine(console);
    s.NewLine();
    if (std::optional<std::string> item = TakeItem(line)) return *item;
    s.PrintLine("Redo from start");
  }
}

std::string PromptLine(Console& console, std::string_view prompt) {
  Screen& s = console.screen();
  s.Print(prompt);
  std::string line = ReadTypedLine(console);
  s.NewLine();
  return line;
}

}  // namespace pel::editor
