#include "platform/windows/window/deferred_tasks.hpp"

#include <utility>

namespace kinlume::platform::windows {
namespace {

constexpr wchar_t kClass[] = L"KinlumeDeferredTasks";
constexpr UINT kRunNext = WM_APP + 2;

}  // namespace

DeferredTasks::DeferredTasks() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &DeferredTasks::procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassExW(&wc);  // fails harmlessly once the class exists
  window_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, this);
}

DeferredTasks::~DeferredTasks() {
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void DeferredTasks::post(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  // Without its window (the system refused one) the task runs at once rather than never.
  if (window_ == nullptr || !PostMessageW(window_, kRunNext, 0, 0)) run_next();
}

void DeferredTasks::run_next() {
  if (tasks_.empty()) return;
  auto task = std::move(tasks_.front());
  tasks_.pop_front();
  task();
}

LRESULT CALLBACK DeferredTasks::procedure(HWND hwnd, UINT message, WPARAM wparam,
                                          LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<DeferredTasks*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == kRunNext && self != nullptr) {
    // The task may end the owner of this object: nothing of it is used afterwards.
    self->run_next();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace kinlume::platform::windows
