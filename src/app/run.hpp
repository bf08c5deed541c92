#pragma once
#include <string>
#include <vector>

namespace kinlume::app {

// Builds the host, runs the event loop and returns the process exit code.
int run(const std::vector<std::string>& args);

}  // namespace kinlume::app
