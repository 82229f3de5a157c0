#include "tests/support/config_file.h"

#include <algorithm>

#include "tests/support/support.h"

namespace pel::test {

std::string ConfigFile::Text() const {
  std::vector<std::string> items = {stat, bbs_name, password_fail_mark, caller_file};
  items.insert(items.end(), colours.begin(), colours.end());
  items.insert(items.end(), excludes.begin(), excludes.end());
  items.insert(items.end(), {unused16, check_for_abnorm_exit, peform_pel_daily, how_many_daily,
                             locate_users_file, log_zero_min_calls, header_file, footer_file,
                             tcan_file_location, error_log_switch, work_path, bulletin_file});
  items.resize(static_cast<size_t>(std::clamp(item_count, 0, 27)));

  std::string text;
  size_t next = 0;
  for (; next < items.size() && next < 15; ++next) text += items[next] + "\r\n";
  for (size_t group = 0; next < items.size(); ++group) {
    const size_t count = group < items_per_line.size() && items_per_line[group] > 0
                             ? static_cast<size_t>(items_per_line[group])
                             : 1;
    for (size_t i = 0; i < count && next < items.size(); ++i, ++next) {
      if (i > 0) text += separator;
      text += items[next];
    }
    text += "\r\n";
  }
  return text;
}

void ConfigFile::Write(const std::string& path) const { WriteFile(path, Text()); }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace pel::test
