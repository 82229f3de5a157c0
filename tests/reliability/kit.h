// The BBS-folder kit of the reliability tests: configuration files written
// from named items, caller logs whose last acceptable call is known, the
// 130-byte records the logger writes for those calls, filler history records,
// and small file helpers. Everything is built from the file formats alone;
// nothing here calls the suite's own code.
#ifndef PEL_TESTS_RELIABILITY_KIT_H_
#define PEL_TESTS_RELIABILITY_KIT_H_

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel::reliability {

inline constexpr size_t kRecord = 130;  // bytes of one history record

// ---------------------------------------------------------------------------
// Files

// Writes (creating or emptying) `path`; throws std::runtime_error on failure.
void Write(const std::string& path, std::string_view bytes);
// The bytes of `path`; none when it cannot be opened (missing).
std::optional<std::string> Read(const std::string& path);
// The bytes of `path`, "" when missing.
std::string ReadOrEmpty(const std::string& path);
bool Exists(const std::string& path);       // anything at the name, a dangling link too
bool IsSymlink(const std::string& path);
void MakeDir(const std::string& path, mode_t mode = 0755);
// Removes a file or a whole tree; no error when missing.
void RemoveAll(const std::string& path);
// A fresh directory under the system's temporary folder, named after `what`.
std::string NewTempDir(std::string_view what);

// A temporary directory removed with its content on destruction.
class TempDir {
 public:
  explicit TempDir(std::string_view what = "rel");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// ---------------------------------------------------------------------------
// Configuration

// The 27 items of a node's configuration file, by name, each as the text
// written for it. Text items 20 and 22-24, 26 and 27 are written in double
// quotes; the others as they are. Items 16-27 stand one per line.
struct ConfigItems {
  std::string stat = "Pellomar Config Written 03-12-2026 08:00:00";  // 1
  std::string bbs_name = "The Reliability Board";                    // 2
  std::string password_fail_mark = "0";                              // 3
  std::string caller_file = "caller";                                // 4
  std::array<std::string, 6> colours = {"@X0B", "@X0E", "@X0F",
                                        "@X0A", "@X0C", "@X09"};     // 5-10
  std::array<std::string, 5> excludes = {"SYSOP", "GUEST", "ZZZ1",
                                         "ZZZ2", "ZZZ3"};            // 11-15
  std::string unused16 = "0";                                        // 16
  std::string check_for_abnorm_exit = "1";                           // 17
  std::string peform_pel_daily = "1";                                // 18
  std::string how_many_daily = "1000";                               // 19
  std::string locate_users_file = "USERS.DAT";                       // 20
  std::string log_zero_min_calls = "0";                              // 21
  std::string header_file = "header.txt";                            // 22
  std::string footer_file = "footer.txt";                            // 23
  std::string tcan_file_location = "TCAN.DAT";                       // 24
  std::string error_log_switch = "1";                                // 25
  std::string work_path = "work/";                                   // 26
  std::string bulletin_file = "lastcall.bbs";                        // 27
  int item_count = 27;  // fewer: the file ends after that many items
};

std::string ConfigText(const ConfigItems& items);

// ---------------------------------------------------------------------------
// Caller logs and the records the logger makes of them

// One call as the BBS logs it: an opening line, a "Minutes Used:" line and a
// closing line. `name` is upper case and at most 15 characters; it and the
// node make the call unique.
struct Call {
  std::string node = "1";
  std::string name = "ANN CALLER";
  std::string time_on = "09:10";
  int minutes = 7;
  std::string date = "03-12-26";
  std::string city = "HARBOUR TOWN";
};

// A caller log (64-byte lines): a separator line (the first line is never
// scanned), then the calls oldest first. The last call is the accepted one.
std::string CallerLogText(const std::vector<Call>& calls);

// The lines of a log as the BBS writes them in turn: the separator that
// begins a log, a call's opening line, a line during the call that the
// logger counts as nothing ("Read Bulletins"), and the minutes and log-off
// lines the call ends with, written together.
std::string SeparatorLine();
std::string OpeningLine(const Call& call);
std::string DuringLine(std::string_view text);
std::string LogOffLines(const Call& call);

// The name as the logger stores it: lower case with capitals at the start
// and after the first blank.
std::string FoldedName(std::string_view name);

// The 130 bytes the logger writes for `call`: speed " 9600", no messages or
// transfers, reserved bytes zero.
std::string CallRecord(const Call& call);

// A record from its eleven fields, each cut or blank-filled to its width,
// then `reserved` (29 bytes, zero by default).
struct Fields {
  std::string node, date, name, time_on, minutes, speed, messages, uploads, downloads, cps, city;
};
std::string RecordOf(const Fields& f, std::string_view reserved = {});

// History record n of a made-up earlier day: distinct bytes, reserved bytes
// included. A blanked one has a blank name (the editor's pack drops it).
std::string FillerRecord(int n, bool blanked = false);
// Filler records first .. last, none blanked.
std::string Fillers(int first, int last);

// The whole records of `bytes`, and a shorter last piece when there is one.
std::vector<std::string> SplitRecords(std::string_view bytes);
// How many whole records of `bytes` equal `record`.
int CountRecord(std::string_view bytes, std::string_view record);

// The trimmed name field of a record.
std::string NameOf(std::string_view record);

// ---------------------------------------------------------------------------
// A BBS folder

// A BBS folder in `dir`: node configurations pelcfg.<node>, header and footer
// texts, the work folder; paths of the files the programs keep.
class Bbs {
 public:
  Bbs(std::string dir, ConfigItems items);
  const std::string& dir() const { return dir_; }
  const ConfigItems& items() const { return items_; }
  std::string operator/(std::string_view name) const;      // dir/name
  // WorkPath + name and the bulletin, below dir unless written as absolute.
  std::string Work(std::string_view name) const;
  std::string Bulletin() const;
  std::string BulletinCopy() const { return Bulletin() + ".tmp"; }
  std::string AllHistory() const { return Work("peltemp.all"); }
  std::string NodeHistory(std::string_view node) const;
  std::string Pending(std::string_view node) const;
  std::string CallerLog(std::string_view node) const;

  // Writes pelcfg.<node> (from the items, or `items` when given), the header
  // and footer, and creates the work folder.
  void WriteNode(std::string_view node) const;
  void WriteNode(std::string_view node, const ConfigItems& items) const;
  void WriteCallerLog(std::string_view node, const std::vector<Call>& calls) const;
  // The command line argument of a node: "pelcfg.<node>/<node>".
  static std::string NodeArgument(std::string_view node);

 private:
  std::string dir_;
  ConfigItems items_;
};

inline constexpr std::string_view kHeaderText = "@X0FLast Callers Of The Board\r\n";
inline constexpr std::string_view kFooterText = "@X07Call Again Soon\r\n";

}  // namespace pel::reliability

#endif  // PEL_TESTS_RELIABILITY_KIT_H_
