/*
 * Turns the summary of one call into the stored record and the two screen lines, and decides
 * whether the call is new. Raw texts from the log pass through small clean-up functions,
 * ComposeRecord gathers the results, and RecordCall compares that record with the last one in the
 * node's history before AcceptRecord journals it. The node's turn must be held from that
 * comparison to the write, since otherwise another run could record the same call in between.
 */
#include "logger/recorder.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "base/platform.h"
#include "base/strings.h"
#include "history/history.h"
#include "history/journal.h"
#include "text/datetime.h"
#include "text/number_text.h"

namespace pel::logger {
namespace {

constexpr char kPasswordMark = static_cast<char>(254);

// Speeds shown right-aligned in five characters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kAlignedSpeeds = {{
    {"300", "  300"},
    {"1200", " 1200"},
    {"2400", " 2400"},
    {"4800", " 4800"},
    {"7200", " 7200"},
    {"9600", " 9600"},
}};

void DropLastIf(std::string* text, char c) {
  if (!text->empty() && text->back() == c) text->pop_back();
}

// Row 24 template: two literal blanks, then a 76-character string field.
const std::string& Row24Template() {
  // The field counts both backslashes, 74 + 2 = 76, so the line is 78 characters long and, printed
  // from column 2, ends in column 79.
  static const std::string tmpl = "  \\" + std::string(74, ' ') + "\\";
  return tmpl;
}

}  // namespace

std::string NormaliseSpeed(std::string_view raw_speed) {
  std::string text(raw_speed);
  if (text.compare(0, 4, "(300") == 0 && text.size() >= 4) text = "(300)";
  // The eight-column cut can reach into the next bracket: "(2400) (" loses its last "(" and then
  // the blank here, and is "2400" once its own brackets go. "(2400E) " loses the blank, the
  // brackets and then the E, which can only be dropped after the ")" behind it.
  for (int i = 0; i < 3; ++i) {
    DropLastIf(&text, '(');
    DropLastIf(&text, ' ');
  }
  text = TrimBlanksLeft(text);
  DropLastIf(&text, ')');
  if (!text.empty() && text.front() == '(') text.erase(0, 1);
  DropLastIf(&text, 'E');
  text = TrimBlanksRight(text);
  for (const auto& [plain, aligned] : kAlignedSpeeds) {
    if (text == plain) return std::string(aligned);
  }
  return text;
}

std::string FoldNameCase(std::string_view name) {
  std::string folded = LowerCase(name);
  if (!folded.empty()) folded[0] = AsciiUpper(folded[0]);
  const size_t blank = folded.find(' ');
  // A one-word name may end in the blank that stood before the bracket, so there need not be a
  // letter after it. Only the first blank counts: "ANN LEE JR" becomes "Ann Lee jr".
  if (blank != std::string::npos && blank + 1 < folded.size()) {
    folded[blank + 1] = AsciiUpper(folded[blank + 1]);
  }
  return folded;
}

std::string TidyCity(std::string_view raw_city) {
  // With a five-digit speed, as in "(14400E) (G) ", the city cut starts on the second closing
  // bracket, which leaves ") " in front of the city.
  if (raw_city.substr(0, 2) == ") ") return std::string(raw_city.substr(2));
  return std::string(raw_city);
}

float TransferRate(const CallSummary& call) {
  std::string rate_text = call.cps_text;
  // Without a completed transfer there is nothing to divide by, and the rate read as text stands.
  // A sum of 500 over two uploads and one download gives 166.
  if (call.upload_count > 0 || call.download_count > 0) {
    rate_text = NumberText(std::floor(call.cps_sum / (call.upload_count + call.download_count)));
  }
  return NumericValue(rate_text);
}

std::string MarkedName(const CallSummary& call, const ConfigValues& config) {
  std::string name = call.raw_name;
  if (call.abnormal_exit && IsOn(config.check_for_abnorm_exit)) name += '.';
  if (IsOn(config.password_fail_mark) && call.password_failures >= 3) name += kPasswordMark;
  return name;
}

