// Errands: done in the order posted, on a thread that takes no signals, all
// of them by Drain or by the end; a poster waits while the queue is full.
#include "files/errands.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pel::test {
namespace {

TEST(Errands, DoneInOrderOnAThreadThatTakesNoSignals) {
  Errands errands;
  std::vector<int> done;  // touched by the errands' thread only, until Drain
  std::atomic<int> signals_let_in{0};
  for (int i = 0; i < 100; ++i) {
    errands.Post([&, i] {
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1}) {
        if (!sigismember(&mask, sig)) ++signals_let_in;
      }
      done.push_back(i);
    });
  }
  errands.Drain();
  ASSERT_EQ(done.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(done[static_cast<size_t>(i)], i);
  EXPECT_EQ(signals_let_in.load(), 0);
}

TEST(Errands, APosterWaitsWhileTheQueueIsFullAndTheEndDrains) {
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  std::atomic<bool> last_posted{false};
  {
    Errands errands;
    errands.Post([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++done;
    });
    // The first one holds the thread; these fill the queue behind it.
    for (size_t i = 0; i < Errands::kMostWaiting; ++i) errands.Post([&] { ++done; });
    std::thread poster([&] {
      errands.Post([&] { ++done; });
      last_posted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(last_posted) << "posted past a full queue";
    release = true;
    poster.join();
    EXPECT_TRUE(last_posted);
  }  // the end waits for every errand
  EXPECT_EQ(done.load(), static_cast<int>(Errands::kMostWaiting) + 2);
}

}  // namespace
}  // namespace pel::test
