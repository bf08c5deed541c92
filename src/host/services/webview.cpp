#include "host/services/webview.hpp"

#include <utility>

namespace kinlume::services {

WebviewService::WebviewService(WindowLookup lookup) : WindowCommands("webview", std::move(lookup)) {
  query("get_all_webviews", [](platform::Window& w) {
    return json::array({{{"label", w.label()}, {"windowLabel", w.label()}}});
  });
  query("webview_size", [](platform::Window& w) {
    auto size = w.inner_size();
    return json{{"width", size.width}, {"height", size.height}};
  });
  // Relative to the window's client area, which the web view fills.
  query("webview_position", [](platform::Window&) { return json{{"x", 0}, {"y", 0}}; });
}

}  // namespace kinlume::services
