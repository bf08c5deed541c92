#include "app/testing/updater_test_settings.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/process.hpp"

namespace kinlume::app::testing {
namespace {

// As UTF-8 (on Windows the C runtime's getenv gives the ANSI code page); unset or empty
// is none.
std::optional<std::string> variable(const char* name) {
  auto value = platform::get_environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

void apply_updater_test_settings(update::UpdaterContext& context, std::string& section) {
  if (auto s = variable("KINLUME_TEST_UPDATER_SECTION")) section = *s;
  if (auto ca = variable("KINLUME_TEST_CA_FILE")) context.extra_ca_file = *ca;
  // A short no-progress limit, so that a test of a silent server needs no minute.
  if (auto stall = variable("KINLUME_TEST_STALL_SECONDS")) {
    context.limits.stall = std::chrono::seconds(std::atoi(stall->c_str()));
  }
}

}  // namespace kinlume::app::testing
