#pragma once
// The window and web view services: read-outs of the one window `main` and the few
// actions that are cheap and safe. Commands of the permission set that are not offered
// here are answered "Command {cmd} not found" by the bridge.
#include <functional>

#include "host/services/command_table.hpp"
#include "platform/platform.hpp"

namespace kinlume::services {

// The window is created after the bridge (its web view needs the bridge's scripts), so
// the services look it up when a command arrives; nullptr until it exists.
using WindowLookup = std::function<platform::Window*()>;

class WindowService : public CommandTable {
 public:
  explicit WindowService(WindowLookup window);
};

}  // namespace kinlume::services
