#include "bulletin/trim.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "common/errors.h"
#include "common/record.h"
#include "common/text.h"

namespace pel::bulletin {
namespace {

constexpr size_t kCopyBlockRecords = 4096;  // records read and written at once

void ShowCopyProgress(Screen& screen, const CallerRecord& record) {
  // Node, CallDate and Name are the first 37 bytes of a record.
  FieldLayout name = LayoutOf(Field::kName);
  screen.MoveCursor(6, 3);
  screen.Print(record.view().substr(0, name.offset + name.width));
  screen.NewLine();
}

}  // namespace

void TrimHistory(const ConfigValues& config, float record_count, Console& console) {
  Screen& screen = console.screen();
  screen.PrintLine("  Running Maintenance, Please Wait . . .");

  const std::string copy_name = config.work_path + "temppel.all";
  RecordFile copy = RecordFile::Open(copy_name, Share::kExclusive);
  copy.Empty();
  RecordFile history = RecordFile::Open(config.work_path + "peltemp.all", Share::kDenyWrite);
  float total = history.RecordCount();

  screen.MoveCursor(22, 1);
  screen.Print("  Total Records :");
  screen.Print(NumberPrintForm(total));
  screen.NewLine();
  screen.Print("  HowMany Daily :");
  screen.Print(NumberPrintForm(config.how_many_daily));
  screen.Print(" Records :");
  screen.Print(NumberPrintForm(record_count));
  screen.NewLine();
  screen.MoveCursor(23, 1);
  console.Refresh();

  if (total <= config.how_many_daily) {
    // Records were packed away since the bulletin: nothing to cut.
    DeleteFile(copy_name);
    history.Close();
    copy.Close();
    return;
  }

  RecordSteps steps = AscendingSteps(double(total) - double(config.how_many_daily) + 1.0,
                                     double(total));
  std::vector<CallerRecord> block;
  std::string chunk;
  chunk.reserve(kCopyBlockRecords * kRecordSize);
  uint64_t out_offset = 0;
  int64_t next = steps.first;
  int64_t left = steps.passes;
  while (left > 0) {
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(kCopyBlockRecords));
    if (next < 1) Raise(kErrBadRecordNumber, "trim record number below 1");
    history.ReadMany(next, static_cast<size_t>(n), &block);
    chunk.clear();
    for (int64_t i = 0; i < n; ++i) {
      const CallerRecord& record = block[static_cast<size_t>(i)];
      ShowCopyProgress(screen, record);
      chunk.append(record.view());
      console.Refresh();
    }
    copy.file().WriteAt(out_offset, chunk);
    out_offset += chunk.size();
    next += n;
    left -= n;
  }

  copy.ReplaceAndClose(history);
}

}  // namespace pel::bulletin
