// The way in: each message the page posts is checked (a JSON object within the depth
// bound, from a document of the application's origin, carrying this run's key) before
// anything else happens, then taken as a pull or dispatched as a command.
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "host/bridge/acl.hpp"
#include "host/bridge/bounded_json.hpp"
#include "host/bridge/bridge.hpp"
#include "host/bridge/bridge_state.hpp"
#include "host/bridge/page_invocation.hpp"

namespace kinlume::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Equal-length comparison whose time does not depend on where the texts differ.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::optional<std::uint32_t> callback_id(const json& message, const char* field) {
  auto it = message.find(field);
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  auto value = it->get<std::uint64_t>();
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void drop_message(std::string_view why) {
  // One line, never the message itself: it may carry a key.
  std::cerr << "kinlume: bridge message dropped: " << why << '\n';
}

}  // namespace

void Bridge::handle_message(const platform::PageMessage& posted,
                            std::unique_ptr<platform::MessageReply> reply) {
  // Depth is bounded before anything copies or writes the value (both recurse per level).
  BoundedJson parsed = parse_bounded(posted.text);
  if (!parsed.value) {
    drop_message(parsed.refusal == JsonRefusal::TooDeep
                     ? "it nests deeper than " + std::to_string(kMaxMessageDepth) + " levels"
                     : "it is not a JSON object");
    return;
  }
  json& message = *parsed.value;
  if (!message.is_object()) {
    drop_message("it is not a JSON object");
    return;
  }

  // Only the application's own document speaks to the host. Another document shown in the
  // window has neither the bridge nor the key, and should one ever learn the key it still
  // gets nothing: no answer, no queued deliveries, no command.
  if (url_origin(posted.sender_url) != state_->app_origin) {
    drop_message("it comes from a document outside the application's origin");
    return;
  }

  // 1. The key of this run, or nothing at all happens.
  auto key = message.find("key");
  if (key == message.end() || !key->is_string() ||
      !same_key(key->get_ref<const std::string&>(), state_->key)) {
    drop_message("its key does not match this run's key");
    return;
  }

  // Only the page's own bridge holds the key, so only it receives deliveries. The pull
  // waits for them; any other message takes what is queued once it has been dispatched.
  if (auto pull = message.find("pull"); pull != message.end() && *pull == true) {
    return state_->outbox->pull(std::move(reply));
  }
  state_->outbox->set_dispatching(true);
  handle_command(message, posted.sender_url, posted.window_label);
  state_->outbox->set_dispatching(false);
  std::string batch = state_->outbox->take_batch();
  reply->send(batch.empty() ? "[]" : batch);
}

void Bridge::handle_command(json& message, std::string_view sender_url,
                            std::string_view window_label) {
  auto resolve_id = callback_id(message, "callback");
  auto reject_id = callback_id(message, "error");
  if (!resolve_id || !reject_id) {
    drop_message("it names no callbacks to answer");
    return;
  }
  auto responder = std::make_shared<PageResponder>(state_, *resolve_id, *reject_id);

  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    responder->reject(unprefixed_command_error(cmd == message.end() ? "" : ascii_json(*cmd)));
    return;
  }
  const std::string& command = cmd->get_ref<const std::string&>();

  // 2. "plugin:" + service + "|" + command, split at the first "|".
  if (!command.starts_with(kPluginPrefix)) {
    responder->reject(unprefixed_command_error(command));
    return;
  }
  std::string_view rest = std::string_view(command).substr(kPluginPrefix.size());
  std::size_t bar = rest.find('|');
  std::string_view service_name = rest.substr(0, bar);
  std::string_view command_name = bar == std::string_view::npos ? "" : rest.substr(bar + 1);

  // 3. The permission set, for this window and the sending document's origin.
  if (!command_permitted(command, window_label, sender_url, state_->app_origin)) {
    responder->reject("Command " + command + " not allowed by ACL");
    return;
  }

  // 4. and 5. The service, then its command.
  std::shared_ptr<Service> service;
  {
    std::lock_guard lock(state_->services_mutex);
    auto it = state_->services.find(service_name);
    if (it != state_->services.end()) service = it->second;
  }
  if (!service) {
    responder->reject("plugin " + std::string(service_name) + " not found");
    return;
  }
  if (!service->handles(command_name)) {
    responder->reject("Command " + std::string(command_name) + " not found");
    return;
  }

  // 6. and 7. The service reads its arguments and answers through the responder.
  json args = json::object();
  if (auto payload = message.find("payload"); payload != message.end() && !payload->is_null()) {
    args = std::move(*payload);
  }
  PageInvocation invocation(state_, std::string(command_name), std::move(args), responder);
  try {
    service->invoke(invocation);
  } catch (const std::exception& e) {
    // A fault in a service is an answer like any other failure, not the host's end.
    responder->reject(e.what());
  }
}

}  // namespace kinlume::bridge
