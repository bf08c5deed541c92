/*
 * When the environment names a log file, replaces the launcher's open function with one that
 * appends each target to it.
 */
#include "support/app/opener_capture.hpp"

#include <fstream>
#include <string>

#include "platform/process.hpp"

namespace kinlume::app::testing {

void capture_opened_urls(services::OpenerLauncher& launcher) {
  auto log = platform::get_environment("KINLUME_TEST_OPEN_LOG");
  if (!log || log->empty()) return;
  launcher.open = [path = *log](const std::string& target,
                                const std::optional<std::string>&) -> Result<void> {
    std::ofstream out(path, std::ios::app);
    out << target << '\n';
    // A file that could not be opened is reported here too.
    if (!out) return fail("could not write " + path);
    return {};
  };
}

}  // namespace kinlume::app::testing
