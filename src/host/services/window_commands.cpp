/*
 * Wraps handlers that take a window into commands. Each call looks the window up afresh, compares
 * the optional label with it, and then either runs the handler or fails with the service's name
 * and the label asked for.
 */
#include "host/services/window_commands.hpp"

#include <utility>

#include "host/config/app_config.hpp"

namespace kinlume::services {

WindowCommands::WindowCommands(std::string name, WindowLookup lookup)
    : CommandTable(std::move(name)),
      lookup_(std::make_shared<const WindowLookup>(std::move(lookup))) {}

void WindowCommands::query(std::string command, std::function<json(platform::Window&)> read) {
  // The closure owns its copies and shares the lookup, so it does not depend on `this`.
  answer_with(std::move(command),
              [lookup = lookup_, service = std::string(name()),
               read = std::move(read)](bridge::Invocation& inv) -> Result<json> {
                auto label = bridge::read_optional_arg<std::string>(inv, "label");
                if (!label) return std::move(label).take_error();
                platform::Window* window = (*lookup)();
                // The null test must come first, as the label is read from the window. An omitted
                // label matches whichever window was found.
                if (window == nullptr || (label->has_value() && **label != window->label())) {
                  return fail(service + " not found: " +
                              label->value_or(std::string(config::kMainWindow.label)));
                }
                return read(*window);
              });
}

}  // namespace kinlume::services
