// Small helpers for the editor's tests: history records built field by field
// and scripted pelmend sessions with their screen frames.
#ifndef PEL_TESTS_EDITOR_FIXTURE_H_
#define PEL_TESTS_EDITOR_FIXTURE_H_

#include <string>
#include <utility>
#include <vector>

#include "common/record.h"
#include "tests/support/support.h"

namespace pel::test {

// Keys as a terminal-less stdin carries them.
inline constexpr const char* kUp = "\x1b[A";
inline constexpr const char* kDown = "\x1b[B";
inline constexpr const char* kPageUp = "\x1b[5~";
inline constexpr const char* kPageDown = "\x1b[6~";
inline constexpr const char* kEscape = "\x1bx";  // Escape, then a byte that is not "["

// A record with the given fields set; the others blank, reserved bytes zero.
inline std::string Rec(std::vector<std::pair<Field, std::string>> fields) {
  CallerRecord r;
  for (auto& [field, text] : fields) r.SetField(field, text);
  return std::string(r.view());
}

// A well-filled record with a name, node and a few numbers.
inline std::string Caller(const std::string& name, const std::string& node = " 1",
                          const std::string& speed = "2400") {
  return Rec({{Field::kNode, node},
              {Field::kCallDate, "03-12-26"},
              {Field::kName, name},
              {Field::kTimeOn, "09:15"},
              {Field::kMinutesUsed, " 12"},
              {Field::kConnectSpeed, speed},
              {Field::kMessagesLeft, " 1"},
              {Field::kFilesUploaded, " 2"},
              {Field::kFilesDownloaded, " 3"},
              {Field::kCps, " 1600"},
              {Field::kCityState, "Springfield, IL"}});
}

// Records named "Caller 1" .. "Caller n".
inline std::string Callers(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += Caller("Caller " + std::to_string(i));
  return out;
}

struct Session {
  RunResult result;
  std::vector<Frame> frames;
  std::string history;  // peltemp.all afterwards
  // The last frame with the given event.
  const Frame& Last(const std::string& event) const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (it->event == event) return *it;
    }
    throw std::runtime_error("no frame " + event);
  }
  // The key frames in order.
  std::vector<Frame> Keys() const {
    std::vector<Frame> out;
    for (const Frame& f : frames) {
      if (f.event == "key") out.push_back(f);
    }
    return out;
  }
};

// Runs pelmend in `dir` (with `history` as peltemp.all unless it is null).
inline Session RunEditor(const ScratchDir& dir, const std::string* history,
                         const std::string& input, std::vector<std::string> args = {"ALL"}) {
  if (history != nullptr) WriteFile(dir / "peltemp.all", *history);
  std::string dump = dir / "frames.dump";
  WriteFile(dump, "");
  RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.input = input;
  options.env["PEL_SCREEN_DUMP"] = dump;
  Session s;
  s.result = RunProgram("pelmend", options);
  s.frames = ReadFrames(dump);
  s.history = ReadFile(dir / "peltemp.all");
  return s;
}

inline Session RunEditor(const ScratchDir& dir, const std::string& history,
                         const std::string& input, std::vector<std::string> args = {"ALL"}) {
  return RunEditor(dir, &history, input, std::move(args));
}

// "Number Of Records : " row of the record screen.
inline std::string CountRow(const std::string& count, const std::string& current) {
  return "Number Of Records : " + count + "   Current Record: " + current;
}

}  // namespace pel::test

#endif  // PEL_TESTS_EDITOR_FIXTURE_H_