// SameCall compares stored records with ones composed here, so a change to how the date or a part
// of the key is written makes a call already in the history look new.
CallerRecord ComposeRecord(const CallSummary& call, std::string_view node_text,
                           const ConfigValues& config) {
  CallerRecord record;
  record.SetField(Field::kNode, node_text);
  record.SetField(Field::kCallDate, call.date_text);
  record.SetField(Field::kName, FoldNameCase(MarkedName(call, config)));
  record.SetField(Field::kTimeOn, call.time_on_text);
  record.SetNumberField(Field::kMinutesUsed, call.minutes);
  record.SetField(Field::kConnectSpeed, NormaliseSpeed(call.raw_speed));
  record.SetNumberField(Field::kMessagesLeft, call.message_count);
  record.SetNumberField(Field::kFilesUploaded, call.upload_count);
  record.SetNumberField(Field::kFilesDownloaded, call.download_count);
  record.SetNumberField(Field::kCps, TransferRate(call));
  record.SetField(Field::kCityState, TidyCity(call.raw_city));
  return record;
}

void ShowCall(Screen& screen, const CallSummary& call, std::string_view node_text,
              int free_memory_mib) {
  const std::string speed = NormaliseSpeed(call.raw_speed);
  const std::string memory = NumberText(static_cast<float>(free_memory_mib)).substr(0, 4);
  const std::string line24 = std::string(node_text) + "    " + call.raw_name + "    " +
                             call.time_on_text + "     " + CurrentTimeText().substr(0, 5) + "   (" +
                             NumberText(call.minutes) + ")" + "   " + speed + "  " + memory + "K";
  screen.MoveCursor(24, 2);
  screen.Print(FormatField(Row24Template(), line24));

  screen.MoveCursor(4, 2);
  screen.Print(" " + call.date_text + " ");
  screen.Print(FormatField("\\                 \\", call.raw_name));
  screen.Print(FormatField("\\     \\", call.time_on_text));
  screen.Print(FormatField("###   ", call.minutes));
  screen.Print(FormatField("\\        \\", speed));
  screen.Print(FormatField("###    ", call.message_count));
  screen.Print(FormatField("###  ", call.upload_count));
  screen.Print(FormatField("###   ", call.download_count));
  const float rate = TransferRate(call);
  if (rate > 0) {
    screen.PrintLine(FormatField("####    ", rate));
  } else {
    // Blanks take the place of a zero rate and cover the figure of a call shown here before, as
    // when a catch-up paints several in turn.
    screen.PrintLine(FormatField("\\    \\", std::string_view()));
  }
}

void PaintCall(Console& console, const LoggerState& state, const CallSummary& call) {
  ShowCall(console.screen(), call, state.node_text, FreeMemoryMiB());
  // Painted at once (not coalesced): the closing screen follows within
  // moments, and the call must reach the terminal before it.
  console.Refresh(true);
}

RecordOutcome RecordCall(LoggerState& state, const CallSummary& call, const NodeTurn& turn) {
  const ConfigValues& config = state.config;
  const std::optional<CallerRecord> last = ReadLastRecord(turn.node_history(), Share::kDenyNone);
  const CallerRecord record = ComposeRecord(call, state.node_text, config);
  // Set before anything is written, so that an error in the steps below is logged with this call's
  // key.
  state.caller_key = record.CallerKey();

  if (last && SameCall(*last, record)) {
    state.status_message = std::string(kStatusDuplicate);
    return RecordOutcome::kDuplicate;
  }
  AcceptRecord(state, record, turn);
  return RecordOutcome::kAccepted;
}

bool SameCall(const CallerRecord& a, const CallerRecord& b) {
  return a.CallerKey() == b.CallerKey() &&
         a.FieldView(Field::kCallDate) == b.FieldView(Field::kCallDate);
}

void AcceptRecord(const LoggerState& state, const CallerRecord& record, const NodeTurn& turn) {
  JournalAndSettle(turn.journal(), record, IsOn(state.config.peform_pel_daily), turn.node_history(),
                   AllHistoryName(state.config.work_path));
}

}  // namespace pel::logger
