#pragma once
// Test builds only: the environment through which tests point the update service at local
// servers. The test host and the update driver read it alike, so a test configures both
// the same way.
#include <string>

#include "update/service/updater_context.hpp"

namespace kinlume::app::testing {

// KINLUME_TEST_UPDATER_SECTION replaces the "updater" section, KINLUME_TEST_CA_FILE adds a
// trust anchor (a PEM file), KINLUME_TEST_STALL_SECONDS shortens the no-progress limit.
// Unset or empty variables change nothing.
void apply_updater_test_settings(update::UpdaterContext& context, std::string& section);

// apply_updater_test_settings, and KINLUME_TEST_LAUNCH_LOG records the installer hand-over
// (program and parameters as JSON) instead of starting it. The test host's hook.
void adjust_updater(update::UpdaterContext& context, std::string& section);

}  // namespace kinlume::app::testing
