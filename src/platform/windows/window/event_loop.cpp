// The Windows event loop and the program's windows: a single-threaded COM apartment with
// OLE (drag and drop) on the main thread, per-monitor DPI awareness, the message loop, and
// work from other threads handed in through a message-only window.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window.hpp"
#include "platform/windows/com/com_apartment.hpp"
#include "platform/windows/window/web_window.hpp"

namespace kinlume::platform {
namespace {

constexpr wchar_t kTaskWindowClass[] = L"KinlumeTasks";
constexpr UINT kRunTasks = WM_APP + 1;

class WinPlatform final : public Platform {
 public:
  explicit WinPlatform(windows::ComApartment apartment) : apartment_(std::move(apartment)) {}

  // The windows and the task window go before the apartment is left (apartment_ is the
  // first member, so the last to go).
  ~WinPlatform() override {
    windows_.clear();
    if (task_window_ != nullptr) DestroyWindow(task_window_);
  }

  Result<void> start() {
    task_window_ = CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, GetModuleHandleW(nullptr), this);
    if (task_window_ == nullptr) {
      return fail("failed to initialize the window system: no message window (error " +
                  std::to_string(GetLastError()) + ")");
    }
    return {};
  }

  Result<Window*> create_window(const WindowSettings& settings, WebViewSetup setup) override {
    // Closing the last window ends the loop with code 0, as closing the app does.
    auto window = windows::WebWindow::create(
        settings, std::move(setup),
        [this] {
          if (open_windows_ == 1) begin_ending();
        },
        [this] {
          if (--open_windows_ == 0) quit(0);
        },
        [this](const std::function<bool()>& done) { return pump_until(done); },
        [this](std::function<void()> task) { post(std::move(task)); });
    if (!window) return std::move(window).take_error();
    ++open_windows_;
    windows_.push_back(std::move(window).value());
    return windows_.back().get();
  }

  int run(std::function<void()> on_ready) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_front(std::move(on_ready));
    }
    PostMessageW(task_window_, kRunTasks, 0, 0);
    MSG message;
    while (!quitting_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Tasks posted from now on, or still waiting, never run: a task may refer to a
    // window that is going.
    {
      std::lock_guard lock(mutex_);
      loop_open_ = false;
      tasks_.clear();
    }
    begin_ending();
    windows_.clear();
    return exit_code_;
  }

  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (!loop_open_) return;
    tasks_.push_back(std::move(task));
    // One wake-up per batch: the window runs everything queued when it gets it.
    if (!wake_pending_ && task_window_ != nullptr) {
      wake_pending_ = true;
      PostMessageW(task_window_, kRunTasks, 0, 0);
    }
  }

  void quit(int code) override {
    if (quitting_) return;
    quitting_ = true;
    exit_code_ = code;
    PostQuitMessage(code);
  }

  void on_ending(std::function<void()> hook) override { ending_hook_ = std::move(hook); }

  static LRESULT CALLBACK task_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WinPlatform*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == kRunTasks && self != nullptr) {
      self->run_tasks();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

 private:
  void begin_ending() {
    auto hook = std::move(ending_hook_);
    ending_hook_ = nullptr;
    if (hook) hook();
  }

  void run_tasks() {
    // While a window is being created the loop turns inside that creation: the tasks
    // wait for it to finish, as they would on a loop that was busy.
    if (creating_ > 0) return;
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      wake_pending_ = false;
      batch.swap(tasks_);
    }
    for (auto& task : batch) {
      {
        std::lock_guard lock(mutex_);
        if (!loop_open_ || quitting_) return;
      }
      task();
    }
  }

  // The nested loop of a window's creation. WM_QUIT ends it and is passed on to the
  // outer loop.
  bool pump_until(const std::function<bool()>& done) {
    ++creating_;
    bool quit_seen = false;
    int quit_code = 0;
    MSG message;
    while (!done()) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        quit_seen = true;
        quit_code = static_cast<int>(message.wParam);
        break;
      }
      if (got < 0) break;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    --creating_;
    if (quit_seen) PostQuitMessage(quit_code);
    {
      std::lock_guard lock(mutex_);
      if (!tasks_.empty()) {
        wake_pending_ = true;
        PostMessageW(task_window_, kRunTasks, 0, 0);
      }
    }
    return !quit_seen && done();
  }

  windows::ComApartment apartment_;
  HWND task_window_ = nullptr;
  std::vector<std::unique_ptr<windows::WebWindow>> windows_;
  int open_windows_ = 0;
  int exit_code_ = 0;
  bool quitting_ = false;
  std::function<void()> ending_hook_;
  int creating_ = 0;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_pending_ = false;
  bool loop_open_ = true;
};

bool register_task_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &WinPlatform::task_procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kTaskWindowClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

Result<std::unique_ptr<Platform>> Platform::create(std::string_view) {
  // Sizes are logical pixels scaled by each monitor's own DPI. The manifest declares no
  // awareness, so it is set here, before any window exists.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  // A single-threaded apartment with OLE: WebView2 requires the one, drag and drop the other.
  auto apartment = windows::ComApartment::with_ole();
  if (!apartment.entered()) {
    const HRESULT ole = apartment.result();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(ole));
    return fail(std::string("failed to initialize the window system: OLE could not start (") +
                hex + ")");
  }
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  auto platform = std::make_unique<WinPlatform>(std::move(apartment));
  if (!register_task_class() || !windows::register_window_class()) {
    return fail("failed to initialize the window system: the window classes could not be "
                "registered (error " + std::to_string(GetLastError()) + ")");
  }
  if (auto started = platform->start(); !started) return std::move(started).take_error();
  return std::unique_ptr<Platform>(std::move(platform));
}

}  // namespace kinlume::platform
