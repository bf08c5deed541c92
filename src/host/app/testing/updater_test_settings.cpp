#include "host/app/testing/updater_test_settings.hpp"

#include <chrono>
#include <cstdlib>

namespace kinlume::app::testing {
namespace {

const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

void apply_updater_test_settings(update::UpdaterContext& context, std::string& section) {
  if (const char* s = variable("KINLUME_TEST_UPDATER_SECTION")) section = s;
  if (const char* ca = variable("KINLUME_TEST_CA_FILE")) context.extra_ca_file = ca;
  // A short no-progress limit, so that a test of a silent server needs no minute.
  if (const char* stall = variable("KINLUME_TEST_STALL_SECONDS")) {
    context.limits.stall = std::chrono::seconds(std::atoi(stall));
  }
}

}  // namespace kinlume::app::testing
