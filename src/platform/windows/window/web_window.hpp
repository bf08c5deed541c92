#pragma once
// Windows layer internals: one top-level window filled by its WebView2 web view.
#include <functional>
#include <memory>

#include "platform/window.hpp"
#include "platform/window_testing.hpp"
#include "platform/windows/webview/web_view.hpp"

namespace kinlume::platform::windows {

// The class of the program's windows.
inline constexpr wchar_t kWindowClass[] = L"KinlumeWindow";
// Registers the window class once per process; false when it cannot be.
bool register_window_class();

class WebWindow : public Window, public ScriptableWindow {
 public:
  // Builds the window and its web view and starts loading the page. `on_closing` runs
  // when the user or the system asks the window to close, before it starts to go;
  // `on_closed` when it is destroyed by the user or the system (not by the destructor).
  static Result<std::unique_ptr<WebWindow>> create(const WindowSettings& settings,
                                                   WebViewSetup setup,
                                                   std::function<void()> on_closing,
                                                   std::function<void()> on_closed,
                                                   const Pump& pump, Post post);
};

}  // namespace kinlume::platform::windows
