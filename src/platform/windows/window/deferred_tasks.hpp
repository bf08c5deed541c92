#pragma once
// Work for after the WebView2 event being handled has returned, on the same thread, from
// its message loop. The runtime does not expect its event handlers to run a nested loop (a
// dialog) or to replace the web view that raises them; what the host decides about a new
// window or a lost renderer runs from here instead.
#include <windows.h>

#include <deque>
#include <functional>

namespace kinlume::platform::windows {

class DeferredTasks {
 public:
  DeferredTasks();
  // Tasks not yet run are dropped.
  ~DeferredTasks();
  DeferredTasks(const DeferredTasks&) = delete;
  DeferredTasks& operator=(const DeferredTasks&) = delete;

  void post(std::function<void()> task);

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void run_next();

  HWND window_ = nullptr;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace kinlume::platform::windows
