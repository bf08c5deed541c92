#pragma once
// Test builds only: with KINLUME_TEST_OPEN_LOG set, whatever would go to the desktop's
// handler is written to that file instead, one address a line, so that end-to-end tests
// can see which links left the window without anything being opened.
#include "host/services/opener.hpp"

namespace kinlume::app::testing {

void capture_opened_urls(services::OpenerLauncher& launcher);

}  // namespace kinlume::app::testing
