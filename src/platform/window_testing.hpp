#pragma once
// What the tests and benchmarks ask of a window beyond what the program uses: running a
// script in its page and taking a picture of it. Every window the platform makes has it;
// the product reaches a window only through platform::Window.
#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/window.hpp"

namespace kinlume::platform {

class ScriptableWindow {
 public:
  virtual ~ScriptableWindow() = default;
  // Runs an async function body in the top frame and hands back its result as JSON
  // text (a returned promise is awaited). Main thread only.
  virtual void call_function(const std::string& body,
                             std::function<void(Result<std::string>)> done) = 0;
  // A PNG picture of the visible page.
  virtual void snapshot(std::function<void(Result<std::string>)> done) = 0;
};

// The testing face of a window the platform made; nullptr for any other window.
inline ScriptableWindow* scriptable(Window& window) {
  return dynamic_cast<ScriptableWindow*>(&window);
}

}  // namespace kinlume::platform
