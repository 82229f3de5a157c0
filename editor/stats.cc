/*
 * Packs the history into a copy without its blanked records, totals what was kept, and turns the
 * totals into the report that ends the program. PackHistory hands a PackPolicy to the rewrite
 * pass: Choose sets the range and clears the totals, Select marks the records to keep, and
 * CountCopied adds up the copied ones. The resulting HistoryStats goes by value to ShowStatistics,
 * which prints the lines ReportLines builds and leaves by throwing. The speed counts and the
 * state's speed table share one index, so the table must not change between packing and reporting.
 */
#include "editor/stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/errors.h"
#include "base/platform.h"
#include "history/history.h"
#include "history/rewrite.h"
#include "text/datetime.h"
#include "text/number_text.h"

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
    std::array<float, 9> values{};
    for (size_t i = 0; i < values.size(); ++i) values[i] = NumericValue(state.speed_table[i]);
    // Speeds are compared as numbers, not as texts, and the result is a bit mask because several
    // table entries may equal the same speed: if entries 0 and 3 both match, it is 1 + 8 = 9. The
    // table's values are captured by copy, so later changes to the table do not reach a running
    // pack.
    speed_entries_ = [values](std::string_view text) {
      const float speed = FieldNumericValue(text);
      uint16_t entries = 0;
      for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == speed) entries |= static_cast<uint16_t>(1u << i);
      }
      return entries;
    };
  }

  std::optional<Range> Choose(const HistoryFile& history) override {
    // Totals start afresh with each choice of range, so nothing counted earlier carries over. The
    // field caches can stay, as what they hold depends on the field text alone.
    stats_ = HistoryStats{};
    const uint64_t length = history.Length();
    // This is the count before packing, and PackHistory does not bring it up to date afterwards.
    // For 1000 bytes it is about 7.69, while the range below ends at the 7 whole records.
    state_.record_count = RecordCountOf(length);
    return Range{1, static_cast<int64_t>(WholeRecordsOf(length))};
  }

  void Select(const RecordBlocks& block, bool* keep) override {
    for (size_t i = 0; i < block.count(); ++i) {
      const char* record = block.record(i);
      keep[i] = record[kNameOffset] != ' ';  // a blanked record is dropped
    }
    // Only the block's last progress line can be seen: each one covers the
    // same cells of row 19 as the one before.
    Screen& s = state_.screen();
    s.MoveCursor(19, 3);
    // The block must hold at least one record, since the index of the last one is count - 1. That
    // record is shown even if it was just marked to be dropped.
    s.PrintLine(Progress(block.record(block.count() - 1)));
    state_.console.Refresh();
  }

  // The kept records are counted over the copy, while it is flushed.
  bool CountsCopy() const override { return true; }
  // The records lie back to back, so record i starts i * kRecordSize bytes in.
  void CountCopied(const char* records, size_t count) override {
    for (size_t i = 0; i < count; ++i) Count(records + i * kRecordSize);
  }

  const HistoryStats& stats() const { return stats_; }

 private:
  static constexpr size_t kNameOffset = LayoutOf(Field::kName).offset;

  // Adds one kept record to the totals. Each field's text goes through its own cache, which calls
  // the given function only when the slot for that text holds another text or none.
  void Count(const char* record) {
    constexpr auto at = [](Field field) { return LayoutOf(field).offset; };
    stats_.total_minutes += minutes_.Of(record + at(Field::kMinutesUsed), FieldNumericValue);
    stats_.next_output_record += 1;
    // Visits the set bits from the lowest up; m & (m - 1) clears the one just counted. A mask of 9
    // counts entry 0, becomes 8, counts entry 3, becomes 0 and ends the loop. A speed that equals
    // no entry gives 0 and counts nowhere.
    for (uint16_t m = speeds_.Of(record + at(Field::kConnectSpeed), speed_entries_); m != 0;
         m &= static_cast<uint16_t>(m - 1)) {
      stats_.speed_calls[static_cast<size_t>(std::countr_zero(m))] += 1;
    }
    // Only values above 0 count: the others add 0, which changes no sum.
    stats_.total_messages += messages_.Of(record + at(Field::kMessagesLeft), AboveZero);
    stats_.total_downloads += downloads_.Of(record + at(Field::kFilesDownloaded), AboveZero);
    stats_.total_uploads += uploads_.Of(record + at(Field::kFilesUploaded), AboveZero);
    // Node 0 stands for a value that is not counted, so such a record still adds to the other
    // totals.
    if (const uint8_t node = nodes_.Of(record + at(Field::kNode), NodeNumber)) {
      stats_.node_calls[node] += 1;
    }
  }

  static float AboveZero(std::string_view text) {
    const float value = FieldNumericValue(text);
    return value > 0 ? value : 0.0f;
  }
  // Node numbers 1 to 99 count (the same as comparing with each of them);
  // 0 for any other value.
  static uint8_t NodeNumber(std::string_view text) {
    const float node = FieldNumericValue(text);
    // The range is tested before the cast, so the value fits a uint8_t. 12 gives 12, while 12.5
    // and 100 give 0.
    return node >= 1 && node <= 99 && node == std::floor(node) ? static_cast<uint8_t>(node) : 0;
  }

  EditorState& state_;  // the editor's, which outlives the pack
  HistoryStats stats_;
  // The SpeedTable entries a speed text equals, one bit each.
  std::function<uint16_t(std::string_view)> speed_entries_;
  // A slot is keyed by the text alone, so a cache must serve one field and one function; shared,
  // it could return a value that another function worked out.
  FieldCache<LayoutOf(Field::kMinutesUsed).width, float> minutes_;
  FieldCache<LayoutOf(Field::kConnectSpeed).width, uint16_t> speeds_;
  FieldCache<LayoutOf(Field::kMessagesLeft).width, float> messages_;
  FieldCache<LayoutOf(Field::kFilesDownloaded).width, float> downloads_;
  FieldCache<LayoutOf(Field::kFilesUploaded).width, float> uploads_;
  FieldCache<LayoutOf(Field::kNode).width, uint8_t> nodes_;
};

}  // namespace

