/*
 * Changes the current history record, either field by field at prompts or by blanking its fields.
 * Both operations work on state.buffer and write it back whole at the current record number, so a
 * deletion leaves a blank record in place and moves no others. EditRecord loads the buffer itself,
 * while DeleteRecord relies on the browser having just done so.
 */
#include "editor/edit.h"

#include <array>

#include "editor/prompt.h"
#include "text/number_text.h"

namespace pel::editor {
namespace {

struct Position {
  int row, col;
};

// echo_at is the column right after the prompt text: 19 characters from column 40 end at 58, so
// the echo starts at 59, and the 20-character upload prompt needs 60. A change in a prompt's
// length must be matched here.
struct EditStep {
  Field field;
  const char* label;
  Position label_at;
  const char* prompt;
  Position prompt_at;
  Position echo_at;
};

// In the order the fields are asked for; the right-hand column comes after
// the left-hand one, so it covers the end of a long name on rows 5 and 6.
constexpr std::array<EditStep, 11> kEditSteps = {{
    {Field::kName, "Name             : ", {5, 1}, "New Name         : ", {6, 1}, {6, 20}},
    {Field::kCallDate, "Date             : ", {8, 1}, "New Date         : ", {9, 1}, {9, 20}},
    {Field::kNode, "Node Number      : ", {11, 1}, "New Node Number  : ", {12, 1}, {12, 20}},
    {Field::kTimeOn, "Time On System   : ", {14, 1}, "New Time On      : ", {15, 1}, {15, 20}},
    {Field::kMinutesUsed, "Minutes Used     : ", {17, 1}, "New Minutes Used : ", {18, 1}, {18, 20}},
    {Field::kConnectSpeed, "Connect          : ", {5, 40}, "New Connect Speed: ", {6, 40}, {6, 59}},
    {Field::kMessagesLeft, "Messages Left    : ", {8, 40}, "New Messages Left: ", {9, 40}, {9, 59}},
    {Field::kFilesUploaded,
     "Files Uploaded    : ",
     {11, 40},
     "New Files Uploaded: ",
     {12, 40},
     {12, 60}},
    {Field::kFilesDownloaded,
     "Files Downloaded : ",
     {14, 40},
     "New Files Downl  : ",
     {15, 40},
     {15, 59}},
    {Field::kCps, "Characters Per   : ", {17, 40}, "New Characters   : ", {18, 40}, {18, 59}},
    {Field::kCityState, "City/State       : ", {20, 1}, "New City/State   : ", {21, 1}, {21, 20}},
}};

// Blinking light cyan on blue for the "!" of the edit heading.
constexpr int kBlinkCyan = 27;

// Braces make a two-character string, a zero byte and then key.second; parentheses would select
// the count-and-fill constructor. Escape comes out as the one-byte string that the browser's
// FallThrough compares with.
std::string KeyText(const Key& key) {
  if (key.first != 0) return std::string(1, static_cast<char>(key.first));
  return std::string{'\0', static_cast<char>(key.second)};
}

}  // namespace

void DeleteRecord(EditorState& state) {
  RequireChangesAllowed(state);
  state.buffer.BlankFields();
  // Written before the message, so when a write fails and throws, "Record Deleted!" is not shown.
  state.history.Write(state.CurrentNumber(), state.buffer);
  Screen& s = state.screen();
  s.Clear();
  s.MoveCursor(12, 33);
  s.Print("Record Deleted!");
  s.MoveCursor(13, 29);
  s.Print("Press Enter To Continue . . . ");
  state.continue_key.clear();
  state.continue_key = KeyText(state.console.ReadKey());
}

void EditRecord(EditorState& state) {
  RequireChangesAllowed(state);
  Screen& s = state.screen();
  s.Clear();
  s.Print("Edit Mode: Record Number: " + NumberPrintForm(state.current_record));
  s.Print("       Return Saves The Field");
  s.SetColours(kBlinkCyan, kNormalBackground);
  s.PrintLine("!");
  UseNormalColours(s);

  state.buffer = state.history.Read(state.CurrentNumber());
  s.PrintLine("");
  s.PrintLine(CountsRow(state));
  s.PrintLine("");

  for (const EditStep& step : kEditSteps) {
    s.MoveCursor(step.label_at.row, step.label_at.col);
    s.PrintLine(step.label + state.buffer.FieldText(step.field));
    s.MoveCursor(step.prompt_at.row, step.prompt_at.col);
    std::string entry = PromptLine(state.console, step.prompt);
    // A single blank is not empty, so typing one space clears a field, while Enter alone leaves
    // it.
    if (!entry.empty()) state.buffer.SetField(step.field, entry);
    s.MoveCursor(step.echo_at.row, step.echo_at.col);
    s.PrintLine(state.buffer.FieldText(step.field));
  }
  s.PrintLine("");

  // The only write, after the last field: if input ends midway the program stops and the stored
  // record is unchanged.
  state.history.Write(state.CurrentNumber(), state.buffer);
  s.Print("Done! ");
  PromptItem(state.console, "Press Return!");
}

}  // namespace pel::editor
