// Fuzz target: typed-line editing in the editor's prompts.
//
// The input is the keys, as a pipe gives them. Lines are read one after the
// other until the input ends, which ends the program with status 3. Each
// line holds only printable bytes (32-126, 128-255), at most 255 of them,
// and is the line the keys make by the editing rules: Enter ends it,
// Backspace or Delete erases the last byte, Escape clears the line, cursor
// and function keys do nothing, bytes beyond the 255th are ignored. The
// item taken from a line is no longer than the line, and a line is refused
// only for a comma or a quote.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "editor/prompt.h"
#include "fuzz/support.h"
#include "screen/console.h"
#include "screen/keys.h"

namespace {

using pel::fuzz::Escaped;

bool Storable(int code) { return (code >= 32 && code <= 126) || code >= 128; }

// The lines the keys of `bytes` make, by the editing rules.
std::vector<std::string> ExpectedLines(std::string_view bytes) {
  std::vector<pel::Key> keys;
  pel::KeyDecoder decoder(false);
  decoder.Feed(bytes, keys);
  decoder.Pause(keys);
  std::vector<std::string> lines;
  std::string line;
  for (const pel::Key& key : keys) {
    if (key.first == 0) continue;
    if (key.first == pel::kKeyEnter) {
      lines.push_back(line);
      line.clear();
    } else if (key.first == pel::kKeyBackspace || key.first == pel::kKeyDelete) {
      if (!line.empty()) line.pop_back();
    } else if (key.first == pel::kKeyEscape) {
      line.clear();
    } else if (Storable(key.first) && line.size() < pel::editor::kMaxLineLength) {
      line += static_cast<char>(key.first);
    }
  }
  return lines;
}

void CheckItem(const std::string& line) {
  const std::optional<std::string> item = pel::editor::TakeItem(line);
  if (item) {
    PEL_FUZZ_CHECK(item->size() <= line.size(), "an item longer than its line: " + Escaped(line));
  } else {
    PEL_FUZZ_CHECK(line.find_first_of(",\"") != std::string::npos,
                   "a line without a comma or quote refused: " + Escaped(line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pel::fuzz::UseFuzzSettings();
  const std::string_view bytes = pel::fuzz::AsText(data, size);
  std::unique_ptr<pel::Console> console = pel::Console::ForKeys("pelmend", std::string(bytes));
  std::vector<std::string> lines;
  int status = -1;
  try {
    for (;;) lines.push_back(pel::editor::ReadTypedLine(*console));
  } catch (const pel::ProgramExit& exit) {
    status = exit.status;
  }
  PEL_FUZZ_CHECK(status == pel::kExitInputEnded,
                 "the end of the keys ended the program with status " + std::to_string(status));
  for (const std::string& line : lines) {
    PEL_FUZZ_CHECK(line.size() <= pel::editor::kMaxLineLength,
                   "a typed line of " + std::to_string(line.size()) + " bytes");
    for (char c : line) {
      PEL_FUZZ_CHECK(Storable(static_cast<unsigned char>(c)),
                     "an unprintable byte in " + Escaped(line));
    }
    CheckItem(line);
  }
  const std::vector<std::string> expected = ExpectedLines(bytes);
  PEL_FUZZ_CHECK(lines == expected,
                 "the keys made " + std::to_string(lines.size()) + " lines, the editing rules " +
                     std::to_string(expected.size()) +
                     (lines.empty() || expected.empty()
                          ? std::string()
                          : ": " + Escaped(lines.back()) + " against " + Escaped(expected.back())));
  return 0;
}
