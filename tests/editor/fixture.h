// Small helpers for the editor's tests: well-filled history records and
// scripted pelmend sessions with their screen frames.
#ifndef PEL_TESTS_EDITOR_FIXTURE_H_
#define PEL_TESTS_EDITOR_FIXTURE_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/keys.h"
#include "tests/support/record_bytes.h"
#include "tests/support/support.h"

namespace pel::test {

// A well-filled record with a name, node and a few numbers.
inline std::string Caller(const std::string& name, const std::string& node = " 1",
                          const std::string& speed = "2400") {
  return RecordBytes({node, "03-12-26", name, "09:15", " 12", speed, " 1", " 2", " 3", " 1600",
                      "Springfield, IL"});
}

// Records named "Caller 1" .. "Caller n".
inline std::string Callers(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += Caller("Caller " + std::to_string(i));
  return out;
}

// A pelmend run and the history it left.
struct Session : RunResult {
  std::string history;  // peltemp.all afterwards
  // The key frames in order.
  std::vector<Frame> Keys() const { return Frames("pelmend", "key"); }
};

// Runs pelmend in `dir` with `keys` on stdin, after writing `history` as
// peltemp.all unless it is none.
inline Session RunEditor(const ScratchDir& dir, const std::optional<std::string>& history,
                         const std::string& keys, std::vector<std::string> args = {"ALL"}) {
  if (history) WriteFile(dir / "peltemp.all", *history);
  RunOptions options;
  options.input = keys;
  Session s;
  static_cast<RunResult&>(s) = RunInFolder("pelmend", dir.path(), std::move(args), options);
  s.history = ReadFile(dir / "peltemp.all");
  return s;
}

// The same in a scratch folder of its own.
inline Session RunEditor(const std::optional<std::string>& history, const std::string& keys,
                         std::vector<std::string> args = {"ALL"}) {
  ScratchDir dir;
  return RunEditor(dir, history, keys, std::move(args));
}

// "Number Of Records : " row of the record screen.
inline std::string CountRow(const std::string& count, const std::string& current) {
  return "Number Of Records : " + count + "   Current Record: " + current;
}

}  // namespace pel::test

#endif  // PEL_TESTS_EDITOR_FIXTURE_H_
