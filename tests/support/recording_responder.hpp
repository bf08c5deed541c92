#pragma once
// A bridge responder for tests that records every answer, from any thread: the first
// one is the outcome, and a second answer shows as "answered twice" so a command that
// answers more than once cannot pass unnoticed.
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/bridge/service.hpp"

namespace kinlume::test_support {

class RecordingResponder : public bridge::Responder {
 public:
  void resolve(nlohmann::json value) override { record(true, std::move(value)); }
  void reject(std::string message) override { record(false, std::move(message)); }

  // "ok <json>" or "error <text>"; "unanswered" before an answer, "answered twice" after
  // a second one.
  std::string outcome() const {
    std::lock_guard lock(mutex_);
    if (answers_ == 0) return "unanswered";
    if (answers_ > 1) return "answered twice";
    return resolved_ ? "ok " + value_.dump() : "error " + value_.get<std::string>();
  }
  // The first answer's value (null while unanswered or after a rejection's text).
  nlohmann::json value() const {
    std::lock_guard lock(mutex_);
    return resolved_ ? value_ : nlohmann::json();
  }
  // Waits for the first answer: (resolved?, the value or the error text).
  std::pair<bool, nlohmann::json> wait() const {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answers_ > 0; });
    return {resolved_, value_};
  }

 private:
  void record(bool resolved, nlohmann::json value) {
    {
      std::lock_guard lock(mutex_);
      if (++answers_ == 1) {
        resolved_ = resolved;
        value_ = std::move(value);
      }
    }
    answered_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  int answers_ = 0;
  bool resolved_ = false;
  nlohmann::json value_;
};

}  // namespace kinlume::test_support
