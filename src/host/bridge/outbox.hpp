#pragma once
// What the host sends to the page, in sending order: answers, channel envelopes and events
// join one queue, handed over as a batch (a JSON array) in the reply to a message of the
// page's bridge. The page keeps one "pull" message waiting, answered as soon as something
// is queued; while the main thread dispatches a command, what is queued waits for that
// command's own reply instead.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge/service.hpp"
#include "platform/window.hpp"

namespace kinlume::bridge {

// ASCII-only JSON: safe inside a script whatever the texts hold, and never throws on
// invalid UTF-8 (it becomes U+FFFD).
std::string ascii_json(const json& value);

// {"id": id, "value": <value_json>}: the page calls callback `id` with the value.
std::string value_delivery(std::uint32_t id, std::string_view value_json);

// {"id": id, "fetch": data_id}: the page fetches the held envelope, then calls `id` with it.
std::string fetch_delivery(std::uint32_t id, std::uint64_t data_id);

class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  // `post_to_main` runs a task on the main thread, in submission order.
  explicit Outbox(std::function<void(std::function<void()>)> post_to_main);

  // Queues one delivery; the main thread hands the queue to the waiting pull. Thread-safe.
  void deliver(std::string delivery);

  // Main thread: on while a command is dispatched, so that its reply takes the queue.
  void set_dispatching(bool on);

  // Everything queued, as one batch, or empty when nothing is. Thread-safe.
  std::string take_batch();

  // Main thread: the page's pull, answered at once when anything is queued, else kept
  // until something is. A newer pull replaces a waiting one (the page was reloaded).
  void pull(std::unique_ptr<platform::MessageReply> reply);

  // Main thread: lets the waiting pull go unanswered (it belongs to the web view).
  void release_pull();

 private:
  // Main thread. Without a waiting pull the queue stays for the page's next message.
  void flush();

  std::function<void(std::function<void()>)> post_to_main_;
  std::mutex mutex_;
  std::vector<std::string> queued_;
  bool flush_posted_ = false;
  bool dispatching_ = false;
  // The page's waiting pull message. Main thread only.
  std::unique_ptr<platform::MessageReply> pull_;
};

}  // namespace kinlume::bridge
