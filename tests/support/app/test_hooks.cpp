/*
 * Bundles the tests' separate hooks into one value for the application; the window hook alone adds
 * logic, turning a started driver into its stop function.
 */
#include "support/app/test_hooks.hpp"

#include <memory>

#include "support/app/bench_hooks.hpp"
#include "support/app/opener_capture.hpp"
#include "support/app/test_driver.hpp"
#include "support/app/updater_test_settings.hpp"

namespace kinlume::app::testing {

Hooks test_hooks() {
  return Hooks{
      .wrap_launcher = capture_opened_urls,
      .adjust_web_view = add_bench_hooks,
      .adjust_updater = adjust_updater,
      .on_window = [](platform::Platform& platform,
                      platform::Window& window) -> std::function<void()> {
        auto driver = start_driver(platform, window);
        // Without this check the returned function would call stop() through a null pointer.
        if (!driver) return nullptr;
        // The captured shared_ptr keeps the driver alive as long as this function exists.
        return [driver] { driver->stop(); };
      },
  };
}

}  // namespace kinlume::app::testing
