// The host's own origins on Windows: plain http on a ".localhost" host. WebView2 hands
// every request under it to the host's web-resource-requested filter and never resolves
// the name; a custom scheme would need registering per environment and gets no local
// storage guarantees across runtime versions.
#include "platform/platform.hpp"

namespace kinlume::platform {

std::string web_origin(std::string_view name) {
  std::string origin = "http://";
  origin += name;
  origin += ".localhost";
  return origin;
}

}  // namespace kinlume::platform
