#include "host/bridge/bridge.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <utility>

#include "host/bridge/acl.hpp"
#include "host/bridge/bounded_json.hpp"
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

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// ASCII-only JSON: safe inside a script whatever the texts hold, and never throws on
// invalid UTF-8 (it becomes U+FFFD).
std::string dump(const json& value) {
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// {"id": id, "value": <value_json>}: the page calls callback `id` with the value.
std::string value_delivery(std::uint32_t id, std::string_view value_json) {
  std::string text = "{\"id\":" + std::to_string(id) + ",\"value\":";
  text.append(value_json).push_back('}');
  return text;
}

// {"id": id, "fetch": data_id}: the page fetches the held envelope, then calls `id` with it.
std::string fetch_text(std::uint32_t id, std::uint64_t data_id) {
  return "{\"id\":" + std::to_string(id) + ",\"fetch\":" + std::to_string(data_id) + "}";
}

// Each script runs only in a document of the application's own origin: the web view
// installs the scripts in every top document it shows, and a document of any other origin
// must not see the bridge, its key, or anything else of the host's. Nothing of the page has
// run at document start, and `location` cannot be redefined, so the test is the document's own.
std::string wrap_script(std::string_view function_expression, const json& config,
                        std::string_view app_origin) {
  std::string script = "if (location.origin === ";
  script.append(dump(app_origin)).append(") (");
  script.append(function_expression).append("\n)(").append(dump(config)).append(");\n");
  return script;
}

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

platform::HttpResponse follow_up_response(int status, std::string_view app_origin,
                                          std::string content_type, std::string body) {
  platform::HttpResponse response;
  response.status = status;
  response.headers = {{"Access-Control-Allow-Origin", std::string(app_origin)},
                      {"Content-Type", std::move(content_type)},
                      {"Cache-Control", "no-store"}};
  response.body = std::move(body);
  return response;
}

// The Origin header of a request, or empty without one.
std::string_view request_origin(const platform::SchemeRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name.size() == 6 && std::equal(name.begin(), name.end(), "origin", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return value;
    }
  }
  return {};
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
  return value_delivery(id, dump(value));
}

// ---------------------------------------------------------------------------------
// Shared state: outlives the Bridge while answers or channel messages are on their
// way to the main thread.

struct Bridge::State : std::enable_shared_from_this<Bridge::State> {
  std::string key;
  std::string app_origin;
  BridgeHooks hooks;
  BridgeOptions options;
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  std::shared_ptr<services::EventService> events;

  std::mutex services_mutex;
  std::map<std::string, std::shared_ptr<Service>, std::less<>> services;

  std::mutex held_mutex;
  std::uint64_t next_data_id = 1;
  std::map<std::uint64_t, std::string> held;

  // Deliveries on their way to the page, in sending order.
  std::mutex outbox_mutex;
  std::vector<std::string> outbox;
  bool flush_posted = false;
  // While the main thread dispatches a message, whatever is queued goes with its reply.
  bool dispatching = false;
  // The page's waiting pull message. Main thread only.
  std::unique_ptr<platform::MessageReply> pull;

  // Queues one delivery; the main thread hands the queue to the waiting pull.
  void deliver(std::string delivery) {
    {
      std::lock_guard lock(outbox_mutex);
      outbox.push_back(std::move(delivery));
      if (flush_posted || dispatching) return;
      flush_posted = true;
    }
    hooks.post_to_main([self = shared_from_this()] { self->flush(); });
  }

  void set_dispatching(bool on) {
    std::lock_guard lock(outbox_mutex);
    dispatching = on;
  }

  // Everything queued, as one batch, or empty when nothing is.
  std::string take_batch() {
    std::vector<std::string> taken;
    {
      std::lock_guard lock(outbox_mutex);
      taken.swap(outbox);
    }
    if (taken.empty()) return {};
    std::size_t size = 2;
    for (const auto& delivery : taken) size += delivery.size() + 1;
    std::string batch;
    batch.reserve(size);
    batch.push_back('[');
    for (const auto& delivery : taken) batch.append(delivery).push_back(',');
    batch.back() = ']';
    return batch;
  }

