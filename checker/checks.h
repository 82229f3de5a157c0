// The checks pelcheck makes of one node's setup, and of several nodes
// together. Each only looks: no file is created, written or removed (the
// suite's opens that would create a missing history are never used here),
// and every file is opened only for reading, for a moment.
//
// Names are resolved as the programs resolve them (names.h), relative ones
// from the current folder: pelcheck runs where the BBS runs pellog.
#ifndef PEL_CHECKER_CHECKS_H_
#define PEL_CHECKER_CHECKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "checker/findings.h"
#include "node/config.h"

namespace pel::checker {

// How far back the exclusion check looks: the newest records of the
// caller log and of the node's history.
inline constexpr int64_t kNewestRecordsLookedAt = 100000;

// One node as pelcheck reads it: the argument split as the programs split
// their command line, and the configuration as their reader reads it.
struct NodeSetup {
  std::string argument;     // as given: "pelcfg.1/1"
  std::string config_name;  // before the last "/", in capitals like the programs'
  std::string node_text;    // after it
  std::string file;         // the configuration as opened (the argument when it was not)
  ConfigValues values;
  ConfigReading reading;
  bool read = false;  // all 27 items read
};

// Collects the findings of one node, each naming the node's file and node.
class NodeFindings {
 public:
  NodeFindings(const NodeSetup& node, std::vector<Finding>& out) : node_(node), out_(out) {}
  // A finding about `item` (0: none), on the line that item begins on.
  void Add(Level level, std::string code, int item, std::string message);
  const NodeSetup& node() const { return node_; }

 private:
  // The run's node and its list of findings, both made before these
  // findings and kept after them.
  const NodeSetup& node_;
  std::vector<Finding>& out_;
};

// Splits `argument` as the programs split their command line and reads the
// configuration with their reader; what stops either is a finding.
NodeSetup ReadNode(const std::string& argument, std::vector<Finding>& out);

// The configuration as it was read (config_notices.h), also after a
// reading that failed, for the items read before.
void CheckReading(NodeFindings& findings);
// The files and folders the items name: the caller log, the header and the
// footer, the bulletin's folder, the WorkPath folder.
void CheckFiles(NodeFindings& findings);
// The histories and the journal in the WorkPath folder: links, broken last
// records, calls pending in the journal, owner, group and mode against the
// folder's, locks and network shares.
void CheckHistories(NodeFindings& findings);
// Exclusion entries that differ only in letter case from names in the
// newest records of the caller log or of the node's history.
void CheckExclusions(NodeFindings& findings);
// Nodes read whole whose configurations disagree on WorkPath, BulletinFile
// or HowManyDaily.
void CheckNodesAgree(const std::vector<NodeSetup>& nodes, std::vector<Finding>& out);

}  // namespace pel::checker

#endif  // PEL_CHECKER_CHECKS_H_
