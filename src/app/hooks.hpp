#pragma once
// What an entry point may add around the application's own wiring. The program's `main`
// passes none; the end-to-end tests' host passes its own, so that the program the tests
// drive is this one, built once, with nothing of the tests inside it. Every hook is
// optional and runs on the main thread.
#include <functional>
#include <string>

#include "host/services/opener.hpp"
#include "platform/window.hpp"
#include "update/service/updater_context.hpp"

namespace kinlume::bridge {
class Bridge;
}

namespace kinlume::app {

struct Hooks {
  // The way links reach the desktop, before any service or window is given it.
  std::function<void(services::OpenerLauncher&)> wrap_launcher;
  // The main window's web view set-up, complete, just before the window is created.
  std::function<void(bridge::Bridge&, platform::WebViewSetup&)> adjust_web_view;
  // The updater's context and its configuration section, before the update service reads them.
  std::function<void(update::UpdaterContext&, std::string&)> adjust_updater;
  // Once the main window exists. What it returns runs when the loop has ended, before the
  // window and the platform are torn down; after it nothing may use them.
  std::function<std::function<void()>(platform::Platform&, platform::Window&)> on_window;
};

}  // namespace kinlume::app
