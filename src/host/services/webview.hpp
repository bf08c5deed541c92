#pragma once
// The web view service: the one web view fills the client area of the window `main`.
#include "host/services/window_commands.hpp"

namespace kinlume::services {

class WebviewService : public WindowCommands {
 public:
  explicit WebviewService(WindowLookup window);
};

}  // namespace kinlume::services
