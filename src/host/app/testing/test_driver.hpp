#pragma once
// Test builds only: a loopback control socket through which end-to-end tests drive and
// read the page as a parent would (evaluate a script, take a screenshot). The release
// executable is built without this file.
#include "platform/platform.hpp"

namespace kinlume::app::testing {

// Listens on the Unix socket named by KINLUME_TEST_DRIVER, if set. Requests are lines of
// JSON: {"eval": "<async function body>"} or {"screenshot": "<png path>"}; each is
// answered by one line {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
void start_driver(platform::Platform& platform, platform::Window& window);

}  // namespace kinlume::app::testing
