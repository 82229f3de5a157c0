#include "editor/stats.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>

#include "common/errors.h"
#include "common/text.h"

namespace pel::editor {
namespace {

constexpr size_t kBlockRecords = 8192;
constexpr const char* kCopyPrefix = "tempfile.";

std::string Progress(std::string_view record) {
  CallerRecord r = CallerRecord::FromBytes(record);
  return r.FieldText(Field::kName) + "  " + r.FieldText(Field::kCallDate) + "  " +
         r.FieldText(Field::kNode);
}

// The number fields the totals read, looked up once.
struct NumberFields {
  FieldLayout minutes, speed, messages, downloads, uploads, node;
};
const NumberFields& Layouts() {
  static const NumberFields fields{
      LayoutOf(Field::kMinutesUsed),     LayoutOf(Field::kConnectSpeed),
      LayoutOf(Field::kMessagesLeft),    LayoutOf(Field::kFilesDownloaded),
      LayoutOf(Field::kFilesUploaded),   LayoutOf(Field::kNode)};
  return fields;
}

float Number(std::string_view record, const FieldLayout& layout) {
  return FieldNumber(record.substr(layout.offset, layout.width));
}

// Starts writing the bytes just written out to disk while the pass goes on,
// so the flush before the rename has little left to wait for. Only a hint:
// the flush itself reports any failure.
void StartWriteback(const SharedFile& file, uint64_t offset, uint64_t length) {
  ::sync_file_range(file.fd(), static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

}  // namespace

float FieldNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0;
  bool negative = false;
  if (text[i] == '-') {
    negative = true;
    ++i;
  }
  int32_t value = 0;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 7) {
    value = value * 10 + (text[i] - '0');
    ++digits;
    ++i;
  }
  size_t rest = i;
  while (rest < text.size() && text[rest] == ' ') ++rest;
  // Anything else (fractions, exponents, blanks between digits, "&H", more
  // digits than a float holds exactly) takes the general rules.
  if (digits == 0 || rest != text.size()) return NumericValue(text);
  return static_cast<float>(negative ? -value : value);
}

void CountRecord(const std::array<float, 9>& speed_values, std::string_view record,
                 HistoryStats* stats) {
  const NumberFields& at = Layouts();
  stats->total_minutes += Number(record, at.minutes);
  stats->next_output_record += 1;
  const float speed = Number(record, at.speed);
  for (size_t i = 0; i < speed_values.size(); ++i) {
    if (speed_values[i] == speed) stats->speed_calls[i] += 1;
  }
  const float messages = Number(record, at.messages);
  if (messages > 0) stats->total_messages += messages;
  const float downloads = Number(record, at.downloads);
  if (downloads > 0) stats->total_downloads += downloads;
  const float uploads = Number(record, at.uploads);
  if (uploads > 0) stats->total_uploads += uploads;
  // Node numbers 1 to 99 only; the same as comparing with each of them.
  const float node = Number(record, at.node);
  if (node >= 1 && node <= 99 && node == std::floor(node)) {
    stats->node_calls[static_cast<size_t>(node)] += 1;
  }
}

HistoryStats PackHistory(EditorState& state) {
  Screen& s = state.screen();
  s.MoveCursor(17, 1);
  s.PrintLine("Running Maintenance, Collecting Stats, Please Wait . . .");

  state.history.Close();
  RecordFile copy = RecordFile::Open(kCopyPrefix + state.file_suffix, Share::kExclusive,
                                     NameKind::kFixed);
  copy.Empty();
  RecordFile history =
      RecordFile::Open(state.HistoryName(), Share::kDenyWrite, NameKind::kFixed);
  state.record_count = history.RecordCount();
  const int64_t whole = static_cast<int64_t>(history.Length() / kRecordSize);

  std::array<float, 9> speed_values{};
  for (size_t i = 0; i < speed_values.size(); ++i) {
    speed_values[i] = NumericValue(state.speed_table[i]);
  }

  HistoryStats stats;
  const size_t name_offset = LayoutOf(Field::kName).offset;
  std::string block(kBlockRecords * kRecordSize, '\0');
  std::string out;
  out.reserve(block.size());
  uint64_t out_offset = 0;
  for (int64_t first = 1; first <= whole; first += kBlockRecords) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(kBlockRecords, whole - first + 1));
    const size_t bytes = count * kRecordSize;
    if (history.file().ReadAt(static_cast<uint64_t>(first - 1) * kRecordSize, block.data(),
                              bytes) != bytes) {
      Raise(kErrInputPastEnd, history.file().path());
    }
    out.clear();
    for (size_t i = 0; i < count; ++i) {
      const std::string_view record(block.data() + i * kRecordSize, kRecordSize);
      if (record[name_offset] == ' ') continue;  // blanked: dropped
      CountRecord(speed_values, record, &stats);
      out.append(record);
    }
    if (!out.empty()) {
      copy.file().WriteAt(out_offset, out);
      StartWriteback(copy.file(), out_offset, out.size());
      out_offset += out.size();
    }
    // Only the last progress line of a block can be seen: each one covers
    // the same cells of row 19 as the one before.
    s.MoveCursor(19, 3);
    s.PrintLine(Progress(std::string_view(block.data() + (count - 1) * kRecordSize, kRecordSize)));
    state.console.Refresh();
  }
  copy.ReplaceAndClose(history);
  return stats;
}

