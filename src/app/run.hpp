#pragma once
#include <string>
#include <vector>

#include "app/hooks.hpp"

namespace kinlume::app {

// Builds the host with what `hooks` adds (the program itself passes none), runs the event
// loop and returns the process exit code.
int run(const std::vector<std::string>& args, Hooks hooks = {});

}  // namespace kinlume::app
