/*
 * Hands each address a page wants in a new window to the launcher, reporting refusals.
 */
#include "app/new_windows.hpp"

#include <iostream>
#include <optional>
#include <utility>

namespace kinlume::app {

std::function<void(const std::string&)> new_windows_outside(services::OpenerLauncher launcher) {
  // Moved into the closure, so the callback keeps its own launcher.
  return [launcher = std::move(launcher)](const std::string& url) {
    auto opened = services::open_url_outside(launcher, url, std::nullopt);
    if (!opened) std::cerr << "kinlume: new window refused: " << opened.error() << std::endl;
  };
}

}  // namespace kinlume::app
