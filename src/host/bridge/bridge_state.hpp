#pragma once
// The bridge's shared state, for the bridge's own files only: it outlives the Bridge while
// answers or channel messages are on their way to the main thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/bridge/bridge.hpp"
#include "host/bridge/follow_up.hpp"
#include "host/bridge/outbox.hpp"
#include "host/services/event.hpp"

namespace kinlume::bridge {

struct Bridge::State {
  std::string key;
  std::string app_origin;
  BridgeOptions options;
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  std::shared_ptr<services::EventService> events;

  std::mutex services_mutex;
  std::map<std::string, std::shared_ptr<Service>, std::less<>> services;

  std::shared_ptr<Outbox> outbox;
  HeldMessages held;

  // Calls the page callback `id` with `value`. Thread-safe.
  void call(std::uint32_t id, const json& value);
  // One channel envelope: inside the batch when small, otherwise held for the page's
  // follow-up request. Thread-safe.
  void send_envelope(std::uint32_t id, const json& envelope);
};

}  // namespace kinlume::bridge
