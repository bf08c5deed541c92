#pragma once
// A bridge channel for tests that keeps every message sent on it, from any thread.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge/service.hpp"

namespace kinlume::test_support {

class RecordingChannel : public bridge::Channel {
 public:
  void send(nlohmann::json message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  std::vector<nlohmann::json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The `event` field of each message, in order.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& message : messages()) out.push_back(message.at("event").get<std::string>());
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> messages_;
};

}  // namespace kinlume::test_support
