/*
 * Runs posted jobs one at a time on a single thread, which takes them from the queue in order.
 * Posters, the worker and those who drain share one mutex and one condition variable, hence
 * notify_all: a single wake could reach a waiter that cannot go on yet.
 */
#include "files/errands.h"

#include <signal.h>

#include <utility>

namespace pel {

Errands::~Errands() {
  if (!thread_.joinable()) return;
  Drain();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Errands::Post(std::function<void()> errand) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) thread_ = StartQuietThread([this] { Work(); });
  changed_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(std::move(errand));
  lock.unlock();
  changed_.notify_all();
}

void Errands::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.empty() && !running_; });
}

void Errands::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
    if (waiting_.empty()) return;
    std::function<void()> errand = std::move(waiting_.front());
    waiting_.pop_front();
    // Set under the same lock as the pop, so Drain cannot take an empty queue for finished work.
    running_ = true;
    lock.unlock();
    changed_.notify_all();  // room for one more
    errand();
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

std::jthread StartQuietThread(std::function<void()> work) {
  sigset_t all, before;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so signals are blocked before it starts and restored
  // here after.
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::jthread thread(std::move(work));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace pel
