// One node as pelwatch sees it: the configuration named on its command line
// read as pellog reads it, the caller log it watches (CallerFile + node,
// resolved as pellog resolves it) and the node's history, whose growth over
// a run tells what the run recorded.
#ifndef PEL_WATCHER_NODE_H_
#define PEL_WATCHER_NODE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_identity.h"
#include "history/record.h"

namespace pel::watcher {

struct NodeSetup {
  std::string argument;       // CONFIGFILE/NODE as given, passed to pellog unchanged
  std::string node_text;      // the node as pellog takes it
  std::string config_path;    // the configuration file, resolved, from the root
  std::string log_name;       // CallerFile + node, as the configuration writes it
  std::string log_path;       // the same, resolved
  std::string history_path;   // WorkPath + peltemp.<node>, resolved: runs of one history
                              // never overlap
  std::string bulletin_path;  // BulletinFile, resolved, from the root
};

// Reads the node's configuration. Raises the PelError pellog would report
// (a missing file, a folder of WorkPath or CallerFile that does not exist).
NodeSetup LoadNode(const std::string& argument);

// The caller log's name now: an exact match of the name wins, then the
// first match without regard to case; a missing log gives the name it
// would be created under. Raises when its folder has gone.
std::string ResolveLog(const NodeSetup& node);

// A history's size and identity before a run.
struct HistoryMark {
  bool exists = false;
  HistoryIdentity identity;
  uint64_t length = 0;
};
HistoryMark MarkHistory(const std::string& path);

// The records a run added to the history since `before`; empty when none
// or when the history cannot be read.
std::vector<CallerRecord> RecordsAdded(const std::string& path, const HistoryMark& before);

// "Ann Caller 03-12-26 09:10": name, date and log-on time of a record,
// control bytes as "?" and PC characters in UTF-8, for log lines.
std::string CallText(const CallerRecord& record);

}  // namespace pel::watcher

#endif  // PEL_WATCHER_NODE_H_
