#include "host/services/webview.hpp"

namespace kinlume::services {

WebviewService::WebviewService(WindowLookup lookup) : CommandTable("webview") {
  auto shared = std::make_shared<WindowLookup>(std::move(lookup));

  auto query = [this, shared](std::string command, std::function<json(platform::Window&)> read) {
    answer_with(std::move(command), [shared, read](bridge::Invocation& inv) -> Result<json> {
      auto label = bridge::read_optional_arg<std::string>(inv, "label");
      if (!label) return std::move(label).take_error();
      platform::Window* window = (*shared)();
      if (window == nullptr || (label->has_value() && **label != window->label())) {
        return fail("webview not found: " + label->value_or("main"));
      }
      return read(*window);
    });
  };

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