  // Main thread. Without a waiting pull the queue stays for the page's next message.
  void flush() {
    {
      std::lock_guard lock(outbox_mutex);
      flush_posted = false;
    }
    if (!pull) return;
    std::string batch = take_batch();
    if (batch.empty()) return;
    std::exchange(pull, nullptr)->send(batch);
  }

  void call(std::uint32_t id, const json& value) { deliver(delivery_text(id, value)); }

  // One channel envelope: inside the batch when small, otherwise held for the page's
  // follow-up request.
  void send_envelope(std::uint32_t id, const json& envelope) {
    std::string text = dump(envelope);
    if (text.size() <= options.large_message_threshold) {
      deliver(value_delivery(id, text));
      return;
    }
    std::uint64_t data_id;
    {
      std::lock_guard lock(held_mutex);
      data_id = next_data_id++;
      held.emplace(data_id, std::move(text));
    }
    deliver(fetch_text(id, data_id));
  }

  std::optional<std::string> take_held(std::uint64_t data_id) {
    std::lock_guard lock(held_mutex);
    auto it = held.find(data_id);
    if (it == held.end()) return std::nullopt;
    std::string text = std::move(it->second);
    held.erase(it);
    return text;
  }
};

// A channel named by the page. Indexes are assigned under the lock, so messages sent
// from several threads still get distinct, gap-free indexes.
class PageChannel final : public Channel {
 public:
  PageChannel(std::shared_ptr<Bridge::State> state, std::uint32_t id)
      : state_(std::move(state)), id_(id) {}

  void send(json message) override {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // the owning command has answered; the page stopped listening
    json envelope = {{"index", sent_}, {"message", std::move(message)}};
    ++sent_;
    state_->send_envelope(id_, envelope);
  }

  void close() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    state_->call(id_, json{{"end", true}, {"index", sent_}});
  }

 private:
  std::shared_ptr<Bridge::State> state_;
  std::uint32_t id_;
  std::mutex mutex_;
  std::uint64_t sent_ = 0;
  bool closed_ = false;
};

// Answers one command once, from any thread. The channels of the command get their
// closing envelope just before the answer.
class PageResponder final : public Responder {
 public:
  PageResponder(std::shared_ptr<Bridge::State> state, std::uint32_t resolve_id,
                std::uint32_t reject_id)
      : state_(std::move(state)), resolve_id_(resolve_id), reject_id_(reject_id) {}

  void resolve(json value) override { finish(resolve_id_, std::move(value)); }
  void reject(std::string message) override { finish(reject_id_, json(std::move(message))); }

  void adopt(const std::shared_ptr<PageChannel>& channel) {
    {
      std::lock_guard lock(mutex_);
      if (!answered_) {
        channels_.push_back(channel);
        return;
      }
    }
    channel->close();
  }

 private:
  void finish(std::uint32_t id, json value) {
    std::vector<std::shared_ptr<PageChannel>> channels;
    {
      std::lock_guard lock(mutex_);
      if (answered_) return;
      answered_ = true;
      channels.swap(channels_);
    }
    for (auto& channel : channels) channel->close();
    state_->call(id, value);
  }

  std::shared_ptr<Bridge::State> state_;
  std::uint32_t resolve_id_;
  std::uint32_t reject_id_;
  std::mutex mutex_;
  bool answered_ = false;
  std::vector<std::shared_ptr<PageChannel>> channels_;
};

class PageInvocation final : public Invocation {
 public:
  PageInvocation(std::shared_ptr<Bridge::State> state, std::string command, json args,
                 std::shared_ptr<PageResponder> responder)
      : state_(std::move(state)),
        command_(std::move(command)),
        args_(std::move(args)),
        responder_(std::move(responder)) {}

  const std::string& command() const override { return command_; }
  const json& args() const override { return args_; }
  std::shared_ptr<Responder> responder() const override { return responder_; }
  std::shared_ptr<ResourceTable> resources() const override { return state_->resources; }

