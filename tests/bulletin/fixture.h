// The node folder of the bulletin builder's tests (the viewer's use it too):
// configuration PELCFG.1 (mixed case on disk), header.txt, footer.txt, the
// bulletin bulletin.txt and the history, all in the folder itself (WorkPath
// ""), and caller records to put in it.
#ifndef PEL_TESTS_BULLETIN_FIXTURE_H_
#define PEL_TESTS_BULLETIN_FIXTURE_H_

#include <string>
#include <string_view>
#include <vector>

#include "history/record.h"
#include "tests/support/config_file.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"

namespace pel::test {

// The configuration of the folder; tests change what they need.
inline ConfigFile MergeNode() {
  ConfigFile c;
  c.colours = {"@X0B", "@X0E", "@X0F", "@X0A", "@X0C", "@X09"};
  c.how_many_daily = "100";
  c.header_file = Quoted("header.txt");
  c.footer_file = Quoted("footer.txt");
  c.bulletin_file = Quoted("bulletin.txt");
  return c;
}

// A caller record of the fields as given (each cut or filled to its width).
inline CallerRecord MakeRecord(const RecordFields& fields) {
  return CallerRecord::FromBytes(RecordBytes(fields));
}

class MergeFolder {
 public:
  explicit MergeFolder(const ConfigFile& config = MergeNode()) {
    config.Write(dir_ / "PelCfg.1");
    WriteFile(dir_ / "header.txt", "Last Callers\r\n");
    WriteFile(dir_ / "footer.txt", "@X07End Of List\r\n");
  }
  std::string operator/(std::string_view name) const { return dir_ / name; }
  const std::string& path() const { return dir_.path(); }
  std::string HistoryPath() const { return dir_ / "peltemp.all"; }
  std::string DumpPath() const { return test::DumpPath(dir_.path()); }

  // Runs pelmerge in the folder with `args` (default: the node's command
  // line).
  RunResult Run(std::vector<std::string> args = {"pelcfg.1/1"}, RunOptions options = {}) const {
    return RunInFolder("pelmerge", dir_.path(), std::move(args), std::move(options));
  }
  // Starts pelmerge in the folder with the node's command line.
  pid_t Start() const { return StartInFolder("pelmerge", dir_.path(), {"PELCFG.1/1"}); }

 private:
  ScratchDir dir_;
};

}  // namespace pel::test

#endif  // PEL_TESTS_BULLETIN_FIXTURE_H_
