#pragma once
// What the window and web view services share: commands that read or act on the window
// named by the optional `label` argument. Only the one window exists; another label, or
// a command before the window exists, is "{service} not found: {label}".
#include <functional>
#include <memory>
#include <string>

#include "host/services/command_table.hpp"
#include "platform/window.hpp"

namespace kinlume::services {

// The window is created after the bridge (its web view needs the bridge's scripts), so
// the services look it up when a command arrives; nullptr until it exists.
using WindowLookup = std::function<platform::Window*()>;

class WindowCommands : public CommandTable {
 protected:
  WindowCommands(std::string name, WindowLookup lookup);
  // A command whose answer is `read` of the named window.
  void query(std::string command, std::function<json(platform::Window&)> read);

 private:
  std::shared_ptr<const WindowLookup> lookup_;
};

}  // namespace kinlume::services
