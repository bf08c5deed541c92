#pragma once
// The page bridge: the portable half of every command the page sends to the host.
// The OS layer hands over each posted message (its text, the address of the document that
// sent it, the label of its window) with a way to answer it, and routes the follow-up
// requests of the bridge scheme to serve_follow_up.
//
// Everything the host sends to the page (answers, channel envelopes, events) joins one
// queue in sending order and travels as a batch in the reply to a message of the page's
// bridge: the reply to an invoke carries what is queued when the command has been
// dispatched (a quick command's own answer among it); the page keeps one "pull" message
// waiting, answered as soon as later deliveries are queued. No script is compiled per
// answer. A batch is a JSON array of {"id": callback id, "value": value} and, for a large
// channel envelope held in the host, {"id": callback id, "fetch": data id}.
//
// Threads: handle_message, serve_follow_up, add_service and document_start_scripts run
// on the main thread. Responders, channels, call_callback and emit_event may be used
// from any thread: what touches the page is posted to the main thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge/resource_table.hpp"
#include "host/bridge/service.hpp"
#include "host/config/app_config.hpp"
#include "platform/window.hpp"

namespace kinlume::bridge {

// The per-run key: 16 random bytes, written into the page as 32 lower-case hex digits.
using Key = std::array<std::uint8_t, 16>;
std::string key_text(const Key& key);

struct BridgeHooks {
  // Runs a task on the main thread, in submission order. Thread-safe.
  std::function<void(std::function<void()>)> post_to_main;
};

struct BridgeOptions {
  // The page posts to window.webkit.messageHandlers.<message_handler>.
  std::string message_handler = "kinlume";
  // Origin of the follow-up requests that fetch large channel messages
  // (platform::web_origin of config::kBridgeOriginName in the host).
  std::string follow_up_origin;
  // A channel envelope whose JSON text is longer than this is held in the host and
  // fetched by the page; shorter ones travel inside the batch. A batch is handed over as
  // text, never compiled, so only an envelope large enough to hold up the deliveries
  // queued behind it is worth the extra request.
  std::size_t large_message_threshold = 1024 * 1024;
  std::string path_separator = "/";
  std::string path_delimiter = ":";
  // The link-opening script (on for this program, with the opener service).
  bool open_links = true;
};

// Names of the host's drag-and-drop events, emitted through the event service.
inline constexpr std::string_view kDragEnterEvent = "kinlume://drag-enter";
inline constexpr std::string_view kDragOverEvent = "kinlume://drag-over";
inline constexpr std::string_view kDragDropEvent = "kinlume://drag-drop";
inline constexpr std::string_view kDragLeaveEvent = "kinlume://drag-leave";

// The answer to a command whose name lacks the "plugin:" prefix.
std::string unprefixed_command_error(std::string_view command);

// One delivery of a batch: the page callback `id` called with `value` (JSON written
// ASCII-only; invalid UTF-8 in texts becomes U+FFFD).
std::string delivery_text(std::uint32_t id, const json& value);

class Bridge {
 public:
  Bridge(const Key& key, std::string app_origin, BridgeHooks hooks, BridgeOptions options = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers a service under its name; a later service of the same name replaces it.
  // The event and resources services are built in.
  void add_service(std::shared_ptr<Service> service);

  // The scripts to run at document start in the top frame, in this order: the bridge
  // object with its callbacks and channels (holding the key), the path and event
  // helpers, the window-drag script and, when enabled, the link-opening script.
  std::vector<std::string> document_start_scripts() const;
  const std::string& message_handler() const;

  // One message posted by the page. Main thread. A message is dropped, its reply let go
  // unanswered, unless its sender is a document of the application's origin and it carries
  // this run's key; then it gets the queued deliveries (a pull waits for them).
  void handle_message(const platform::PageMessage& message,
                      std::unique_ptr<platform::MessageReply> reply);

  // A follow-up request on the bridge scheme (GET <origin>/channel/<data id>), answered
  // only when its Origin header is the application's origin (403 otherwise).
  platform::HttpResponse serve_follow_up(const platform::SchemeRequest& request);

  // Host events (drag and drop) to the page's listeners. Thread-safe.
  void emit_event(std::string_view name, json payload);
  void emit_drag(const platform::DragEvent& event);

  // Calls a page callback by id. Thread-safe.
  void call_callback(std::uint32_t id, json value);

  // The exit clean-up: releases every object the page holds by handle, and any channel
  // message the page has not fetched.
  void clear_resources();
  std::shared_ptr<ResourceTable> resources() const;

  // How many large channel messages wait for their follow-up request.
  std::size_t held_messages() const;

  // Shared with answers and channels still on their way to the main thread.
  struct State;

 private:
  // Steps 2 to 7 of a message whose key matched.
  void handle_command(json& message, std::string_view sender_url, std::string_view window_label);

  std::shared_ptr<State> state_;
};

}  // namespace kinlume::bridge