std::vector<std::string> ReportLines(const EditorState& state, const HistoryStats& stats,
                                     const std::string& time_text,
                                     const std::string& date_text) {
  std::vector<std::string> lines;
  lines.push_back("Statistics Last Collected At :  " + time_text + " On " + date_text);
  lines.push_back("");
  lines.push_back("Total Callers Recorded: " + NumberPrintForm(stats.next_output_record - 1));
  lines.push_back("");
  lines.push_back("Total Minutes Used       : " + FormatField("###,###", stats.total_minutes));
  lines.push_back("");
  float nodes_seen = 0;
  for (int n = 1; n <= 99; ++n) {
    const float calls = stats.node_calls[static_cast<size_t>(n)];
    if (calls > 0) {
      lines.push_back("Total Calls For Node " + NumberPrintForm(static_cast<float>(n)) +
                      " : " + NumberPrintForm(calls));
      nodes_seen += 1;
    }
  }
  lines.push_back("");
  lines.push_back("Number Of Different Nodes Statistics Collected On : " +
                  NumberPrintForm(nodes_seen));
  lines.push_back("");
  for (size_t i = 0; i < stats.speed_calls.size(); ++i) {
    if (stats.speed_calls[i] > 0) {
      lines.push_back("Total " + FormatField("\\     \\", state.speed_table[i]) +
                      " BPS Callers : " + NumberPrintForm(stats.speed_calls[i]));
    }
  }
  lines.push_back("");
  lines.push_back("Total Number Of Messages Left    : " + NumberPrintForm(stats.total_messages));
  lines.push_back("Total Number Of Files DOWNloaded : " + NumberPrintForm(stats.total_downloads));
  lines.push_back("Total Number Of Files UPloaded   : " + NumberPrintForm(stats.total_uploads));
  lines.push_back("");
  lines.push_back("Thanks For The Support!");
  lines.push_back("");
  lines.push_back("Press A Key Or Wait . . .");
  return lines;
}

void ShowStatistics(EditorState& state, const HistoryStats& stats) {
  Screen& s = state.screen();
  s.Clear();
  for (const std::string& line :
       ReportLines(state, stats, CurrentTimeText(), CurrentDateText())) {
    s.PrintLine(line);
  }
  state.console.KeyOrTimeout(EnvMilliseconds("PEL_STATS_WAIT_MS", 5000));
  s.Clear();
  s.SetColours(7, 0);
  s.Clear();
  throw ProgramExit{kExitNormal};
}

}  // namespace pel::editor