HistoryStats PackHistory(EditorState& state) {
  Screen& s = state.screen();
  s.MoveCursor(17, 1);
  s.PrintLine("Running Maintenance, Collecting Stats, Please Wait . . .");
  // The session's handle denies others read access, so it is let go before the pass works on the
  // same name. It is not opened again here: the caller gets the state back with its history
  // closed.
  state.history.Close();
  PackPolicy policy(state);
  RewriteHistory(state.HistoryName(), PackCopyName(state.file_suffix), NameKind::kFixed, policy);
  return policy.stats();
}

std::vector<std::string> ReportLines(const EditorState& state, const HistoryStats& stats,
                                     const std::string& time_text, const std::string& date_text) {
  std::vector<std::string> lines;
  lines.push_back("Statistics Last Collected At :  " + time_text + " On " + date_text);
  lines.push_back("");
  // The number starts at 1 for an empty result, so after three kept records it is 4 and 3 is
  // printed.
  lines.push_back("Total Callers Recorded: " + NumberPrintForm(stats.next_output_record - 1));
  lines.push_back("");
  lines.push_back("Total Minutes Used       : " + FormatField("###,###", stats.total_minutes));
  lines.push_back("");
  float nodes_seen = 0;
  for (int n = 1; n <= 99; ++n) {
    const float calls = stats.node_calls[static_cast<size_t>(n)];
    if (calls > 0) {
      lines.push_back("Total Calls For Node " + NumberPrintForm(static_cast<float>(n)) + " : " +
                      NumberPrintForm(calls));
      nodes_seen += 1;
    }
  }
  lines.push_back("");
  lines.push_back("Number Of Different Nodes Statistics Collected On : " +
                  NumberPrintForm(nodes_seen));
  lines.push_back("");
  for (size_t i = 0; i < stats.speed_calls.size(); ++i) {
    // Table entries with equal values each get a line with the same calls, so these lines can add
    // up to more than the callers recorded.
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
  for (const std::string& line : ReportLines(state, stats, CurrentTimeText(), CurrentDateText())) {
    s.PrintLine(line);
  }
  state.console.KeyOrTimeout(CurrentSettings().stats_wait_ms);
  // Set before the clear, so that the emptied screen takes these colours.
  s.SetColours(7, 0);
  s.Clear();
  // Thrown rather than returned, so that the stack unwinds and destructors run on the way to the
  // handler.
  throw ProgramExit{kExitNormal};
}

}  // namespace pel::editor
