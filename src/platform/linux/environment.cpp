// The process environment.
#include <cstdlib>

#include "platform/process.hpp"

namespace kinlume::platform {

// Reads and writes the process's own environment variables; setting one replaces any value it had.
void set_environment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::optional<std::string> get_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Only an unset variable gives nullopt; one set to nothing gives an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> system_folder() { return std::nullopt; }

}  // namespace kinlume::platform
