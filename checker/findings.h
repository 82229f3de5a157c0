// What pelcheck found, one finding per line: for a person
// "FILE:ITEM: level: message", for scripts one JSON object per line.
#ifndef PEL_CHECKER_FINDINGS_H_
#define PEL_CHECKER_FINDINGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace pel::checker {

enum class Level {
  kNote,     // something that could not be looked at now; the status ignores it
  kWarning,  // a surprising reading or state: the runs go on, perhaps not as meant
  kError,    // a run will fail, or lose or never record calls
};

struct Finding {
  Level level = Level::kWarning;
  std::string code;     // a stable name for scripts: "number-with-more"
  std::string file;     // the configuration file (or the argument that named none)
  int item = 0;         // the configuration item it is about; 0 for none
  int line = 0;         // that item's line in the file; 0 for none
  std::string node;     // the node text
  std::string message;  // what was read, what it will do, how to fix it
};

// "FILE:ITEM: error: message" (no ":ITEM" without an item) and a line end;
// control bytes as "?".
std::string FindingText(const Finding& finding);

// One JSON object and LF: level, code, file, item, line (null when none),
// node, message. Valid UTF-8 passes; any other byte is its PC glyph.
std::string FindingJson(const Finding& finding);

// The exit status for the findings: 2 with an error, 1 with a warning, 0.
int StatusFor(const std::vector<Finding>& findings);

// The findings without repeats (one configuration checked for two nodes).
std::vector<Finding> WithoutRepeats(const std::vector<Finding>& findings);

}  // namespace pel::checker

#endif  // PEL_CHECKER_FINDINGS_H_
