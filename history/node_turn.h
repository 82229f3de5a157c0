// A node's turn: the runs of one node follow one another. A BBS event fired
// twice starts two runs of a node at once, and two configuration files may
// name the same node; each run must see what the one before it recorded
// before it tests its call for a duplicate.
//
// The turn is a lock of its own (sharing.h) on the node's history,
// WorkPath + "peltemp.<node>", which only runs of that node write and no
// program replaces. Taking it waits as for any file another program holds:
// each refusal goes to the program's handler through RetryOnLock (PELLOG's
// waits as WaitForOtherNode, node_handler.h, says), and the open is tried
// again. It vanishes with the process that held
// it, however that ends.
//
// Once taken, the calls an earlier run left in the journal are brought into
// the node history (SettleNodeHistory), so the duplicate test that follows
// sees them. A run holds its turn from there through the duplicate test, the
// journal, the node history and the all-nodes history until the journal is
// emptied (journal.h, steps 1-3): a run that records several calls in a row
// takes one turn for all of them, tests each against the node history's
// last record, journals and settles each in the node history (JournalCall,
// SettleNodeHistory), and settles the all-nodes history (SettleAllHistory)
// once, before it lets go.
#ifndef PEL_HISTORY_NODE_TURN_H_
#define PEL_HISTORY_NODE_TURN_H_

#include <string>
#include <string_view>

#include "files/shared_file.h"

namespace pel {

class NodeTurn {
 public:
  // Waits for the turn of node `node_text` among the nodes of `work_path`,
  // then settles its node history from its journal.
  NodeTurn(std::string_view work_path, std::string_view node_text);
  ~NodeTurn() = default;
  NodeTurn(const NodeTurn&) = delete;
  NodeTurn& operator=(const NodeTurn&) = delete;

  // The node's journal and history names, as the journal functions take them.
  const std::string& journal() const { return journal_; }
  const std::string& node_history() const { return node_history_; }

  // Lets go before the end of the object's life (a closing error is raised).
  void Release();

 private:
  std::string journal_;
  std::string node_history_;
  SharedFile held_;  // the node history, holding the turn's lock
};

}  // namespace pel

#endif  // PEL_HISTORY_NODE_TURN_H_
