#include "editor/prompt.h"

namespace pel::editor {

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
  if (comma != std::string_view::npos) return std::nullopt;
  item = std::string(line.substr(i));
  while (!item.empty() && item.back() == ' ') item.pop_back();
  return item;
}

std::string PromptItem(Console& console, std::string_view prompt) {
  Screen& s = console.screen();
  for (;;) {
    s.Print(prompt);
    std::string line = console.ReadLine();
    s.NewLine();
    if (std::optional<std::string> item = TakeItem(line)) return *item;
    s.PrintLine("Redo from start");
  }
}

std::string PromptLine(Console& console, std::string_view prompt) {
  Screen& s = console.screen();
  s.Print(prompt);
  std::string line = console.ReadLine();
  s.NewLine();
  return line;
}

}  // namespace pel::editor
