#include "logger/recorder.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

#include "common/errors.h"
#include "common/text.h"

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
  static const std::string tmpl = "  \\" + std::string(74, ' ') + "\\";
  return tmpl;
}

// Bytes of memory from a "/proc/meminfo" line such as "MemAvailable: 123 kB".
uint64_t MemAvailableBytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (in >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

uint64_t AddressSpaceInUse() {
  std::ifstream in("/proc/self/statm");
  uint64_t pages = 0;
  in >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::string NormaliseSpeed(std::string_view raw_speed) {
  std::string text(raw_speed);
  if (text.compare(0, 4, "(300") == 0 && text.size() >= 4) text = "(300)";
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
  auto capital = [](char& c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  };
  if (!folded.empty()) capital(folded[0]);
  const size_t blank = folded.find(' ');
  if (blank != std::string::npos && blank + 1 < folded.size()) capital(folded[blank + 1]);
  return folded;
}

std::string TidyCity(std::string_view raw_city) {
  if (raw_city.substr(0, 2) == ") ") return std::string(raw_city.substr(2));
  return std::string(raw_city);
}

float TransferRate(const CallSummary& call) {
  std::string rate_text = call.cps_text;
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

float FreeMemoryFigure() {
  uint64_t bytes = MemAvailableBytes();
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t in_use = AddressSpaceInUse();
    const uint64_t headroom = limit.rlim_cur > in_use ? limit.rlim_cur - in_use : 0;
    bytes = std::min(bytes, headroom);
  }
  const uint64_t mib = std::min<uint64_t>(bytes / (1024 * 1024), 999);
  return static_cast<float>(mib);
}

void ShowCall(Screen& screen, const CallSummary& call, std::string_view node_text) {
  const std::string speed = NormaliseSpeed(call.raw_speed);
  const std::string memory = NumberText(FreeMemoryFigure()).substr(0, 4);
  const std::string line24 = std::string(node_text) + "    " + call.raw_name + "    " +
                             call.time_on_text + "     " + CurrentTimeText().substr(0, 5) +
                             "   (" + NumberText(call.minutes) + ")" + "   " + speed + "  " +
                             memory + "K";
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
    screen.PrintLine(FormatField("\\    \\", std::string_view()));
  }
}

std::string NodeHistoryName(const ConfigValues& config, std::string_view node_text) {
  return config.work_path + "peltemp." + std::string(node_text);
}

std::string AllHistoryName(const ConfigValues& config) { return config.work_path + "peltemp.all"; }

std::string PendingName(const ConfigValues& config, std::string_view node_text) {
  return config.work_path + "pelpend." + std::string(node_text);
}

namespace {

// Adds `record` to the node's pending file. Called while another failure is
// on its way to the report: a failure here must not replace that one, so
// it is dropped (the report of the first failure still ends the run).
void KeepPending(const ConfigValues& config, std::string_view node_text,
                 const CallerRecord& record) {
  try {
    AppendRecord(PendingName(config, node_text), Share::kDenyNone, record);
  } catch (const PelError&) {
  }
}

}  // namespace

RecordOutcome RecordCall(Console& console, LoggerState& state, const CallSummary& call,
                         std::string_view node_text, const ConfigValues& config) {
  ShowCall(console.screen(), call, node_text);
  // Painted at once (not coalesced): the closing screen follows within
  // moments, and the call must reach the terminal before it.
  console.Refresh(true);

  const std::string node_name = NodeHistoryName(config, node_text);
  const std::optional<CallerRecord> last = ReadLastRecord(node_name, Share::kDenyNone);
  const CallerRecord record = ComposeRecord(call, node_text, config);
  state.caller_key = record.CallerKey();

  // The key leaves out the date; a caller who logs on at the same time for
  // the same minutes on another day is a new call.
  if (last && last->CallerKey() == record.CallerKey() &&
      last->FieldText(Field::kCallDate) == record.FieldText(Field::kCallDate)) {
    state.status_message = std::string(kStatusDuplicate);
    return RecordOutcome::kDuplicate;
  }

  AppendRecord(node_name, Share::kDenyNone, record);
  if (IsOn(config.peform_pel_daily)) {
    // The node file already holds the call, so the next run would take it
    // for a duplicate: whatever stops the append to peltemp.all (50
    // refusals, a broken or unwritable file), keep the call for that run.
    try {
      AppendRecord(AllHistoryName(config), Share::kDenyWrite, record);
    } catch (const ProgramExit&) {
      KeepPending(config, node_text, record);
      throw;
    } catch (const PelError&) {
      KeepPending(config, node_text, record);
      throw;
    }
  }
  return RecordOutcome::kWritten;
}

void FlushPendingCalls(const ConfigValues& config, std::string_view node_text) {
  const std::string name = PendingName(config, node_text);
  try {
    struct stat info {};
    if (stat(ResolveName(name, NameKind::kFixed).c_str(), &info) != 0 || info.st_size == 0) return;
  } catch (const PelError&) {
    return;  // no such file (or no WorkPath): nothing pending
  }
  RecordFile pending = RecordFile::Open(name, Share::kDenyWrite);
  const uint64_t count = pending.Length() / kRecordSize;
  if (count == 0) return;
  std::vector<CallerRecord> records;
  pending.ReadMany(1, static_cast<size_t>(count), &records);

  // All pending calls land in one write, whole or not at all: a failure
  // half-way must not leave some of them in peltemp.all and all of them in
  // the pending file, to be added a second time by the next run.
  std::string bytes;
  for (const CallerRecord& record : records) bytes.append(record.view());
  RecordFile all = RecordFile::Open(AllHistoryName(config), Share::kDenyWrite);
  const int64_t first = RoundHalfEven(all.ExactRecordCount() + 1);
  all.file().WriteAt(static_cast<uint64_t>(first - 1) * kRecordSize, bytes);
  all.Close();
  pending.Empty();
  pending.Close();
}

}  // namespace pel::logger
