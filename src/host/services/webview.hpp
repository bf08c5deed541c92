#pragma once
// The web view service: the one web view fills the client area of the window `main`.
#include "host/services/command_table.hpp"
#include "host/services/window.hpp"

namespace kinlume::services {

class WebviewService : public CommandTable {
 public:
  explicit WebviewService(WindowLookup window);
};

}  // namespace kinlume::services
