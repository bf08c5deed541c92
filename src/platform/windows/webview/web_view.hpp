#pragma once
// The WebView2 web view that fills a window: environment, controller, settings, the
// host's origins answered in process, the document-start scripts and the bridge's
// message transport.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/window.hpp"

namespace kinlume::platform::windows {

// Runs the thread's messages until `done` holds (WebView2 completes its creation steps
// through the message loop). False when the loop was asked to end meanwhile.
using Pump = std::function<bool(const std::function<bool()>& done)>;
// Runs a task on this thread from the event loop, later (the platform's own queue).
using Post = std::function<void(std::function<void()> task)>;

class WebView {
 public:
  virtual ~WebView() = default;
  // Creates the web view inside `parent` (steps 1 to 6: environment, controller, settings,
  // origins and scripts, drops, navigation). Without a runtime for this user it shows the
  // missing-runtime notice first. The error text is what the window's creation fails with.
  static Result<std::unique_ptr<WebView>> create(HWND parent, const std::string& window_label,
                                                 WebViewSetup setup, const Pump& pump,
                                                 Post post);

  // The web view takes the whole of `bounds` (the parent's client area).
  virtual void fit(const RECT& bounds) = 0;
  virtual void parent_moved() = 0;
  virtual void call_function(const std::string& body,
                             std::function<void(Result<std::string>)> done) = 0;
  virtual void snapshot(std::function<void(Result<std::string>)> done) = 0;
  // Ends the browser side; every later call fails or does nothing.
  virtual void close() = 0;
};

// "WebView2 error: " and what the code means.
std::string webview2_error(HRESULT code);

}  // namespace kinlume::platform::windows
