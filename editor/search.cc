/*
 * Looks through the history for a typed text and pauses at each hit. SearchHistory reopens the
 * file for a current count, takes records block by block, joins ten fields of each into one line
 * and compares an upper-case copy of it with the upper-cased text. Positions in the two lines are
 * the same, so a hit found in the copy can be placed on the original. progress_stale links display
 * and scan: a hit covers the progress line, and the next comparison puts it back.
 */
#include "editor/search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/strings.h"
#include "editor/prompt.h"
#include "history/history.h"

namespace pel::editor {
namespace {

// Field order of the SearchLine (not the record's own order).
constexpr std::array<Field, 10> kSearchFields = {
    Field::kName,         Field::kCallDate,      Field::kMinutesUsed,
    Field::kNode,         Field::kTimeOn,        Field::kConnectSpeed,
    Field::kMessagesLeft, Field::kFilesUploaded, Field::kFilesDownloaded,
    Field::kCityState,
};

// At 130 bytes a record, a full block is 532,480 bytes.
constexpr size_t kBlockRecords = 4096;
constexpr const char* kProgress = "Searching . . . ";
constexpr const char* kHitPrompt = "Enter To Continue OR (Q)uit Searching. . . ";
// The trailing blanks wipe the rest of the longer kHitPrompt, which stands on the same row.
constexpr const char* kProgressOverPrompt = "Searching . . .                            ";

// The SearchLine of the 130 bytes at `record`, into `line` (96 bytes).
// Every field's place is a constant, so the copies are of constant sizes.
template <size_t... I>
void CopyFields(const char* record, char* line, std::index_sequence<I...>) {
  // A running total of widths: the first field starts at 0, the second at the width of the first,
  // and so on. Adding or widening a field needs a matching kSearchLineLength, because the callers'
  // buffers are exactly that long.
  constexpr std::array<size_t, sizeof...(I)> starts = [] {
    std::array<size_t, sizeof...(I)> at{};
    size_t pos = 0;
    for (size_t i = 0; i < at.size(); ++i) {
      at[i] = pos;
      pos += LayoutOf(kSearchFields[i]).width;
    }
    return at;
  }();
  (std::memcpy(line + starts[I], record + LayoutOf(kSearchFields[I]).offset,
               LayoutOf(kSearchFields[I]).width),
   ...);
}

void BuildLine(const char* record, char* line) {
  CopyFields(record, line, std::make_index_sequence<kSearchFields.size()>());
}

}  // namespace

std::string SearchLine(const CallerRecord& record) {
  std::string line(kSearchLineLength, ' ');
  BuildLine(record.bytes().data(), line.data());
  return line;
}

SearchOutcome SearchHistory(EditorState& state) {
  Screen& s = state.screen();
  s.Clear();
  s.PrintLine("Searching Data Base: " + state.HistoryName());
  s.PrintLine("");
  s.PrintLine("Search The Data Base For A String?");
  s.PrintLine("");
  s.MoveCursor(5, 1);
  std::string text = PromptItem(state.console, "Enter The String To Search For! ");
  // Leaves before the history is closed, so the browser goes on with its open file; it also
  // guarantees that front() below has a character.
  if (text.empty()) return SearchOutcome::kBackToScreen;
  std::string wanted = UpperCase(text);
  const char wanted_first = wanted.front();

  s.Clear();
  state.history.Close();
  OpenHistory(state);
  const int64_t last = static_cast<int64_t>(WholeRecordsOf(state.history.Length()));
  // A float holds whole numbers exactly up to 16,777,216; the scan itself counts in int64_t.
  state.record_count = static_cast<float>(last);

  bool found = false;
  // The progress line needs writing only when something has covered it
  // since its last writing (the start, and the end of each hit).
  bool progress_stale = true;
  std::array<char, kSearchLineLength> line_bytes{};
  std::array<char, kSearchLineLength> folded_bytes{};
  // Views made once over the arrays: they show each record's bytes as the arrays are refilled.
  const std::string_view line(line_bytes.data(), line_bytes.size());
  const std::string_view folded(folded_bytes.data(), folded_bytes.size());
  RecordBlocks blocks(state.history, 1, last, RecordBlocks::Direction::kForwards, kBlockRecords);
  while (blocks.Next()) {
    for (size_t i = 0; i < blocks.count(); ++i) {
      const int64_t r = blocks.first() + static_cast<int64_t>(i);
      BuildLine(blocks.record(i), line_bytes.data());
      if (progress_stale) {
        s.MoveCursor(9, 1);
        s.PrintLine(kProgress);
        progress_stale = false;
      }
      for (size_t k = 0; k < kSearchLineLength; ++k) folded_bytes[k] = AsciiUpper(line_bytes[k]);
      // Most lines do not even hold the string's first character.
      if (std::memchr(folded_bytes.data(), wanted_first, kSearchLineLength) == nullptr) continue;
      size_t p = 0;  // 0-based position of the next comparison
      while (p < kSearchLineLength) {
        if (progress_stale) {
          s.MoveCursor(9, 1);
          s.PrintLine(kProgress);
          progress_stale = false;
        }
        size_t hit = folded.find(wanted, p);
        if (hit == std::string::npos) break;
        // The comparisons before the hit leave the screen as it is.
        s.MoveCursor(1, 1);
        s.PrintLine(line);
        UseNormalColours(s);
        // The line wraps after 80 columns: hit 79 is row 1, column 80, and hit 83 is row 2, column
        // 4.
        if (hit < 80) {
          s.MoveCursor(1, static_cast<int>(hit) + 1);
        } else {
          s.MoveCursor(2, static_cast<int>(hit) - 80 + 1);
        }
        s.Print(folded.substr(hit, wanted.size()));
        UseHotColours(s);
        found = true;
        s.MoveCursor(3, 1);
        s.PrintLine("Record Number :" + NumberPrintForm(static_cast<float>(r)));
        s.MoveCursor(5, 1);
        s.PrintLine("Search: " + wanted);
        s.MoveCursor(7, 1);
        s.PrintLine(line);
        s.MoveCursor(9, 1);
        s.Print(kHitPrompt);
        Key key = state.console.ReadKey();
        if (key.first == 'q' || key.first == 'Q') {
          // Closed here because the browser returns on kRestart without closing.
          state.history.Close();
          return SearchOutcome::kRestart;
        }
        s.MoveCursor(9, 1);
        s.Print(kProgressOverPrompt);
        progress_stale = true;
        // One step on, not past the match, so overlaps count: "AA" in "AAAA" stops at 0, 1 and 2.
        p = hit + 1;
      }
    }
    state.console.Refresh();
  }

  if (!found) s.PrintLine("No Match Found");
  s.MoveCursor(11, 1);
  s.PrintLine("");
  s.PrintLine("Finished. . .Return !");
  // Which key it is does not matter; the browser's FallThrough then chooses between ending and
  // restarting.
  state.console.ReadKey();
  return SearchOutcome::kFinished;
}

}  // namespace pel::editor
