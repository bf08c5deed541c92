#pragma once
// A stand-in for the main thread and the page: posted tasks queue up until run, and
// the scripts the bridge evaluates are parsed back into the calls they make.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge/bridge.hpp"

namespace kinlume::bridge::testing {

inline constexpr Key kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
inline constexpr std::string_view kKeyText = "00112233445566778899aabbccddeeff";
inline constexpr std::string_view kAppOrigin = "kinlume://localhost";
inline constexpr std::string_view kPageUrl = "kinlume://localhost/index.html";

// One call the host made into the page.
struct PageCall {
  std::string function;  // "__deliver" or "__fetch"
  std::uint32_t id = 0;
  nlohmann::json value;       // __deliver: the value
  std::uint64_t data_id = 0;  // __fetch: the held message
};

class FakePage {
 public:
  BridgeHooks hooks() {
    return {[this](std::string script) { scripts_.push_back(std::move(script)); },
            [this](std::function<void()> task) {
              std::lock_guard lock(mutex_);
              posted_.push_back(std::move(task));
            }};
  }

  // Runs what was posted to the main thread, in order.
  void run_main() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

  // Runs the posted tasks and returns the calls their scripts made since the last take.
  std::vector<PageCall> take_calls() {
    run_main();
    std::vector<PageCall> calls;
    for (const std::string& script : scripts_) calls.push_back(parse(script));
    scripts_.clear();
    return calls;
  }

  static PageCall parse(const std::string& script) {
    const std::string head = "window.__HOST_BRIDGE__&&window.__HOST_BRIDGE__.";
    PageCall call;
    EXPECT_EQ(script.rfind(head, 0), 0u) << script;
    std::size_t open = script.find('(', head.size());
    std::size_t comma = script.find(',', open);
    EXPECT_TRUE(script.ends_with(");")) << script;
    call.function = script.substr(head.size(), open - head.size());
    call.id = static_cast<std::uint32_t>(std::stoul(script.substr(open + 1, comma - open - 1)));
    std::string rest = script.substr(comma + 1, script.size() - comma - 3);
    if (call.function == "__fetch") {
      call.data_id = std::stoull(rest);
    } else {
      call.value = nlohmann::json::parse(rest);
    }
    return call;
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::string> scripts_;
};

// The message text the page's invoke posts.
inline std::string message(std::string_view cmd, nlohmann::json payload = nlohmann::json::object(),
                           std::string_view key = kKeyText, std::uint32_t callback = 1,
                           std::uint32_t error = 2) {
  return nlohmann::json{{"cmd", cmd},         {"callback", callback}, {"error", error},
                        {"payload", payload}, {"options", nullptr},   {"key", key}}
      .dump();
}

}  // namespace kinlume::bridge::testing
