#include "bulletin/trim.h"

#include "history/history.h"
#include "history/rewrite.h"
#include "text/number_text.h"

namespace pel::bulletin {
namespace {

class TrimPolicy : public RewritePolicy {
 public:
  TrimPolicy(const ConfigValues& config, float record_count, Console& console)
      : config_(config), record_count_(record_count), console_(console) {}

  std::optional<Range> Choose(const HistoryFile& history) override {
    Screen& screen = console_.screen();
    const uint64_t length = history.Length();
    screen.MoveCursor(22, 1);
    screen.Print("  Total Records :");
    // This total comes from the length at hand, while the last figure is the caller's earlier
    // count, so the two can differ.
    screen.Print(NumberPrintForm(RecordCountOf(length)));
    screen.NewLine();
    screen.Print("  HowMany Daily :");
    screen.Print(NumberPrintForm(config_.how_many_daily));
    screen.Print(" Records :");
    screen.Print(NumberPrintForm(record_count_));
    screen.NewLine();
    screen.MoveCursor(23, 1);
    console_.Refresh();

    const int64_t last = LastRecordOf(length);
    // A negative setting counts as 0. With last = 100, keeping 30 gives the range 71 to 100, and
    // keeping 0 gives 101 to 100, which is empty.
    const int64_t keep = std::max<int64_t>(RoundHalfEven(config_.how_many_daily), 0);
    // Records were packed away since the bulletin: nothing to cut.
    if (keep >= last) return std::nullopt;
    return Range{last - keep + 1, last};
  }

  // A node's unfinished append that this account cannot settle: the
  // history stays as it is until that node's next run, and the run goes on.
  void Unsettled(const PelError& reason) override { Notice(reason); }

  void Select(const RecordBlocks& block, bool* /*keep: every record*/) override {
    // Each record's Node, CallDate and Name (its first 37 bytes) at row 6;
    // only the block's last one can be seen.
    Screen& screen = console_.screen();
    const FieldLayout name = LayoutOf(Field::kName);
    screen.MoveCursor(6, 3);
    // The block must hold at least one record, since count() - 1 picks the last.
    screen.Print(std::string_view(block.record(block.count() - 1), name.offset + name.width));
    screen.NewLine();
    console_.Refresh();
  }

 private:
  // The run's, which outlive the pass this policy serves.
  const ConfigValues& config_;
  float record_count_;
  Console& console_;
};

}  // namespace

void TrimHistory(const ConfigValues& config, float record_count, Console& console) {
  console.screen().PrintLine("  Running Maintenance, Please Wait . . .");
  TrimPolicy policy(config, record_count, console);
  RewriteHistory(AllHistoryName(config.work_path), TrimCopyName(config.work_path), NameKind::kFixed,
                 policy);
}

}  // namespace pel::bulletin
