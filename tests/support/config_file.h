// A node configuration file as tests write it: the 27 items as the text that
// goes into the file, with the bundled demo node's values as named defaults.
//
// Items 1-15 are whole lines. Items 16-27 stand one on a line unless
// `items_per_line` says how many share each line (joined by `separator`);
// a text item that needs quotes carries them in its text (Quoted), and blanks
// around an item are written as they are, so tests of the reader's rules can
// say exactly what stands in the file. `item_count` below 27 leaves the last
// items out. Lines end in CR LF.
#ifndef PEL_TESTS_SUPPORT_CONFIG_FILE_H_
#define PEL_TESTS_SUPPORT_CONFIG_FILE_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pel::test {

struct ConfigFile {
  // Items 1-15, one line each.
  std::string stat = "Pellomar Configuration Written 03-12-2026  09:00:00";  // 1
  std::string bbs_name = "The Harbour Light BBS";                            // 2
  std::string password_fail_mark = "1";                                      // 3
  std::string caller_file = "CALLER";                                        // 4
  std::array<std::string, 6> colours = {"@X0E", "@X0B", "@X0F",              // 5-10
                                        "@X0A", "@X0C", "@X07"};
  std::array<std::string, 5> excludes = {"SYSOP", "GUEST", "TEST",  // 11-15
                                         "NEW USER", "UNKNOWN"};
  // Items 16-27, as they stand in the file.
  std::string unused16 = "0";                   // 16
  std::string check_for_abnorm_exit = "1";      // 17
  std::string peform_pel_daily = "1";           // 18
  std::string how_many_daily = "10";            // 19
  std::string locate_users_file = "USERS";      // 20
  std::string log_zero_min_calls = "0";         // 21
  std::string header_file = "HEADER.TXT";       // 22
  std::string footer_file = "FOOTER.TXT";       // 23
  std::string tcan_file_location = "TCAN.LOG";  // 24
  std::string error_log_switch = "1";           // 25
  std::string work_path = "\"\"";               // 26: the current folder
  std::string bulletin_file = "LASTCALL.BBS";   // 27

  // How many of items 16-27 stand on each line, in order; empty: one a line.
  // Items left over after the last count stand one a line.
  std::vector<int> items_per_line;
  std::string separator = ",";
  // How many items are written, from item 1.
  int item_count = 27;

  // The file's bytes.
  std::string Text() const;
  // Writes Text() to `path`.
  void Write(const std::string& path) const;
};

// The 27 items of a node's configuration file for a BBS folder (bbs.h), by
// name, with the text items unquoted so that the folder takes its paths from
// them: ConfigText writes items 20, 22-24, 26 and 27 in double quotes, the
// others as they are, items 16-27 one per line.
struct ConfigItems {
  std::string stat = "Pellomar Config Written 03-12-2026 08:00:00";                       // 1
  std::string bbs_name = "The Reliability Board";                                         // 2
  std::string password_fail_mark = "0";                                                   // 3
  std::string caller_file = "caller";                                                     // 4
  std::array<std::string, 6> colours = {"@X0B", "@X0E", "@X0F", "@X0A", "@X0C", "@X09"};  // 5-10
  std::array<std::string, 5> excludes = {"SYSOP", "GUEST", "ZZZ1", "ZZZ2", "ZZZ3"};       // 11-15
  std::string unused16 = "0";                                                             // 16
  std::string check_for_abnorm_exit = "1";                                                // 17
  std::string peform_pel_daily = "1";                                                     // 18
  std::string how_many_daily = "1000";                                                    // 19
  std::string locate_users_file = "USERS.DAT";                                            // 20
  std::string log_zero_min_calls = "0";                                                   // 21
  std::string header_file = "header.txt";                                                 // 22
  std::string footer_file = "footer.txt";                                                 // 23
  std::string tcan_file_location = "TCAN.DAT";                                            // 24
  std::string error_log_switch = "1";                                                     // 25
  std::string work_path = "work/";                                                        // 26
  std::string bulletin_file = "lastcall.bbs";                                             // 27
  int item_count = 27;  // fewer: the file ends after that many items
};

// The file's bytes: items 1-27 as ConfigFile writes them, the text items
// quoted.
std::string ConfigText(const ConfigItems& items);

// `text` in double quotes: a text item that may hold commas and blanks.
std::string Quoted(std::string_view text);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_CONFIG_FILE_H_
