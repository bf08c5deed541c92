#pragma once
// Test builds only: a loopback control socket through which end-to-end tests drive and
// read the page as a parent would (evaluate a script, take a screenshot). The release
// executable is built without this file.
#include <memory>

#include "platform/window.hpp"

namespace kinlume::app::testing {

// The listening driver. Its thread refers to the platform and the window until stop(),
// which the application calls when the loop has ended, before it tears them down; from
// then on every request is answered with an error.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual void stop() = 0;
};

// Listens on the Unix socket named by KINLUME_TEST_DRIVER, if set (none otherwise).
// Requests are lines of JSON: {"eval": "<async function body>"} or {"screenshot": "<png
// path>"}; each is answered by one line {"ok": true, "value": ...} or {"ok": false,
// "error": "..."}.
std::shared_ptr<Driver> start_driver(platform::Platform& platform, platform::Window& window);

}  // namespace kinlume::app::testing
