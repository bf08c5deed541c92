#include "base/task_pool.hpp"

#include <utility>

namespace kinlume {

TaskPool::TaskPool(unsigned threads) {
  running_ = threads;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  close();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void TaskPool::submit(std::function<void()> task) {
  std::function<void()> refused;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      refused = std::move(task);
    } else {
      queue_.push_back(std::move(task));
    }
  }
  // A refused task is destroyed at the end of this function, outside the lock: what it
  // holds may take locks of its own when released.
  if (!refused) wake_.notify_one();
}

void TaskPool::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
}

bool TaskPool::join_for(std::chrono::milliseconds limit) {
  close();
  bool all_returned = false;
  {
    std::unique_lock lock(mutex_);
    all_returned = idle_.wait_for(lock, limit, [this] { return running_ == 0; });
  }
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    if (all_returned) {
      t.join();
    } else {
      t.detach();
    }
  }
  return all_returned;
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) {
        // Only this thread's own exit is left; notified under the lock, since the owner
        // may return from join_for() and destroy the pool as soon as it sees zero.
        if (--running_ == 0) idle_.notify_all();
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace kinlume
