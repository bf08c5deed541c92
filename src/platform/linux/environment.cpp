// The process environment.
#include <cstdlib>

#include "platform/platform.hpp"

namespace kinlume::platform {

void set_environment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace kinlume::platform
