// A BBS folder for tests that run the built programs from outside: node
// configurations written from named items, header and footer texts, the work
// folder, and the paths of the files the programs keep there.
#ifndef PEL_TESTS_SUPPORT_BBS_H_
#define PEL_TESTS_SUPPORT_BBS_H_

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/caller_log.h"
#include "tests/support/config_file.h"
#include "tests/support/files.h"
#include "tests/support/record_bytes.h"

namespace pel::test {

// A BBS folder in `dir`: node configurations pelcfg.<node>, header and footer
// texts, the work folder; paths of the files the programs keep.
class Bbs {
 public:
  Bbs(std::string dir, ConfigItems items);
  const std::string& dir() const { return dir_; }
  const ConfigItems& items() const { return items_; }
  std::string operator/(std::string_view name) const;  // dir/name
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

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_BBS_H_
