// Errands: small jobs a copy leaves behind that must be done but that no one
// waits for (starting the writeback of what was just written, letting go of
// a mapping of the old file and its cached pages), done in the order posted
// by a thread of their own, so that the threads that read and write the copy
// never stop for them.
//
// An errand raises nothing: what it does is best done, never required. What
// it uses (a descriptor, a mapping) must stay as it is until Drain returns
// or the Errands are destroyed. At most kMostWaiting errands wait at a time:
// Post waits for room, so that errands never pile up (each may hold a
// mapping). Signals go to the other threads, never to the errands'.
#ifndef PEL_FILES_ERRANDS_H_
#define PEL_FILES_ERRANDS_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pel {

class Errands {
 public:
  static constexpr size_t kMostWaiting = 8;

  Errands() = default;
  // Drains, then stops the thread.
  ~Errands();
  Errands(const Errands&) = delete;
  Errands& operator=(const Errands&) = delete;

  // Queues `errand`; the thread starts with the first one. Any thread may post.
  void Post(std::function<void()> errand);
  // Waits until every errand posted so far is done.
  void Drain();

 private:
  void Work();

  std::jthread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> waiting_;
  bool running_ = false;  // an errand is being done
  bool stopping_ = false;
};

// A thread that blocks every signal it may (handlers run on the program's
// own threads), running `work`; joined when it goes.
std::jthread StartQuietThread(std::function<void()> work);

}  // namespace pel

#endif  // PEL_FILES_ERRANDS_H_
