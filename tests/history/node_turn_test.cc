// A node's turn: one run of a node at a time, other nodes free, and the
// calls an earlier run left brought into the node history on taking it.
#include "history/node_turn.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "history/history.h"
#include "history/journal.h"
#include "tests/support/support.h"

namespace pel::test {
namespace {

TEST(NodeTurn, OneRunOfANodeAtATime) {
  ScratchDir dir;
  const std::string work = dir.path() + "/";
  CallerRecord call;
  call.SetField(Field::kNode, "1");
  call.SetField(Field::kName, "ANN");
  JournalCall(JournalName(work, "1"), call, true);  // left by a run that ended

  NodeTurn first(work, "1");
  EXPECT_EQ(ReadFile(dir / "peltemp.1"), std::string(call.view()));
  // Without a handler to wait, the refusal is the error 70 a run waits on.
  EXPECT_EQ(ErrorNumberOf([&] { NodeTurn again(work, "1"); }), kErrPermissionDenied);
  EXPECT_EQ(ErrorNumberOf([&] { NodeTurn other(work, "2"); }), 0);
  first.Release();
  EXPECT_EQ(ErrorNumberOf([&] { NodeTurn again(work, "1"); }), 0);
  EXPECT_EQ(ReadFile(dir / "peltemp.1"), std::string(call.view())) << "brought in once";
}

}  // namespace
}  // namespace pel::test
