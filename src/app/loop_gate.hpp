#pragma once
// The way from other threads (and from objects that may outlive the loop) to the main
// thread and its window. Closed when the loop has ended: from then on posts are dropped,
// since nothing is left to receive them. It also orders an installer hand-over against
// the program's end.
#include <functional>
#include <mutex>
#include <utility>

#include "platform/window.hpp"

namespace kinlume::app {

class LoopGate {
 public:
  explicit LoopGate(platform::Platform& platform) : platform_(&platform) {}

  // Thread-safe.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (platform_ != nullptr) platform_->post(std::move(task));
  }
  // Thread-safe: ends the loop with `code` from the main thread.
  void quit(int code) {
    std::lock_guard lock(mutex_);
    if (platform_ == nullptr) return;
    platform::Platform* platform = platform_;
    platform_->post([platform, code] { platform->quit(code); });
  }
  // Thread-safe: runs `start` unless the program has begun to end. The end waits, under
  // the same lock, for a hand-over that got in first, and the window goes only after it:
  // an installer starts while the window is still there, or never.
  bool hand_over(const std::function<void()>& start) {
    std::lock_guard lock(ending_mutex_);
    if (ending_) return false;
    start();
    return true;
  }
  // Main thread: the program begins to end (its last window is closing, or the loop ended).
  void begin_ending() {
    std::lock_guard lock(ending_mutex_);
    ending_ = true;
  }
  // Main thread only, like the window itself.
  void set_window(platform::Window* window) { window_ = window; }
  platform::Window* window() const { return window_; }
  void close() {
    begin_ending();
    std::lock_guard lock(mutex_);
    platform_ = nullptr;
    window_ = nullptr;
  }

 private:
  std::mutex mutex_;
  // Apart from the posts' lock: a hand-over's clean-up may post to the main thread.
  std::mutex ending_mutex_;
  bool ending_ = false;
  platform::Platform* platform_;
  platform::Window* window_ = nullptr;
};

}  // namespace kinlume::app
