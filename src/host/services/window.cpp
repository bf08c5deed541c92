/*
 * Registers the window commands through the shared `query` helper, which finds the window and
 * checks the label before a handler here runs. Handlers therefore receive an existing window and
 * only turn its state into JSON. Some answers come from the window itself, others from the
 * configuration or from constants, and the two commands that act on the window answer null.
 */
#include "host/services/window.hpp"

#include <utility>

#include "host/config/app_config.hpp"

namespace kinlume::services {

namespace {

// The nested pairs with string keys make a JSON object, not an array of arrays.
json size_json(platform::Size size) { return {{"width", size.width}, {"height", size.height}}; }
json position_json(platform::Position p) { return {{"x", p.x}, {"y", p.y}}; }

}  // namespace

WindowService::WindowService(WindowLookup lookup) : WindowCommands("window", std::move(lookup)) {
  query("title", [](platform::Window& w) { return json(w.title()); });
  query("inner_size", [](platform::Window& w) { return size_json(w.inner_size()); });
  query("outer_size", [](platform::Window& w) { return size_json(w.outer_size()); });
  query("inner_position", [](platform::Window& w) { return position_json(w.inner_position()); });
  query("outer_position", [](platform::Window& w) { return position_json(w.outer_position()); });
  query("scale_factor", [](platform::Window& w) { return json(w.scale_factor()); });
  query("is_maximized", [](platform::Window& w) { return json(w.is_maximized()); });
  query("is_minimized", [](platform::Window& w) { return json(w.is_minimized()); });
  query("is_fullscreen", [](platform::Window& w) { return json(w.is_fullscreen()); });
  query("is_focused", [](platform::Window& w) { return json(w.is_focused()); });
  query("is_visible", [](platform::Window& w) { return json(w.is_visible()); });
  query("is_decorated", [](platform::Window& w) { return json(w.is_decorated()); });
  query("is_resizable", [](platform::Window& w) { return json(w.is_resizable()); });
  // Fixed by the configuration of the window.
  query("is_maximizable", [](platform::Window&) { return json(config::kMainWindow.maximizable); });
  query("is_minimizable", [](platform::Window&) { return json(config::kMainWindow.minimizable); });
  query("is_closable", [](platform::Window&) { return json(config::kMainWindow.closable); });
  // A constant answer, as is `is_enabled`; the window lookup still comes first, so both fail while
  // there is no window.
  query("is_always_on_top", [](platform::Window&) { return json(false); });
  query("is_enabled", [](platform::Window&) { return json(true); });
  // A list of one label, since a single window exists.
  query("get_all_windows", [](platform::Window& w) { return json::array({w.label()}); });
  query("internal_toggle_maximize", [](platform::Window& w) {
    // Both the configured flag and the window's current resizable state must allow it. Otherwise
    // nothing changes, and the caller still gets null, not an error.
    if (config::kMainWindow.maximizable && w.is_resizable()) w.toggle_maximize();
    return json(nullptr);
  });
  // Used by the window-drag script; not in the permission set, so refused before here.
  query("start_dragging", [](platform::Window& w) {
    w.start_drag();
    // `query` expects a JSON value from every handler, so an action with nothing to report returns
    // null.
    return json(nullptr);
  });
}

}  // namespace kinlume::services
