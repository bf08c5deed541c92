#pragma once
// The resources service: `close` releases an object the page holds by handle.
#include "host/services/command_table.hpp"

namespace kinlume::services {

class ResourcesService : public CommandTable {
 public:
  ResourcesService();
};

}  // namespace kinlume::services
