#include "support/app/updater_test_settings.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/command_line.hpp"
#include "platform/process.hpp"

namespace kinlume::app::testing {
namespace {

using nlohmann::json;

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

void adjust_updater(update::UpdaterContext& context, std::string& section) {
  apply_updater_test_settings(context, section);
  if (const char* log = std::getenv("KINLUME_TEST_LAUNCH_LOG"); log != nullptr && *log != '\0') {
    std::string path = log;
    // When it was started, on the system's monotonic clock (steady_clock here), so a test
    // can tell an installer started after the window had gone from one started before.
    auto now = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
    // The parameter text as the installer gets it, and the arguments its runtime reads
    // from it.
    context.launcher = [path, now](const std::string& program, const std::string& parameters) {
      std::ofstream(path) << json{{"program", program},
                                  {"parameters", parameters},
                                  {"args", platform::split_windows_command_line(parameters)},
                                  {"steady_ns", now()}}
                                 .dump();
      return Result<void>{};
    };
    context.launch_then = [path, now](const platform::Command& installer,
                                      const platform::Command& then) {
      std::ofstream(path) << json{{"program", installer.program},
                                  {"args", installer.args},
                                  {"then", {{"program", then.program}, {"args", then.args}}},
                                  {"steady_ns", now()}}
                                 .dump();
      return Result<void>{};
    };
    // The capturing launcher starts neither pkexec nor apt-get, so a machine without
    // them (pkexec is no build dependency) can still show what would be started.
    context.program_present = [](const std::string&) { return true; };
  }
}

}  // namespace kinlume::app::testing
