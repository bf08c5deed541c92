// The bridge as the application sees it: its construction and services, the scripts it
// puts in the page, and the ways out to the page (answers, events). The way in is
// intake.cpp, the queue to the page outbox.cpp, large messages follow_up.cpp.
#include "host/bridge/bridge.hpp"

#include <utility>

#include "host/bridge/bridge_state.hpp"
#include "host/services/event.hpp"
#include "host/services/resources.hpp"

namespace kinlume::bridge {

namespace scripts {
// Embedded at build time from src/host/bridge/scripts/*.js.
extern const std::string_view k_bridge;
extern const std::string_view k_path_event;
extern const std::string_view k_window_drag;
extern const std::string_view k_open_links;
}  // namespace scripts

namespace {

// Each script runs only in a document of the application's own origin: the web view
// installs the scripts in every top document it shows, and a document of any other origin
// must not see the bridge, its key, or anything else of the host's. Nothing of the page has
// run at document start, and `location` cannot be redefined, so the test is the document's own.
std::string wrap_script(std::string_view function_expression, const json& config,
                        std::string_view app_origin) {
  std::string script = "if (location.origin === ";
  script.append(ascii_json(app_origin)).append(") (");
  script.append(function_expression).append("\n)(").append(ascii_json(config)).append(");\n");
  return script;
}

}  // namespace

std::string key_text(const Key& key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(key.size() * 2);
  for (std::uint8_t byte : key) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

std::string unprefixed_command_error(std::string_view command) {
  std::string text = "Unknown command \"";
  text.append(command).append(
      "\": the host answers only commands named plugin:<service>|<command>");
  return text;
}

std::string delivery_text(std::uint32_t id, const json& value) {
  return value_delivery(id, ascii_json(value));
}

void Bridge::State::call(std::uint32_t id, const json& value) {
  outbox->deliver(delivery_text(id, value));
}

void Bridge::State::send_envelope(std::uint32_t id, const json& envelope) {
  std::string text = ascii_json(envelope);
  if (text.size() <= options.large_message_threshold) {
    outbox->deliver(value_delivery(id, text));
    return;
  }
  outbox->deliver(fetch_delivery(id, held.hold(std::move(text))));
}

Bridge::Bridge(const Key& key, std::string app_origin, BridgeHooks hooks, BridgeOptions options)
    : state_(std::make_shared<State>()) {
  state_->key = key_text(key);
  state_->app_origin = std::move(app_origin);
  state_->outbox = std::make_shared<Outbox>(std::move(hooks.post_to_main));
  state_->options = std::move(options);
  std::weak_ptr<State> weak = state_;
  state_->events = std::make_shared<services::EventService>([weak](std::uint32_t id, json value) {
    if (auto state = weak.lock()) state->call(id, value);
  });
  add_service(state_->events);
  add_service(std::make_shared<services::ResourcesService>());
}

Bridge::~Bridge() {
  // The page's reply belongs to the web view, which is let go on this (the main) thread.
  state_->outbox->release_pull();
  // The state outlives the bridge while answers are on their way, and those answers'
  // responders and channels hold the state. Nothing can reach a service once the bridge
  // is gone, so they are let go here: a service that keeps a responder would otherwise
  // keep the state, and so itself, alive for ever.
  decltype(state_->services) services;
  {
    std::lock_guard lock(state_->services_mutex);
    services.swap(state_->services);
  }
}

void Bridge::add_service(std::shared_ptr<Service> service) {
  std::lock_guard lock(state_->services_mutex);
  std::string name(service->name());
  state_->services.insert_or_assign(std::move(name), std::move(service));
}

std::vector<std::string> Bridge::document_start_scripts() const {
  const BridgeOptions& options = state_->options;
  std::vector<std::string> scripts;
  const std::string& origin = state_->app_origin;
  scripts.push_back(wrap_script(scripts::k_bridge,
                                {{"key", state_->key},
                                 {"handler", options.message_handler},
                                 {"followUpOrigin", options.follow_up_origin}},
                                origin));
  scripts.push_back(wrap_script(
      scripts::k_path_event,
      {{"sep", options.path_separator}, {"delimiter", options.path_delimiter}}, origin));
  scripts.push_back(wrap_script(scripts::k_window_drag, json::object(), origin));
  if (options.open_links) {
    scripts.push_back(wrap_script(scripts::k_open_links, json::object(), origin));
  }
  return scripts;
}

const std::string& Bridge::message_handler() const { return state_->options.message_handler; }

platform::HttpResponse Bridge::serve_follow_up(const platform::SchemeRequest& request) {
  return bridge::serve_follow_up(state_->held, request, state_->app_origin,
                                 state_->options.follow_up_origin);
}

void Bridge::emit_event(std::string_view name, json payload) {
  state_->events->emit(name, payload);
}

void Bridge::emit_drag(const platform::DragEvent& event) {
  json position = {{"x", event.position.x}, {"y", event.position.y}};
  switch (event.kind) {
    case platform::DragKind::Enter:
      emit_event(kDragEnterEvent, {{"paths", event.paths}, {"position", position}});
      break;
    case platform::DragKind::Over:
      emit_event(kDragOverEvent, {{"position", position}});
      break;
    case platform::DragKind::Drop:
      emit_event(kDragDropEvent, {{"paths", event.paths}, {"position", position}});
      break;
    case platform::DragKind::Leave:
      emit_event(kDragLeaveEvent, nullptr);
      break;
  }
}

void Bridge::call_callback(std::uint32_t id, json value) { state_->call(id, value); }

void Bridge::clear_resources() {
  state_->resources->clear();
  state_->held.clear();
}

std::shared_ptr<ResourceTable> Bridge::resources() const { return state_->resources; }

std::size_t Bridge::held_messages() const { return state_->held.size(); }

}  // namespace kinlume::bridge
