#pragma once
// Linux layer internals: one top-level GTK window filled by its web view.
#include <functional>
#include <memory>

#include "platform/window.hpp"
#include "platform/window_testing.hpp"

namespace kinlume::platform {

class WebWindow : public Window, public ScriptableWindow {
 public:
  // Builds the window and its web view and starts loading the page. `on_closing` runs
  // when the user or the window manager asks the window to close, before it starts to go;
  // `on_closed` when it has been destroyed.
  static Result<std::unique_ptr<WebWindow>> create(const WindowSettings& settings,
                                                   WebViewSetup setup,
                                                   std::function<void()> on_closing,
                                                   std::function<void()> on_closed);
};

}  // namespace kinlume::platform
