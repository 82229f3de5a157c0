// Fuzz target: the configuration reader over any file.
//
// The input is the configuration file. Reading it ends with error 62 (the
// file ends before item 27) or 14 (a line or item longer than 32767 bytes,
// which needs a file that long), or gives values that keep the reader's
// promises: BBS name at most 25 bytes, CallerFile at most 40, no line item
// holding a line end, no item holding byte 26, numbers finite, and every
// value read back unchanged from a plain file written from the values. What
// the reader tells it saw gives the same values, items on lines in order,
// and notices about it (config_notices.h) for a whole or a failed reading.
// No descriptor stays open afterwards.
#include <cmath>
#include <cstdio>
#include <string>

#include "base/errors.h"
#include "fuzz/support.h"
#include "node/config.h"
#include "node/config_notices.h"

namespace {

using pel::ConfigValues;
using pel::fuzz::Escaped;

constexpr size_t kMaxItem = 32767;

std::string NumberItem(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

void CheckLineItem(const std::string& item, const char* name) {
  PEL_FUZZ_CHECK(item.size() <= kMaxItem, std::string(name) + " longer than a line may be");
  PEL_FUZZ_CHECK(item.find_first_of("\r\n\x1a") == std::string::npos,
                 std::string(name) + " holds a line end or byte 26: " + Escaped(item));
}

// A text item is quoted (no quote inside, anything else) or plain: no comma,
// line end or byte 26, no blank at either end, not starting with a quote.
void CheckTextItem(const std::string& item, const char* name) {
  PEL_FUZZ_CHECK(item.size() <= kMaxItem, std::string(name) + " longer than an item may be");
  PEL_FUZZ_CHECK(item.find('\x1a') == std::string::npos, std::string(name) + " holds byte 26");
  if (item.find('"') == std::string::npos) return;
  PEL_FUZZ_CHECK(item.find_first_of(",\r\n") == std::string::npos && item.front() != ' ' &&
                     item.back() != ' ' && item.front() != '"',
                 std::string(name) + " could not have been read: " + Escaped(item));
}

void CheckNumber(float value, const char* name) {
  PEL_FUZZ_CHECK(std::isfinite(value), std::string(name) + " is not finite");
}

// Every promise about values, read in full or up to a failure.
void CheckValues(const ConfigValues& v) {
  CheckLineItem(v.stat, "Stat");
  CheckLineItem(v.bbs_name, "BBS name");
  PEL_FUZZ_CHECK(v.bbs_name.size() <= 25, "BBS name longer than 25: " + Escaped(v.bbs_name));
  CheckLineItem(v.caller_file, "CallerFile");
  PEL_FUZZ_CHECK(v.caller_file.size() <= 40,
                 "CallerFile longer than 40: " + Escaped(v.caller_file));
  for (const std::string& colour : v.colours) CheckLineItem(colour, "a colour");
  for (const std::string& exclude : v.excludes) CheckLineItem(exclude, "an exclusion");
  CheckNumber(v.password_fail_mark, "PasswordFailMark");
  CheckNumber(v.unused16, "item 16");
  CheckNumber(v.check_for_abnorm_exit, "CheckForAbnormExit");
  CheckNumber(v.peform_pel_daily, "PeformPelDaily");
  CheckNumber(v.how_many_daily, "HowManyDaily");
  CheckNumber(v.log_zero_min_calls, "LogZeroMinCalls");
  PEL_FUZZ_CHECK(v.how_many_daily_is_number || v.how_many_daily == 0,
                 "HowManyDaily without a number is not 0");
  PEL_FUZZ_CHECK(v.error_log_switch >= 0 && v.error_log_switch <= 9 &&
                     v.error_log_switch == std::floor(v.error_log_switch),
                 "ErrorLogSwitch is not the value of one character");
  CheckTextItem(v.locate_users_file, "LocateUsersFile");
  CheckTextItem(v.header_file, "HeaderFile");
  CheckTextItem(v.footer_file, "FooterFile");
  CheckTextItem(v.tcan_file_location, "TCAN File Location");
  CheckTextItem(v.work_path, "WorkPath");
  CheckTextItem(v.bulletin_file, "BulletinFile");
}

std::string TextItem(const std::string& item) {
  return item.find('"') == std::string::npos ? "\"" + item + "\"" : item;
}

// A file of the values in the plainest spelling: items 16-27 one per line,
// text items quoted unless they hold a quote.
std::string PlainFile(const ConfigValues& v) {
  std::string file;
  auto line = [&](const std::string& text) { file += text + "\r\n"; };
  line(v.stat);
  line(v.bbs_name);
  line(NumberItem(v.password_fail_mark));
  line(v.caller_file);
  for (const std::string& colour : v.colours) line(colour);
  for (const std::string& exclude : v.excludes) line(exclude);
  line(NumberItem(v.unused16));
  line(NumberItem(v.check_for_abnorm_exit));
  line(NumberItem(v.peform_pel_daily));
  line(v.how_many_daily_is_number ? NumberItem(v.how_many_daily) : "x");
  line(TextItem(v.locate_users_file));
  line(NumberItem(v.log_zero_min_calls));
  line(TextItem(v.header_file));
  line(TextItem(v.footer_file));
  line(TextItem(v.tcan_file_location));
  line(std::string(1, static_cast<char>('0' + static_cast<int>(v.error_log_switch))));
  line(TextItem(v.work_path));
  line(TextItem(v.bulletin_file));
  return file;
}

void CheckSameValues(const ConfigValues& a, const ConfigValues& b) {
  const bool same =
      a.stat == b.stat && a.bbs_name == b.bbs_name &&
      a.password_fail_mark == b.password_fail_mark && a.caller_file == b.caller_file &&
      a.colours == b.colours && a.excludes == b.excludes && a.unused16 == b.unused16 &&
      a.check_for_abnorm_exit == b.check_for_abnorm_exit &&
      a.peform_pel_daily == b.peform_pel_daily && a.how_many_daily == b.how_many_daily &&
      a.how_many_daily_is_number == b.how_many_daily_is_number &&
      a.locate_users_file == b.locate_users_file && a.log_zero_min_calls == b.log_zero_min_calls &&
      a.header_file == b.header_file && a.footer_file == b.footer_file &&
      a.tcan_file_location == b.tcan_file_location && a.error_log_switch == b.error_log_switch &&
      a.work_path == b.work_path && a.bulletin_file == b.bulletin_file;
  PEL_FUZZ_CHECK(same, "the values written out read back differently: " + Escaped(PlainFile(a)) +
                           " gave " + Escaped(PlainFile(b)));
}

}  // namespace

namespace {

// What the reader saw: items on lines in order, as many as it read, and
// notices about them that name items it read.
void CheckReading(const ConfigValues& values, const pel::ConfigReading& reading) {
  PEL_FUZZ_CHECK(reading.count >= 0 && reading.count <= 27, "an item count out of range");
  int line = 1;
  for (int n = 1; n <= reading.count; ++n) {
    PEL_FUZZ_CHECK(reading.item(n).line >= line,
                   "item " + std::to_string(n) + " on an earlier line");
    line = reading.item(n).line;
    if (n <= 15) PEL_FUZZ_CHECK(reading.item(n).line == n, "a line item not on its own line");
  }
  for (const pel::ConfigNotice& notice : pel::ConfigNotices(values, reading)) {
    PEL_FUZZ_CHECK(notice.item >= 1 && notice.item <= reading.count && !notice.message.empty(),
                   "a notice about an item not read: " + notice.message);
  }
}

void ReadAndCheck(std::string_view bytes) {
  pel::fuzz::ScratchFolder folder;
  const std::string name = folder / "pelcfg.1";
  pel::test::WriteFile(name, bytes);
  ConfigValues values;
  ConfigValues seen_values;
  pel::ConfigReading reading;
  try {
    pel::ReadConfigFile(name, &seen_values, &reading);
  } catch (const pel::PelError&) {
    CheckReading(seen_values, reading);
  }
  try {
    pel::ReadConfigFile(name, &values);
  } catch (const pel::PelError& e) {
    PEL_FUZZ_CHECK(e.number() == pel::kErrInputPastEnd || e.number() == pel::kErrOutOfStringSpace,
                   std::string("unexpected error ") + e.what());
    PEL_FUZZ_CHECK(e.number() != pel::kErrOutOfStringSpace || bytes.size() > kMaxItem,
                   "error 14 from a file shorter than the longest item");
    CheckValues(values);  // the items read before the failure
    return;
  }
  CheckValues(values);
  PEL_FUZZ_CHECK(reading.count == 27, "a whole reading that saw fewer than 27 items");
  CheckSameValues(values, seen_values);
  CheckReading(values, reading);
  const std::string plain = folder / "plain.cfg";
  pel::test::WriteFile(plain, PlainFile(values));
  CheckSameValues(values, pel::ReadConfigFile(plain));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pel::fuzz::UseFuzzSettings();
  const int descriptors = pel::test::OpenDescriptorCount();
  ReadAndCheck(pel::fuzz::AsText(data, size));
  PEL_FUZZ_CHECK(pel::test::OpenDescriptorCount() == descriptors, "a descriptor was left open");
  return 0;
}
