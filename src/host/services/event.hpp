#pragma once
// The event service: the page's listeners by event name, and emission to them, from
// the page (`emit`, `emit_to`) or from the host (drag and drop). A listener is a page
// callback id; each event reaches it as { event, id, payload }.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/services/command_table.hpp"

namespace kinlume::services {

// Event names: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

class EventService : public CommandTable {
 public:
  // Calls a page callback with one value; thread-safe.
  using CallPage = std::function<void(std::uint32_t callback, json value)>;
  explicit EventService(CallPage call_page);

  // Delivers to every listener of `event`; with a target, only to listeners that
  // listen to any target or to that one. Thread-safe.
  void emit(std::string_view event, const json& payload,
            const std::optional<std::string>& target = std::nullopt);
  std::size_t listener_count() const;
  void clear();

 private:
  struct Listener {
    std::string event;
    std::uint32_t id;
    std::uint32_t handler;
    std::optional<std::string> target;  // none: any target
  };

  CallPage call_page_;
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace kinlume::services
