/*
 * Gathers deliveries as finished JSON text and joins them into one array when a reply can carry
 * it. deliver queues and posts a flush, flush empties the queue into the waiting pull, and a
 * command's own reply calls take_batch instead.
 */
#include "host/bridge/outbox.hpp"

#include <utility>

namespace kinlume::bridge {

std::string ascii_json(const json& value) {
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string value_delivery(std::uint32_t id, std::string_view value_json) {
  std::string text = "{\"id\":" + std::to_string(id) + ",\"value\":";
  text.append(value_json).push_back('}');
  return text;
}

std::string fetch_delivery(std::uint32_t id, std::uint64_t data_id) {
  return "{\"id\":" + std::to_string(id) + ",\"fetch\":" + std::to_string(data_id) + "}";
}

Outbox::Outbox(std::function<void(std::function<void()>)> post_to_main)
    : post_to_main_(std::move(post_to_main)) {}

void Outbox::deliver(std::string delivery) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(delivery));
    // The flush already posted, or the reply of the command being dispatched, will take this
    // delivery too.
    if (flush_posted_ || dispatching_) return;
    flush_posted_ = true;
  }
  post_to_main_([self = shared_from_this()] { self->flush(); });
}

void Outbox::set_dispatching(bool on) {
  std::lock_guard lock(mutex_);
  dispatching_ = on;
}

std::string Outbox::take_batch() {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(queued_);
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

void Outbox::pull(std::unique_ptr<platform::MessageReply> reply) {
  std::string batch = take_batch();
  if (!batch.empty()) return reply->send(batch);
  // The old one, if any, is let go.
  pull_ = std::move(reply);
}

void Outbox::release_pull() { pull_.reset(); }

void Outbox::flush() {
  {
    std::lock_guard lock(mutex_);
    // Cleared before the queue is taken: a delivery that arrives after the take must post a flush
    // of its own, or it would sit unsent.
    flush_posted_ = false;
  }
  // Checked before take_batch, which would empty the queue with no reply to carry it.
  if (!pull_) return;
  std::string batch = take_batch();
  if (batch.empty()) return;
  std::exchange(pull_, nullptr)->send(batch);
}

}  // namespace kinlume::bridge
