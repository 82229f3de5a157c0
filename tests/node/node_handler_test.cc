// What the two node programs' handlers share: the waits for another node
// and the error-log lines.
#include "node/node_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/support.h"
#include "text/datetime.h"

namespace pel {
namespace {

TEST(NodeHandler, ErrorLogLines) {
  const LocalTime t = ParseLocalTime("1994-03-12T09:15:02").value();
  EXPECT_EQ(ErrorLogTimeLine(53, t), "09:15:02   On 03-12-1994    Error:  53 \r\n");
  // Only errors of the file system itself say why in the log.
  EXPECT_EQ(ErrorLogReasonLine(PelError(53, "No such file or directory", "/srv/bbs/x")), "");
  EXPECT_EQ(ErrorLogReasonLine(PelError(73, "NFS mounted with nolock\x1b", "/srv/bbs/peltemp.all")),
            "/srv/bbs/peltemp.all: NFS mounted with nolock?\r\n");
}

// A holder that lets go at once, or never.
class StubHolder : public HolderWait {
 public:
  explicit StubHolder(bool lets_go) : lets_go_(lets_go) {}
  bool AwaitRelease(int ms) const override {
    if (!lets_go_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return lets_go_;
  }

 private:
  bool lets_go_;
};

PelError RefusalWith(bool lets_go) {
  PelError refusal(kErrPermissionDenied, "held by another program", "/srv/bbs/peltemp.all");
  refusal.set_holder_wait(std::make_shared<StubHolder>(lets_go));
  return refusal;
}

// A release ends the wait at once; refusals of the operation after it go on
// with the same wait, uncounted, until its PEL_WAIT_MS are over: the count
// grows per wait of the full length, as with a fixed wait.
TEST(NodeHandler, ARefusalIsCountedPerWaitOfTheFullLength) {
  test::ScopedSettings wait([](Settings& s) { s.lock_wait_ms = 300; });
  auto console = Console::ForKeys("pellog", "");
  NodeRunState state;
  const auto start = std::chrono::steady_clock::now();
  WaitForOtherNode(*console, state, RefusalWith(true), "waiting");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  for (int again = 0; again < 5; ++again) {
    EXPECT_TRUE(ContinueWaitForOtherNode(*console, RefusalWith(true)));
  }
  EXPECT_EQ(state.wait_count, 1);
  // A refusal with nothing to wait on waits out the rest by the time.
  EXPECT_TRUE(ContinueWaitForOtherNode(*console, PelError(kErrPermissionDenied)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(295));
  EXPECT_FALSE(ContinueWaitForOtherNode(*console, RefusalWith(true)));
  WaitForOtherNode(*console, state, RefusalWith(false), "waiting");  // runs its length
  EXPECT_FALSE(ContinueWaitForOtherNode(*console, RefusalWith(true)));
  EXPECT_EQ(state.wait_count, 2);
  EXPECT_EQ(console->screen().RowText(16).substr(0, 3), " 2 ");
}

}  // namespace
}  // namespace pel
