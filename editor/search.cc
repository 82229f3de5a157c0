#include "editor/search.h"

#include <array>
#include <vector>

#include "common/text.h"
#include "editor/prompt.h"

namespace pel::editor {
namespace {

// Field order of the SearchLine (not the record's own order).
constexpr std::array<Field, 10> kSearchFields = {
    Field::kName,         Field::kCallDate,      Field::kMinutesUsed,  Field::kNode,
    Field::kTimeOn,       Field::kConnectSpeed,  Field::kMessagesLeft, Field::kFilesUploaded,
    Field::kFilesDownloaded, Field::kCityState,
};

constexpr size_t kBlockRecords = 4096;
constexpr const char* kProgress = "Searching . . . ";
constexpr const char* kHitPrompt = "Enter To Continue OR (Q)uit Searching. . . ";
constexpr const char* kProgressOverPrompt = "Searching . . .                            ";

void UpperInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace

std::string SearchLine(const CallerRecord& record) {
  std::string line;
  line.reserve(kSearchLineLength);
  for (Field f : kSearchFields) {
    FieldLayout layout = LayoutOf(f);
    line.append(record.view().substr(layout.offset, layout.width));
  }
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
  if (text.empty()) return SearchOutcome::kBackToScreen;
  std::string wanted = UpperCase(text);

  s.Clear();
  state.history.Close();
  state.history = RecordFile::Open(state.HistoryName(), Share::kDenyRead, NameKind::kFixed);
  const int64_t last = static_cast<int64_t>(state.history.Length() / kRecordSize);
  state.record_count = static_cast<float>(last);

  bool found = false;
  // The progress line needs writing only when something has covered it
  // since its last writing (the start, and the end of each hit).
  bool progress_stale = true;
  std::vector<CallerRecord> block;
  for (int64_t first = 1; first <= last; first += kBlockRecords) {
    size_t count = static_cast<size_t>(std::min<int64_t>(kBlockRecords, last - first + 1));
    state.history.ReadMany(first, count, &block);
    for (size_t i = 0; i < count; ++i) {
      const int64_t r = first + static_cast<int64_t>(i);
      const std::string line = SearchLine(block[i]);
      std::string folded = line;
      UpperInPlace(folded);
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
        UseNormalColors(s);
        if (hit < 80) {
          s.MoveCursor(1, static_cast<int>(hit) + 1);
        } else {
          s.MoveCursor(2, static_cast<int>(hit) - 80 + 1);
        }
        s.Print(folded.substr(hit, wanted.size()));
        UseHotColors(s);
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
          state.history.Close();
          return SearchOutcome::kRestart;
        }
        s.MoveCursor(9, 1);
        s.Print(kProgressOverPrompt);
        progress_stale = true;
        p = hit + 1;
      }
    }
    state.console.Refresh();
  }

  if (!found) s.PrintLine("No Match Found");
  s.MoveCursor(11, 1);
  s.PrintLine("");
  s.PrintLine("Finished. . .Return !");
  state.console.ReadKey();
  return SearchOutcome::kFinished;
}

}  // namespace pel::editor
