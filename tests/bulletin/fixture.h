// Shared fixtures of the bulletin builder's tests: a node configuration in a
// scratch folder, caller records and history files, and running pelmerge.
#ifndef PEL_TESTS_BULLETIN_FIXTURE_H_
#define PEL_TESTS_BULLETIN_FIXTURE_H_

#include <string>
#include <vector>

#include "common/record.h"
#include "tests/support/support.h"

namespace pel::test {

// The 27 items of a configuration; the defaults are a plausible node.
struct MergeConfig {
  std::vector<std::string> colours = {"@X0B", "@X0E", "@X0F", "@X0A", "@X0C", "@X09"};
  std::string how_many_daily = "100";
  std::string header = "header.txt";
  std::string footer = "footer.txt";
  std::string error_log = "1";
  std::string work_path = "";
  std::string bulletin = "bulletin.txt";
};

inline std::string ConfigText(const MergeConfig& c) {
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\r\n"; };
  line("Pellomar Config Written 03-12-2026 08:00:00");
  line("The Test Board");
  line("1");
  line("C:\\BBS\\CALLER.");
  for (const std::string& colour : c.colours) line(colour);
  for (int i = 0; i < 5; ++i) line("EXCLUDED" + std::to_string(i));
  line("0");
  line("1");
  line("1");
  line(c.how_many_daily);
  line("USERS.DAT");
  line("0");
  line("\"" + c.header + "\"");
  line("\"" + c.footer + "\"");
  line("TCAN.DAT");
  line(c.error_log);
  line("\"" + c.work_path + "\"");
  line("\"" + c.bulletin + "\"");
  return t;
}

// A record with the fields as given (each stored as the field rule says).
struct RecordFields {
  std::string node, date, name, time, minutes, speed, msgs, up, down, cps, city;
};

inline CallerRecord MakeRecord(const RecordFields& f) {
  CallerRecord r;
  r.SetField(Field::kNode, f.node);
  r.SetField(Field::kCallDate, f.date);
  r.SetField(Field::kName, f.name);
  r.SetField(Field::kTimeOn, f.time);
  r.SetField(Field::kMinutesUsed, f.minutes);
  r.SetField(Field::kConnectSpeed, f.speed);
  r.SetField(Field::kMessagesLeft, f.msgs);
  r.SetField(Field::kFilesUploaded, f.up);
  r.SetField(Field::kFilesDownloaded, f.down);
  r.SetField(Field::kCps, f.cps);
  r.SetField(Field::kCityState, f.city);
  return r;
}

// Record number n of a generated history: distinct, recognisable bytes,
// reserved bytes included.
inline CallerRecord NumberedRecord(int n) {
  std::string num = std::to_string(n);
  CallerRecord r = MakeRecord({std::to_string(n % 7 + 1), "03-12-26", "CALLER " + num, "09:10",
                               " 5", "14400E", " 1", " 0", " 2", " 1600", "TOWN " + num});
  for (size_t i = 0; i < kReservedSize; ++i) {
    r.bytes()[kReservedOffset + i] = static_cast<char>((n + static_cast<int>(i)) & 0xff);
  }
  return r;
}

inline std::string HistoryBytes(int first, int last) {
  std::string bytes;
  for (int n = first; n <= last; ++n) bytes += NumberedRecord(n).view();
  return bytes;
}

// A node folder: configuration PELCFG.1 (mixed case on disk), header, footer.
class MergeFolder {
 public:
  explicit MergeFolder(const MergeConfig& config = {}) : config_(config) {
    WriteFile(dir_ / "PelCfg.1", ConfigText(config));
    WriteFile(dir_ / "header.txt", "Last Callers\r\n");
    WriteFile(dir_ / "footer.txt", "@X07End Of List\r\n");
  }
  std::string operator/(std::string_view name) const { return dir_ / name; }
  const std::string& path() const { return dir_.path(); }
  std::string HistoryPath() const { return dir_ / (config_.work_path + "peltemp.all"); }

  // Runs pelmerge in the folder with `args` (default: the node's command
  // line) and a screen dump in "dump.txt".
  RunResult Run(std::vector<std::string> args = {"pelcfg.1/1"},
                std::map<std::string, std::string> env = {}) const {
    RunOptions options;
    options.args = std::move(args);
    options.cwd = dir_.path();
    options.env = std::move(env);
    options.env["PEL_SCREEN_DUMP"] = DumpPath();
    return RunProgram("pelmerge", options);
  }
  std::string DumpPath() const { return dir_ / "dump.txt"; }
  Frame LastFrame() const {
    std::vector<Frame> frames = ReadFrames(DumpPath());
    return frames.empty() ? Frame{} : frames.back();
  }

 private:
  ScratchDir dir_;
  MergeConfig config_;
};

}  // namespace pel::test

#endif  // PEL_TESTS_BULLETIN_FIXTURE_H_
