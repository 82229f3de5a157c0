/*
 * Builds the text of a node configuration file from named items. Text gathers the fields into one
 * list in file order, cuts it to item_count and then lays it out in lines. ConfigText takes the
 * same path from unquoted items: it copies them into a ConfigFile, adding quotes where needed, and
 * returns that object's Text.
 */
#include "tests/support/config_file.h"

#include <algorithm>

#include "tests/support/files.h"

namespace pel::test {

std::string ConfigFile::Text() const {
  std::vector<std::string> items = {stat, bbs_name, password_fail_mark, caller_file};
  items.insert(items.end(), colours.begin(), colours.end());
  items.insert(items.end(), excludes.begin(), excludes.end());
  items.insert(items.end(), {unused16, check_for_abnorm_exit, peform_pel_daily, how_many_daily,
                             locate_users_file, log_zero_min_calls, header_file, footer_file,
                             tcan_file_location, error_log_switch, work_path, bulletin_file});
  // The list holds 4 + 6 + 5 + 12 = 27 items, so the clamp lets resize shorten it but not add
  // empty ones. An item_count of 20 ends the file after locate_users_file.
  items.resize(static_cast<size_t>(std::clamp(item_count, 0, 27)));

  std::string text;
  size_t next = 0;
  for (; next < items.size() && next < 15; ++next) text += items[next] + "\r\n";
  for (size_t group = 0; next < items.size(); ++group) {
    // With items_per_line {3, 2}, items 16-18 share a line, 19-20 the next, and 21-27 stand alone.
    // A count of zero or less is taken as 1, so that each round uses up an item and the loop ends.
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

// Quotes already inside the text are passed through unchanged, neither doubled nor escaped.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string ConfigText(const ConfigItems& c) {
  ConfigFile file;
  file.stat = c.stat;
  file.bbs_name = c.bbs_name;
  file.password_fail_mark = c.password_fail_mark;
  file.caller_file = c.caller_file;
  file.colours = c.colours;
  file.excludes = c.excludes;
  file.unused16 = c.unused16;
  file.check_for_abnorm_exit = c.check_for_abnorm_exit;
  file.peform_pel_daily = c.peform_pel_daily;
  file.how_many_daily = c.how_many_daily;
  // ConfigFile writes its fields as they stand, so the quotes have to be added here.
  file.locate_users_file = Quoted(c.locate_users_file);
  file.log_zero_min_calls = c.log_zero_min_calls;
  file.header_file = Quoted(c.header_file);
  file.footer_file = Quoted(c.footer_file);
  file.tcan_file_location = Quoted(c.tcan_file_location);
  file.error_log_switch = c.error_log_switch;
  file.work_path = Quoted(c.work_path);
  file.bulletin_file = Quoted(c.bulletin_file);
  file.item_count = c.item_count;
  return file.Text();
}

}  // namespace pel::test
