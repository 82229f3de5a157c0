/*
 * Shows one history record at a time and turns each key into a move, a change or an ending.
 * BrowseHistory draws through ShowRecordScreen before it reads a key, so a move may leave
 * current_record out of range and the next draw wraps it and reloads the buffer. Endings leave by
 * throwing ProgramExit, while a plain return asks the caller for a restart. continue_key carries
 * the key pressed after a deletion across to FallThrough, which chooses between ending and
 * restarting.
 */
#include "editor/browser.h"

#include <array>

#include "base/strings.h"
#include "editor/edit.h"
#include "editor/prompt.h"
#include "editor/search.h"
#include "editor/stats.h"

namespace pel::editor {

namespace {

struct RecordRow {
  const char* label;
  Field field;
};

// Rows 5 to 15 of the record screen.
constexpr std::array<RecordRow, 11> kRecordRows = {{
    {"Name             : ", Field::kName},
    {"Date             : ", Field::kCallDate},
    {"Node Number      : ", Field::kNode},
    {"Time On System   : ", Field::kTimeOn},
    {"Minutes Used     : ", Field::kMinutesUsed},
    {"Connect          : ", Field::kConnectSpeed},
    {"Messages Left    : ", Field::kMessagesLeft},
    {"Files Uploaded   : ", Field::kFilesUploaded},
    {"Files Downloaded : ", Field::kFilesDownloaded},
    {"Characters Per   : ", Field::kCps},
    {"City/State       : ", Field::kCityState},
}};

struct MenuPair {
  const char* hot;
  const char* normal;
};

constexpr std::array<MenuPair, 9> kMenuPairs = {{
    {"\x18", " -1   "},
    {"\x19", " +1   "},
    {"PgDn", ": +10  "},
    {"PgUp", ": -10  "},
    {"G", ")o To  "},
    {"S", ")earch   "},
    {"D", ")elete  "},
    {"E", ")dit  "},
    {"Q", ")uit "},
}};

void CloseAll(EditorState& state) { state.history.Close(); }

[[noreturn]] void EndProgram(EditorState& state, int status) {
  CloseAll(state);
  throw ProgramExit{status};
}

void GoTo(EditorState& state) {
  state.screen().MoveCursor(17, 1);
  float value = NumericValue(PromptItem(state.console, "Go To Record Number? "));
  // Text without a number reads as 0 and so lands on record 1, as does a number past the end: with
  // 50 records, 51 gives 1.
  state.current_record = (value >= 1 && value <= state.record_count) ? value : 1;
}

// After a finished search and for unlisted keys: the end, or a restart.
void FallThrough(EditorState& state) {
  Screen& s = state.screen();
  // The key stored by DeleteRecord: Escape at its wait ends the program here, but only once a
  // search finishes or an unlisted key is pressed. Up and Down clear it before that.
  if (state.continue_key == "\x1b") {
    s.PrintLine("");
    s.PrintLine("User End!");
    EndProgram(state, kExitNormal);
  }
  // True on an empty history as well, since record 1 is greater than a count of 0, so an unlisted
  // key then ends the program instead of restarting it.
  if (state.current_record > state.record_count) {
    CloseAll(state);
    s.PrintLine("");
    s.PrintLine("No More Records!");
    throw ProgramExit{kExitNormal};
  }
}

// Being [[noreturn]], this depends on ShowStatistics not returning.
[[noreturn]] void PackAndReport(EditorState& state) {
  HistoryStats stats = PackHistory(state);
  ShowStatistics(state, stats);
}

bool Is(int code, int a, int b) { return code == a || code == b; }

// The menu line of row 23 (printed from the cursor).
void PrintMenuLine(Screen& s) {
  for (const MenuPair& pair : kMenuPairs) {
    UseHotColours(s);
    s.Print(pair.hot);
    UseNormalColours(s);
    s.Print(pair.normal);
  }
  s.NewLine();
}

}  // namespace

void ShowRecordScreen(EditorState& state) {
  // With 50 records, PgDn from 45 gives 55 and wraps to 1, not 5; PgUp from 3 gives -7 and wraps
  // to 50.
  if (state.current_record > state.record_count) state.current_record = 1;
  if (state.current_record < 1) state.current_record = state.record_count;
  // An empty history has no last record: stay on record 1.
  if (state.CurrentNumber() < 1) state.current_record = 1;
  // DeleteRecord blanks this copy and writes it back, so the reserved bytes it keeps are the ones
  // read here.
  state.buffer = state.history.Read(state.CurrentNumber());

  Screen& s = state.screen();
  UseNormalColours(s);
  s.Clear();
  s.PrintLine("Currently Selected File: " + state.HistoryName());
  s.PrintLine("");
  s.PrintLine(CountsRow(state));
  s.PrintLine("");
  for (const RecordRow& row : kRecordRows) {
    s.PrintLine(row.label + state.buffer.FieldText(row.field));
  }
  s.PrintLine("");
  s.MoveCursor(23, 1);
  PrintMenuLine(s);
}

void BrowseHistory(EditorState& state) {
  Screen& s = state.screen();
  for (;;) {
    ShowRecordScreen(state);
    Key key = state.console.ReadKey();
    const int f = key.first;
    const int sc = key.second;
    // The first matching row applies, in this order.
    if (Is(f, 'd', 'D')) {
      DeleteRecord(state);
    } else if (Is(f, 'e', 'E')) {
      EditRecord(state);
    } else if (Is(f, 'g', 'G')) {
      GoTo(state);
    } else if (Is(f, 'Q', 'q')) {
      PackAndReport(state);
    } else if (sc == kScanPageDown) {
      state.current_record += 10;
    } else if (sc == kScanDown) {
      state.current_record += 1;
      state.continue_key.clear();
    } else if (Is(f, 'r', 'R')) {
      return;
    } else if (sc == kScanUp) {
      state.current_record -= 1;
      state.continue_key.clear();
    } else if (sc == kScanPageUp) {
      state.current_record -= 10;
    } else if (f == kKeyEscape) {
      s.MoveCursor(17, 1);
      s.PrintLine("User End!");
      CloseAll(state);
      s.PrintLine("No Packing Performed - ESC Key Pressed");
      throw ProgramExit{kExitNormal};
    } else if (Is(f, 'S', 's')) {
      switch (SearchHistory(state)) {
        case SearchOutcome::kBackToScreen: break;
        case SearchOutcome::kRestart: return;
        // FallThrough either throws or comes back, and then the return makes the caller start
        // again with a fresh state.
        case SearchOutcome::kFinished: FallThrough(state); return;
      }
    } else {
      FallThrough(state);
      return;
    }
  }
}

}  // namespace pel::editor
