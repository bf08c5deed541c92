// The host's own origins on Linux: a URI scheme of their own, which WebKitGTK hands to the
// host for every request (registered as secure and CORS-enabled by the window).
#include "platform/window.hpp"

namespace kinlume::platform {

std::string web_origin(std::string_view name) {
  std::string origin(name);
  origin += "://localhost";
  return origin;
}

}  // namespace kinlume::platform
