#pragma once
// A new window the page asks for never becomes a web view: a web, mail or telephone
// address goes to the desktop by the link-opening service's own rule, anything else is
// dropped with one line.
#include <functional>
#include <string>

#include "host/services/opener.hpp"

namespace kinlume::app {

// The main window's new-window callback, opening through `launcher`.
std::function<void(const std::string&)> new_windows_outside(services::OpenerLauncher launcher);

}  // namespace kinlume::app
