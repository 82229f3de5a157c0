#include "editor/stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/datetime.h"
#include "common/errors.h"
#include "common/history.h"
#include "common/number_text.h"
#include "common/platform.h"

namespace pel::editor {
namespace {

std::string Progress(const char* record) {
  const CallerRecord r = CallerRecord::FromBytes(std::string_view(record, kRecordSize));
  return r.FieldText(Field::kName) + "  " + r.FieldText(Field::kCallDate) + "  " +
         r.FieldText(Field::kNode);
}

class PackPolicy : public RewritePolicy {
 public:
  explicit PackPolicy(EditorState& state) : state_(state) {
    for (size_t i = 0; i < speed_values_.size(); ++i) {
      speed_values_[i] = NumericValue(state.speed_table[i]);
    }
  }

  std::optional<Range> Choose(const HistoryFile& history) override {
    stats_ = HistoryStats{};
    const uint64_t length = history.Length();
    state_.record_count = RecordCountOf(length);
    return Range{1, static_cast<int64_t>(WholeRecordsOf(length))};
  }

  void Select(const RecordBlocks& block, bool* keep) override {
    for (size_t i = 0; i < block.count(); ++i) {
      const char* record = block.record(i);
      keep[i] = record[kNameOffset] != ' ';  // a blanked record is dropped
      if (keep[i]) Count(record);
    }
    // Only the block's last progress line can be seen: each one covers the
    // same cells of row 19 as the one before.
    Screen& s = state_.screen();
    s.MoveCursor(19, 3);
    s.PrintLine(Progress(block.record(block.count() - 1)));
    state_.console.Refresh();
  }

  const HistoryStats& stats() const { return stats_; }

 private:
  static constexpr size_t kNameOffset = LayoutOf(Field::kName).offset;

  void Count(const char* record) {
    stats_.total_minutes += minutes_.Of(record + LayoutOf(Field::kMinutesUsed).offset);
    stats_.next_output_record += 1;
    const float speed = speeds_.Of(record + LayoutOf(Field::kConnectSpeed).offset);
    for (size_t i = 0; i < speed_values_.size(); ++i) {
      if (speed_values_[i] == speed) stats_.speed_calls[i] += 1;
    }
    const float messages = messages_.Of(record + LayoutOf(Field::kMessagesLeft).offset);
    if (messages > 0) stats_.total_messages += messages;
    const float downloads = downloads_.Of(record + LayoutOf(Field::kFilesDownloaded).offset);
    if (downloads > 0) stats_.total_downloads += downloads;
    const float uploads = uploads_.Of(record + LayoutOf(Field::kFilesUploaded).offset);
    if (uploads > 0) stats_.total_uploads += uploads;
    // Node numbers 1 to 99 only; the same as comparing with each of them.
    const float node = nodes_.Of(record + LayoutOf(Field::kNode).offset);
    if (node >= 1 && node <= 99 && node == std::floor(node)) {
      stats_.node_calls[static_cast<size_t>(node)] += 1;
    }
  }

  EditorState& state_;
  HistoryStats stats_;
  std::array<float, 9> speed_values_{};
  FieldNumbers<LayoutOf(Field::kMinutesUsed).width> minutes_;
  FieldNumbers<LayoutOf(Field::kConnectSpeed).width> speeds_;
  FieldNumbers<LayoutOf(Field::kMessagesLeft).width> messages_;
  FieldNumbers<LayoutOf(Field::kFilesDownloaded).width> downloads_;
  FieldNumbers<LayoutOf(Field::kFilesUploaded).width> uploads_;
  FieldNumbers<LayoutOf(Field::kNode).width> nodes_;
};

}  // namespace

HistoryStats PackHistory(EditorState& state) {
  Screen& s = state.screen();
  s.MoveCursor(17, 1);
  s.PrintLine("Running Maintenance, Collecting Stats, Please Wait . . .");
  state.history.Close();
  PackPolicy policy(state);
  RewriteHistory(state.HistoryName(), PackCopyName(state.file_suffix), NameKind::kFixed, policy);
  return policy.stats();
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
  state.console.KeyOrTimeout(CurrentSettings().stats_wait_ms);
  s.SetColours(7, 0);
  s.Clear();
  throw ProgramExit{kExitNormal};
}

}  // namespace pel::editor
