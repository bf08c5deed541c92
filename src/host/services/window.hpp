#pragma once
// The window and web view services: read-outs of the one window `main` and the few
// actions that are cheap and safe. Commands of the permission set that are not offered
// here are answered "Command {cmd} not found" by the bridge.
#include "host/services/window_commands.hpp"

namespace kinlume::services {

class WindowService : public WindowCommands {
 public:
  explicit WindowService(WindowLookup window);
};

}  // namespace kinlume::services
