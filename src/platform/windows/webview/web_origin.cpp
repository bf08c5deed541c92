// The host's own origins on Windows: plain http on a ".localhost" host. WebView2 hands
// every request under it to the host's web-resource-requested filter and never resolves
// the name; a custom scheme would need registering per environment and gets no local
// storage guarantees across runtime versions.
#include "platform/windows/webview/web_origin.hpp"

#include "platform/window.hpp"

namespace kinlume::platform {

std::string web_origin(std::string_view name) {
  std::string origin = "http://";
  origin += name;
  origin += ".localhost";
  return origin;
}

namespace windows {

bool under_origin(std::string_view url, std::string_view origin) {
  if (!url.starts_with(origin)) return false;
  return url.size() == origin.size() || url[origin.size()] == '/';
}

}  // namespace windows
}  // namespace kinlume::platform
