#pragma once
// What the page may not do in its WebView2 web view: the window keeps to the application's
// own page. Top-level navigations off the application origin (a location change, a form, a
// redirect, a meta refresh) are cancelled; new-window requests never create a web view and
// their address goes to the host; downloads are cancelled; permission requests (camera,
// microphone, location, notifications, clipboard reading, MIDI, ...) are denied without a
// prompt; external protocol launches are cancelled (the page's links reach the desktop
// through the host's link service, under its rules). Frames keep their own navigations.
#include <WebView2.h>

#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/windows/com/com_handler.hpp"

namespace kinlume::platform::windows {

// Registers the handlers on `view`, before its first navigation. `on_new_window` runs
// with each new window's address after the runtime's event has returned.
Result<void> limit_page(const ComPtr<ICoreWebView2>& view, const std::string& app_origin,
                        std::function<void(std::string url)> on_new_window);

}  // namespace kinlume::platform::windows
