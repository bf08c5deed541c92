#pragma once
// Background work (network and file work of the updater). Results that touch the
// web view are posted back to the main thread by whoever submitted the task.
//
// Ending: close() stops taking work, then join_for() waits a bounded time for the tasks
// that are running. The owner cancels what runs (transfers watch a stop flag) in between.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kinlume {

class TaskPool {
 public:
  explicit TaskPool(unsigned threads = 4);
  // Closes and joins without a limit, unless join_for() has run.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Dropped (destroyed unrun) once the pool is closed.
  void submit(std::function<void()> task);

  // Stops taking work: tasks queued but not started are dropped, later submissions too.
  // Tasks that are running go on until they return.
  void close();

  // Closes, then waits up to `limit` for the running tasks to return and joins the worker
  // threads. False when some task still runs after the limit: the threads are left
  // running (detached), so the pool itself and whatever the task uses must then stay
  // alive until the process ends.
  bool join_for(std::chrono::milliseconds limit);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  unsigned running_ = 0;  // worker threads that have not returned from work()
  std::vector<std::thread> threads_;
};

}  // namespace kinlume
