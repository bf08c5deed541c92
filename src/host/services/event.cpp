/*
 * Keeps the page's event listeners and delivers events to them through the page callback given at
 * construction. The listen and unlisten commands edit the list, while emit and emit_to both end in
 * the emit method, which picks the receivers under the mutex and calls them after releasing it.
 * Arguments are parsed before the list is touched, so a refused command changes nothing.
 */
#include "host/services/event.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace kinlume::services {

namespace {

Result<std::string> read_event_name(bridge::Invocation& inv) {
  auto name = bridge::read_arg<std::string>(inv, "event");
  if (!name) return std::move(name).take_error();
  if (!valid_event_name(*name)) {
    return bridge::invalid_args("event", inv.command(),
                                "event names may hold only letters, digits, `-`, `/`, `:` and `_`");
  }
  return std::move(*name);
}

// A target is a label, or an object { kind, label } whose kind "Any" means every target.
Result<std::optional<std::string>> read_target(bridge::Invocation& inv, bool required) {
  auto target = bridge::read_optional_arg<json>(inv, "target");
  if (!target) return std::move(target).take_error();
  if (!target->has_value()) {
    if (required) {
      return bridge::invalid_args("target", inv.command(), "missing required key target");
    }
    return std::optional<std::string>{};
  }
  const json& value = **target;
  if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
  if (value.is_object()) {
    auto kind = value.find("kind");
    // Checked before the label, so { kind: "Any", label: "main" } yields no target. For other
    // kinds only the label counts; the kind itself is dropped.
    if (kind != value.end() && *kind == "Any") return std::optional<std::string>{};
    auto label = value.find("label");
    if (label != value.end() && label->is_string()) {
      return std::optional<std::string>(label->get<std::string>());
    }
  }
  return bridge::invalid_args("target", inv.command(),
                              "expected a label or an object with `kind` and `label`");
}

}  // namespace

// An empty name is refused. The cast matters because isalnum is undefined for negative char
// values, which bytes above 127 can be.
bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
           c == '_';
  });
}

EventService::EventService(CallPage call_page)
    : CommandTable("event"), call_page_(std::move(call_page)) {
  answer_with("listen", [this](bridge::Invocation& inv) -> Result<json> {
    auto event = read_event_name(inv);
    if (!event) return std::move(event).take_error();
    auto target = read_target(inv, false);
    if (!target) return std::move(target).take_error();
    auto handler = read_integer_arg(inv, "handler", 0, UINT32_MAX);
    if (!handler) return std::move(handler).take_error();
    std::lock_guard lock(mutex_);
    // Ids are handed out under the lock, starting at 1, so concurrent listen calls get different
    // ones. The page needs the returned id to unlisten.
    std::uint32_t id = next_id_++;
    listeners_.push_back(
        {std::move(*event), id, static_cast<std::uint32_t>(*handler), std::move(*target)});
    return json(id);
  });

  answer_with("unlisten", [this](bridge::Invocation& inv) -> Result<json> {
    auto event = read_event_name(inv);
    if (!event) return std::move(event).take_error();
    auto id = read_integer_arg(inv, "eventId", 0, UINT32_MAX);
    if (!id) return std::move(id).take_error();
    std::lock_guard lock(mutex_);
    // Both the event name and the id must match; a mismatch removes nothing and still answers
    // null.
    std::erase_if(listeners_, [&](const Listener& l) { return l.event == *event && l.id == *id; });
    return json(nullptr);
  });

  answer_with("emit", [this](bridge::Invocation& inv) -> Result<json> {
    auto event = read_event_name(inv);
    if (!event) return std::move(event).take_error();
    auto payload = bridge::read_optional_arg<json>(inv, "payload");
    if (!payload) return std::move(payload).take_error();
    // An omitted payload reaches the listeners as null, so the payload key is present in each
    // message.
    emit(*event, payload->value_or(json(nullptr)));
    return json(nullptr);
  });

  answer_with("emit_to", [this](bridge::Invocation& inv) -> Result<json> {
    // A target is required here, but one of kind "Any" satisfies that and comes back empty, which
    // makes the emission reach the event's listeners whatever their target.
    auto target = read_target(inv, true);
    if (!target) return std::move(target).take_error();
    auto event = read_event_name(inv);
    if (!event) return std::move(event).take_error();
    auto payload = bridge::read_optional_arg<json>(inv, "payload");
    if (!payload) return std::move(payload).take_error();
    emit(*event, payload->value_or(json(nullptr)), *target);
    return json(nullptr);
  });
}

void EventService::emit(std::string_view event, const json& payload,
                        const std::optional<std::string>& target) {
  // Copies of the two numbers stay valid after the lock is released, even if the list changes
  // meanwhile. A listener removed after this snapshot can therefore still get this one event.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> receivers;  // (handler, id)
  {
    std::lock_guard lock(mutex_);
    for (const Listener& l : listeners_) {
      if (l.event != event) continue;
      // Skips only when both sides name a target and they differ: emitting to "main" reaches
      // listeners for "main" and those without a target, but not one for "other".
      if (target && l.target && *l.target != *target) continue;
      receivers.emplace_back(l.handler, l.id);
    }
  }
  // Outside the lock: the page may answer with listen/unlisten commands of its own.
  for (auto [handler, id] : receivers) {
    call_page_(handler, json{{"event", event}, {"id", id}, {"payload", payload}});
  }
}

std::size_t EventService::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

// Leaves the id counter running, so a late unlisten carrying an id from before the clear does not
// hit a newer listener.
void EventService::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

}  // namespace kinlume::services
