#pragma once
// The end-to-end tests' host (kinlume-test-host): the program's own application with these
// hooks, each of which does nothing unless its environment variable is set:
//   KINLUME_TEST_OPEN_LOG      links for the desktop are written to a file (opener_capture.hpp)
//   KINLUME_TEST_BENCH         the benchmarks' round trip and stand-in service (bench_hooks.hpp)
//   KINLUME_TEST_UPDATER_SECTION, _CA_FILE, _STALL_SECONDS, _LAUNCH_LOG
//                              the updater pointed at local servers (updater_test_settings.hpp)
//   KINLUME_TEST_DRIVER        the loopback control socket on the window (test_driver.hpp)
#include "app/hooks.hpp"

namespace kinlume::app::testing {

Hooks test_hooks();

}  // namespace kinlume::app::testing