  Result<std::shared_ptr<Channel>> channel(std::string_view key) override {
    auto text = read_arg<std::string>(*this, key);
    if (!text) return std::move(text).take_error();
    auto cached = channels_.find(key);
    if (cached != channels_.end()) return std::shared_ptr<Channel>(cached->second);

    std::string_view value = *text;
    std::uint32_t id = 0;
    bool ok = value.starts_with(kChannelPrefix);
    if (ok) {
      value.remove_prefix(kChannelPrefix.size());
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
      ok = !value.empty() && error == std::errc() && end == value.data() + value.size();
    }
    if (!ok) {
      return invalid_args(key, command_, "expected a channel (\"__CHANNEL__:<callback id>\")");
    }
    auto channel = std::make_shared<PageChannel>(state_, id);
    responder_->adopt(channel);
    channels_.emplace(std::string(key), channel);
    return std::shared_ptr<Channel>(channel);
  }

 private:
  std::shared_ptr<Bridge::State> state_;
  std::string command_;
  json args_;
  std::shared_ptr<PageResponder> responder_;
  std::map<std::string, std::shared_ptr<PageChannel>, std::less<>> channels_;
};

// ---------------------------------------------------------------------------------

Bridge::Bridge(const Key& key, std::string app_origin, BridgeHooks hooks, BridgeOptions options)
    : state_(std::make_shared<State>()) {
  state_->key = key_text(key);
  state_->app_origin = std::move(app_origin);
  state_->hooks = std::move(hooks);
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
  state_->pull.reset();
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
    std::string batch = state_->take_batch();
    if (!batch.empty()) return reply->send(batch);
    // A newer pull replaces a waiting one (the page was reloaded); the old one is let go.
    state_->pull = std::move(reply);
    return;
  }
  state_->set_dispatching(true);
  handle_command(message, posted.sender_url, posted.window_label);
  state_->set_dispatching(false);
  std::string batch = state_->take_batch();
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
    responder->reject(unprefixed_command_error(cmd == message.end() ? "" : dump(*cmd)));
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

platform::HttpResponse Bridge::serve_follow_up(const platform::SchemeRequest& request) {
  const std::string& origin = state_->app_origin;
  if (request.method == "OPTIONS") {
    auto response = follow_up_response(204, origin, "text/plain", "");
    response.headers.emplace_back("Access-Control-Allow-Methods", "GET");
    return response;
  }
  if (!request.method.empty() && request.method != "GET") {
    return follow_up_response(405, origin, "text/plain", "method not allowed");
  }
  // A held message goes only to the application's own document: its fetch is a cross-origin
  // request, which the web view marks with the Origin of the document that made it (no
  // script can set that header). Anything else, another origin or a request without one
  // (a frame, an image, a navigation), is refused before a held message is taken.
  if (request_origin(request) != origin) {
    std::cerr << "kinlume: bridge fetch refused: it comes from outside the application's origin\n";
    return follow_up_response(403, origin, "text/plain", "refused: not the application's origin");
  }
  std::string prefix = state_->options.follow_up_origin + "/channel/";
  std::string_view url = request.url;
  url = url.substr(0, url.find_first_of("?#"));
  std::uint64_t data_id = 0;
  bool ok = url.starts_with(prefix);
  if (ok) {
    url.remove_prefix(prefix.size());
    auto [end, error] = std::from_chars(url.data(), url.data() + url.size(), data_id);
    ok = !url.empty() && error == std::errc() && end == url.data() + url.size();
  }
  auto text = ok ? state_->take_held(data_id) : std::nullopt;
  if (!text) return follow_up_response(404, origin, "text/plain", "no such channel message");
  return follow_up_response(200, origin, "application/json", std::move(*text));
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
  std::map<std::uint64_t, std::string> released;
  std::lock_guard lock(state_->held_mutex);
  released.swap(state_->held);
}

std::shared_ptr<ResourceTable> Bridge::resources() const { return state_->resources; }

std::size_t Bridge::held_messages() const {
  std::lock_guard lock(state_->held_mutex);
  return state_->held.size();
}

}  // namespace kinlume::bridge
