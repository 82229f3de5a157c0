#include "history/node_turn.h"

#include <cerrno>

#include "base/errors.h"
#include "files/sharing.h"
#include "history/history.h"
#include "history/journal.h"

namespace pel {
namespace {

// How often the name is looked up again when the file it led to was
// replaced while the lock was taken.
constexpr int kRounds = 100;

SharedFile TakeTurn(const std::string& name) {
  OpenOptions options;
  options.kind = NameKind::kFixed;
  options.owner_trusted_only = true;
  for (int round = 0; round < kRounds; ++round) {
    SharedFile file = SharedFile::Open(name, options);
    file.RequireSafeSharing();
    if (file.access() == Access::kRead) {
      RaiseFor(kErrPathFileAccess, file.path(), "this account may not write the node's history",
               EACCES);
    }
    HeldRange held;
    if (!TryLockTurn(file.fd(), file.path(), &held)) {
      PelError refusal(kErrPermissionDenied, "another run of this node has its turn", file.path());
      refusal.set_holder_wait(WaitOnHolder(file.path(), file.identity(), held));
      throw refusal;
    }
    // The lock counts only on the file the name leads to.
    if (file.NameLeadsHere()) return file;
  }
  RaiseFor(kErrPermissionDenied, name, "the file keeps being replaced");
}

}  // namespace

NodeTurn::NodeTurn(std::string_view work_path, std::string_view node_text)
    : journal_(JournalName(work_path, node_text)),
      node_history_(NodeHistoryName(work_path, node_text)) {
  held_ = RetryOnLock([&] { return TakeTurn(node_history_); });
  SettleNodeHistory(journal_, node_history_);
}

void NodeTurn::Release() {
  if (held_.is_open()) held_.Close();
}

}  // namespace pel
